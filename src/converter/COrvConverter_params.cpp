// Old template parameters become parameters of one category of their own.
#include "COrvConverter.h"

#include "ConverterRows.h"

#include <HtmlParser.h>

#include <QCoreApplication>

using namespace converter;

namespace {

// The converter finds its category again by this key.
const char* const kCategoryKey = kConverterCategoryKey;

}  // namespace

// The category goes in first, since each row written by createParameter carries its key. The rest
// sorts old rows by their definition: an empty one without a table becomes a text parameter,
// DateTimeFormat and Enum get their own converters. Definitions of other kinds, such as Equipment
// or Organization, produce no row here; findBaseParam later maps tags that name them to a base
// parameter.
void COrvConverter::processParameters()
{
    createParamCategory();
    MDArray* old = tables_[OperLogTemplateParams].array;
    // The count can be taken once, because the loop reads the old table while new rows go to
    // TemplateParams.
    const int n = MDARecCount(old);
    for (int i = 0; i < n; ++i) {
        MDRData* row = MDARec(old, 0, i);
        const QByteArray param = bytesOf(row, "param");
        const QByteArray nameLat = bytesOf(row, "nameLat");
        if (param.isEmpty()) {
            if (!bytesOf(row, "TableKey").isEmpty()) {
                // Table-valued parameters are served by the base parameters.
            } else if (nameLat == "shift_interval" || nameLat == "shift_workers" || nameLat == "shift_workers2") {
                // These three names have a fixed base parameter in findBaseParam, so a text row
                // made here would be found first and hide it.
                continue;
            } else {
                convertText(row);
            }
        } else {
            const QString definition = decode(param);
            // DateTimeFormat is tested before Enum, so a definition that contains both words is
            // treated as a date.
            if (definition.contains(QLatin1String("DateTimeFormat"), Qt::CaseInsensitive))
                convertDateTime(row);
            else if (definition.contains(QLatin1String("Enum"), Qt::CaseInsensitive))
                convertEnum(row);
        }
        // Lets the window repaint during a long run, while clicks and keys wait, so the user
        // cannot start another action in the middle of the loop.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

void COrvConverter::createParamCategory()
{
    MDArray* categories = tables_[TemplateParamCategories].array;
    // A category left by an earlier run is reused, which keeps repeated conversions from adding a
    // second one.
    if (MDARecSeekV(categories, 0, kCategoryKey, 0))
        return;
    MDRData* row = MDARecNew(categories);
    MDRSetFlags(row, MDR_FLAG_INSERT);
    writeText(TemplateParamCategories, row, "KeyLink", kCategoryKey);
    writeText(TemplateParamCategories, row, "ParentKey", QByteArray(), true);
    writeText(TemplateParamCategories, row, "nameLoc", encode(tr("Параметры")));
    MDARecPost(categories, row);
}

namespace {

// The display name: the old one, or the kind's default.
QString displayName(const QString& nameLoc, const QString& fallback)
{
    // NULL and empty names both end up here as an empty string, so both take the fallback.
    return nameLoc.isEmpty() ? fallback : nameLoc;
}

}  // namespace

// A parameter becomes a row keyed by its Latin name; without one it would get an empty key.
bool COrvConverter::hasLatinName(MDRData* row, const QString& nameLoc)
{
    if (!bytesOf(row, "nameLat").isEmpty())
        return true;
    // With no Latin name to show, the old KeyLink is what identifies the skipped row in the
    // messages.
    const QString key = QString::fromLatin1(bytesOf(row, "KeyLink"));
    addErrorInfo(tr("Параметр без латинского имени пропущен: %1 (KeyLink %2)").arg(nameLoc, key));
    addErrorInfo(QStringLiteral("-----"));
    errors_ << tr("<без имени> %1").arg(key);
    return false;
}

// Writes a parameter of kind "text". Text passes through two encodings: decode turns the session's
// bytes into a QString, and utf8 prepares it for HtmlParser.
void COrvConverter::convertText(MDRData* row)
{
    const QString nameLoc = decode(bytesOf(row, "nameLoc"));
    if (!hasLatinName(row, nameLoc))
        return;
    const QByteArray nameLat = bytesOf(row, "nameLat");
    const QString name = displayName(nameLoc, tr("Список значений"));
    const HtmlParser::Attributes attributes{
        {"name", "text"}, {"locname", utf8(name)}, {"param_key", utf8(decode(nameLat))}};
    createParameter(decode(nameLat), name, HtmlParser::createParameter(attributes, utf8(name)));
}

// Builds a list from a definition such as Enum="1=On,2=Off". Quotes and prefix are stripped,
// leaving 1=On,2=Off, and the part after each equals sign is kept: On, Off. The codes on the left
// are dropped.
void COrvConverter::convertEnum(MDRData* row)
{
    const QString nameLoc = decode(bytesOf(row, "nameLoc"));
    if (!hasLatinName(row, nameLoc))
        return;
    QString definition = decode(bytesOf(row, "param"));
    definition.remove(QLatin1Char('"'));
    // The prefix has to go before the split: "Enum=1=On" would fall into three pieces and lose its
    // value.
    definition.remove(QLatin1String("Enum="), Qt::CaseSensitive);
    definition.remove(QLatin1String("ENUM="), Qt::CaseSensitive);
    std::vector<std::string> values;
    for (const QString& entry : definition.split(QLatin1Char(','), Qt::KeepEmptyParts)) {
        const QStringList pieces = entry.split(QLatin1Char('='), Qt::KeepEmptyParts);
        // An entry without exactly one equals sign still adds an empty value, so later values keep
        // their positions.
        values.push_back(pieces.size() == 2 ? utf8(pieces.at(1)) : std::string());
    }
    const QByteArray nameLat = bytesOf(row, "nameLat");
    const QString name = displayName(nameLoc, tr("Список значений"));
    const HtmlParser::Attributes attributes{{"name", "list"},
                                            {"list", HtmlParser::createListProperty(values)},
                                            {"locname", utf8(name)},
                                            {"param_key", utf8(decode(nameLat))}};
    createParameter(decode(nameLat), name, HtmlParser::createParameter(attributes, utf8(name)));
}

// Expects a single equals sign, as in DateTimeFormat=ShortTime, which yields the layout hh:mm:ss.
// A definition of another shape or with an unknown layout name is reported and creates no row, so
// a tag naming it finds no markup later.
void COrvConverter::convertDateTime(MDRData* row)
{
    const QString nameLoc = decode(bytesOf(row, "nameLoc"));
    if (!hasLatinName(row, nameLoc))
        return;
    const QByteArray nameLat = bytesOf(row, "nameLat");
    const QString latin = decode(nameLat);
    const QString definition = decode(bytesOf(row, "param"));
    const QStringList pieces = definition.split(QLatin1Char('='), Qt::KeepEmptyParts);
    if (pieces.size() != 2) {
        addErrorInfo(tr("Не удалось обработать параметр даты и времени %1").arg(latin));
        addErrorInfo(tr("Поле param: %1").arg(definition));
        addErrorInfo(QStringLiteral("-----"));
        errors_ << latin;
        return;
    }
    const QString format = toQtDateTimeLayout(pieces.at(1));
    if (format.isEmpty()) {
        addErrorInfo(tr("Не удалось обработать параметр даты и времени %1").arg(latin));
        addErrorInfo(tr("Поле param: %1").arg(definition));
        addErrorInfo(tr("Формат даты и времени: %1").arg(pieces.at(1)));
        addErrorInfo(QStringLiteral("-----"));
        errors_ << latin;
        return;
    }
    const QString name = displayName(nameLoc, tr("Дата и время"));
    const HtmlParser::Attributes attributes{
        {"name", "datetime"}, {"format", utf8(format)}, {"locname", utf8(name)}, {"param_key", utf8(decode(nameLat))}};
    createParameter(latin, name, HtmlParser::createParameter(attributes, utf8(name)));
}

// Names match exactly, case and blanks included. An empty result means the name is unknown, and
// convertDateTime relies on that to report it.
QString COrvConverter::toQtDateTimeLayout(const QString& name)
{
    // Letter case matters in Qt layouts: MM is the month and mm the minutes.
    static const struct {
        const char* name;
        const char* format;
    } kFormats[] = {
        {"Date", "dd.MM.yyyy"},
        {"ShortDateTime", "dd.MM.yyyy hh:mm:ss"},
        {"ShortestDateTime", "dd.MM.yyyy hh:mm"},
        {"LongDateTime", "dd.MM.yyyy hh:mm:ss.zzz"},
        {"ShortTime", "hh:mm:ss"},
        {"ShortestTime", "hh:mm"},
        {"LongTime", "hh:mm:ss.zzz"},
        {"ShortestDateTime_y2", "dd.MM.yy hh:mm"},
        {"ShortestDateTime_y2r", "hh:mm dd.MM.yy"},
    };
    for (const auto& f : kFormats)
        if (name == QLatin1String(f.name))
            return QString::fromLatin1(f.format);
    return QString();
}

// The Latin name serves as KeyLink, so a parameter is updated if its key exists and inserted
// otherwise. Two old rows with the same Latin name therefore share one new row, and the later one
// sets its content.
void COrvConverter::createParameter(const QString& key, const QString& name, const std::string& html)
{
    MDArray* params = tables_[TemplateParams].array;
    const QByteArray keyBytes = encode(key);
    MDRData* row = MDARecSeekV(params, 0, keyBytes.constData(), 0);
    if (!row) {
        row = MDARecNew(params);
        MDRSetFlags(row, MDR_FLAG_INSERT);
    } else {
        row = MDARecEdit(params, row);
        // A server row changed here must be sent as an update; a new one stays an insert.
        if (!(MDRGetFlags(row) & MDR_FLAG_INSERT))
            MDRSetFlags(row, MDR_FLAG_UPDATE);
    }
    writeText(TemplateParams, row, "KeyLink", keyBytes);
    writeText(TemplateParams, row, "CategoryKey", kCategoryKey);
    writeText(TemplateParams, row, "nameLoc", encode(name));
    // HtmlParser works in UTF-8 while the table holds the session's encoding, hence the way
    // through QString.
    writeText(TemplateParams, row, "html", encode(QString::fromUtf8(html.data(), int(html.size()))));
    tables_[TemplateParams].result = MDARecPost(params, row) ? 0 : -1;
}
