/*
 * Builds the rows of the built-in template parameters and of the two categories that hold them.
 * createBaseParameters collects the names already present, drops them from two fixed lists, finds
 * or adds the base category and then its equipment sub-category, and adds one row for each
 * remaining name. A category has to exist before its parameters, because its KeyLink value is
 * written into them. Rows hold text in the module's code page, while names are compared as decoded
 * QString. createBaseEquipmentsParameter fills a separate table from the equipment list alone.
 */
#include "ParametersBase.h"

#include "HtmlParser.h"
#include "OrvCliMod.h"

#include <QSet>
#include <QTextCodec>

namespace {

// The layout createBaseEquipmentsParameter gives a table that has no fields yet; these are the
// same four fields addParameter writes, so the two must change together.
const MDFldDesc kParameterFields[4] = {
    {"KeyLink", 32, MDR_TEXT}, {"CategoryKey", 32, MDR_TEXT}, {"nameLoc", 100, MDR_TEXT}, {"html", 0, MDR_MEMO}};

// A field the array lacks is skipped silently, so a narrower table still gets the fields it has.
// The null test separates two cases: a null value is stored as NULL, while an empty but non-null
// one goes in as empty text.
void setText(MDArray* array, MDRData* row, const char* field, const QByteArray& value, bool mark)
{
    const MDRField* f = MDRFldByName(array, field);
    if (!f)
        return;
    if (value.isNull())
        MDRSetNull(f, row);
    else
        MDRSetText(f, row, value);
    if (mark)
        MDRSetUser(f, row, 1);
}

bool hasFields(const CModelTable* t) { return t && t->array && MDAFldCount(t->array) > 0; }

}  // namespace

ParametersBase::ParametersBase(COrvCliMod* module) : module_(module) {}

const QVector<ParametersBase::BaseParameter>& ParametersBase::baseParameters()
{
    static const QVector<BaseParameter> list = {
        {"interval", "Период смены"},
        {"shift_workers", "Состав смены"},
        {"shift_workers_groups", "Состав смены по группам"},
        {"employee_fio", "ФИО сотрудника"},
        {"employee_fio_role", "ФИО и должность сотрудника"},
        {"employee_fio_group", "ФИО и группа сотрудника"},
        {"employee_fio_dep_org", "ФИО, подразделение и организация сотрудника"},
        {"department", "Подразделение"},
        {"organization", "Организация"},
        {"equipmentName", "Наименование оборудования"},
        {"equipmentPath", "Путь к оборудованию"},
        {"baseVoltage", "Класс напряжения"},
    };
    return list;
}

const QVector<ParametersBase::BaseParameter>& ParametersBase::equipmentParameters()
{
    static const QVector<BaseParameter> list = {
        {"substation", "Подстанция"},
        {"line", "Линия"},
        {"transformer", "Трансформатор"},
        {"breaker", "Выключатель"},
    };
    return list;
}

QString ParametersBase::baseCategoryName() { return QStringLiteral("Базовые параметры"); }

QString ParametersBase::equipmentCategoryName() { return QStringLiteral("Оборудование"); }

QByteArray ParametersBase::parameterHtml(const BaseParameter& p, QTextCodec* codec)
{
    // The name is converted before the html is built, so the locname attribute and the visible
    // text come out in the same code page. For the parameter interval both read "Период смены".
    const QString loc = QString::fromUtf8(p.locName);
    const QByteArray locBytes = codec ? codec->fromUnicode(loc) : loc.toUtf8();
    const std::string text(locBytes.constData(), size_t(locBytes.size()));
    return QByteArray::fromStdString(
        HtmlParser::createParameter({{"name", p.name}, {"idx", "0"}, {"locname", text}}, text));
}

// Only the parameter at index 0 names a row; later ones in the same html do not count. The result
// is lower-cased because createBaseParameters compares in lower case, so baseVoltage is matched as
// basevoltage.
QByteArray ParametersBase::firstParameterName(const MDRData* row)
{
    const MDRField* f = row ? MDRFldByName(row, "html") : nullptr;
    if (!f || MDRIsNull(f, row) || MDRGetTextLen(f, row) < 1)
        return QByteArray();
    const HtmlParser parser(MDRGetBytes(f, row));
    if (parser.countParameters() < 1)
        return QByteArray();
    return QByteArray::fromStdString(parser.propertyNameValue(0)).toLower();
}

QByteArray ParametersBase::encode(const QString& text) const
{
    QTextCodec* codec = module_ ? module_->Codec() : nullptr;
    return codec ? codec->fromUnicode(text) : text.toUtf8();
}

QString ParametersBase::decode(const QByteArray& bytes) const
{
    QTextCodec* codec = module_ ? module_->Codec() : nullptr;
    return codec ? codec->toUnicode(bytes) : QString::fromUtf8(bytes);
}

MDRData* ParametersBase::findCategory(MDArray* categories, const QByteArray& parentKey, const QString& name) const
{
    const MDRField* parent = MDRFldByName(categories, "ParentKey");
    const MDRField* loc = MDRFldByName(categories, "nameLoc");
    if (!loc)
        return nullptr;
    for (int i = 0; i < MDARecCount(categories); ++i) {
        MDRData* row = MDARec(categories, 0, i);
        // A NULL parent and a missing ParentKey field both read as an empty key, and QByteArray
        // treats null and empty as equal, so an empty parentKey finds the top-level categories.
        const QByteArray p = parent && !MDRIsNull(parent, row) ? MDRGetBytes(parent, row) : QByteArray();
        if (p != parentKey || MDRIsNull(loc, row))
            continue;
        if (decode(MDRGetBytes(loc, row)) == name)
            return row;
    }
    return nullptr;
}

MDRData* ParametersBase::addCategory(MDArray* categories, const QByteArray& parentKey, const QString& name,
                                     bool forSave)
{
    MDRData* row = MDARecNew(categories);
    if (!row)
        return nullptr;
    setText(categories, row, "KeyLink", GenGuid32(), forSave);
    // An empty key may still be non-null, which setText would store as empty text; passing a null
    // QByteArray makes the column NULL.
    setText(categories, row, "ParentKey", parentKey.isEmpty() ? QByteArray() : parentKey, forSave);
    setText(categories, row, "nameLoc", encode(name), forSave);
    if (forSave)
        MDRSetFlags(row, MDR_FLAG_INSERT);
    // A row that cannot be posted is cancelled and reported as null, and added_ counts posted rows
    // only.
    if (!MDARecPost(categories, row)) {
        MDARecCancel(categories, row);
        return nullptr;
    }
    ++added_;
    return row;
}

MDRData* ParametersBase::addParameter(MDArray* parameters, const QByteArray& categoryKey, const BaseParameter& p,
                                      bool forSave)
{
    MDRData* row = MDARecNew(parameters);
    if (!row)
        return nullptr;
    setText(parameters, row, "KeyLink", GenGuid32(), forSave);
    setText(parameters, row, "CategoryKey", categoryKey.isEmpty() ? QByteArray() : categoryKey, forSave);
    setText(parameters, row, "nameLoc", encode(QString::fromUtf8(p.locName)), forSave);
    setText(parameters, row, "html", parameterHtml(p, module_ ? module_->Codec() : nullptr), forSave);
    if (forSave)
        MDRSetFlags(row, MDR_FLAG_INSERT);
    if (!MDARecPost(parameters, row)) {
        MDARecCancel(parameters, row);
        return nullptr;
    }
    return row;
}

bool ParametersBase::createBaseParameters(CModelTable* categories, CModelTable* parameters, bool forSave)
{
    // Reset before the first check, so addedRows() gives 0 after an early return too.
    added_ = 0;
    if (!hasFields(categories) || !hasFields(parameters))
        return false;
    MDArray* cats = categories->array;
    MDArray* params = parameters->array;
    const MDRField* catKey = MDRFldByName(cats, "KeyLink");
    if (!catKey)
        return false;

    // The names the rows already stand for; a base parameter is added once.
    QSet<QByteArray> present;
    for (int i = 0; i < MDARecCount(params); ++i) {
        const QByteArray name = firstParameterName(MDARec(params, 0, i));
        if (!name.isEmpty())
            present.insert(name);
    }
    auto missing = [&present](const QVector<BaseParameter>& list) {
        QVector<BaseParameter> out;
        for (const BaseParameter& p : list)
            if (!present.contains(QByteArray(p.name).toLower()))
                out << p;
        return out;
    };
    const QVector<BaseParameter> base = missing(baseParameters());
    const QVector<BaseParameter> equipment = missing(equipmentParameters());
    // When no name is missing, the categories are not looked at, so none is created just to stay
    // empty.
    if (base.isEmpty() && equipment.isEmpty())
        return true;

    // The base category is needed even when only equipment is missing, since it is the parent of
    // the equipment category.
    MDRData* baseCat = findCategory(cats, QByteArray(), baseCategoryName());
    if (!baseCat)
        baseCat = addCategory(cats, QByteArray(), baseCategoryName(), forSave);
    if (!baseCat)
        return false;
    const QByteArray baseKey = MDRGetBytes(catKey, baseCat);
    // A parameter that cannot be added is left out of the count but neither stops the loop nor
    // changes the result. Starting from two empty tables with every post succeeding, added_ ends
    // at 2 categories + 12 + 4 parameters = 18.
    for (const BaseParameter& p : base) {
        if (addParameter(params, baseKey, p, forSave))
            ++added_;
    }
    if (equipment.isEmpty())
        return true;
    MDRData* equipCat = findCategory(cats, baseKey, equipmentCategoryName());
    if (!equipCat)
        equipCat = addCategory(cats, baseKey, equipmentCategoryName(), forSave);
    if (!equipCat)
        return false;
    const QByteArray equipKey = MDRGetBytes(catKey, equipCat);
    for (const BaseParameter& p : equipment) {
        if (addParameter(params, equipKey, p, forSave))
            ++added_;
    }
    return true;
}

// Existing rows are not searched, so a second call on the same table adds the four parameters
// again. The rows are plain local ones without marks, and added_ stays as createBaseParameters
// left it.
int ParametersBase::createBaseEquipmentsParameter(CModelTable* table, const QByteArray& categoryKey)
{
    if (!table)
        return -1;
    if (!table->array)
        table->array = MDACreate();
    if (MDAFldCount(table->array) == 0 && MDAFldAdd(table->array, 4, kParameterFields) < 0)
        return -1;
    int count = 0;
    for (const BaseParameter& p : equipmentParameters()) {
        if (addParameter(table->array, categoryKey, p, false))
            ++count;
    }
    table->result = 0;
    return count;
}
