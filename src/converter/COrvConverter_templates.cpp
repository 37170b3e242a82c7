// Old category trees and templates become the log book's: parameter tags turn
// into parameter markup, bracketed passages into struck-through text, and the
// old flags and icons into template properties.
#include "COrvConverter.h"

#include "ConverterRows.h"
#include "LoaderIndicator.h"

#include <logbook/Markers.h>

#include <HtmlParser.h>

#include <QCoreApplication>
#include <QMap>
#include <QVector>

using namespace converter;

namespace {

// Used both for bracketed plain text and inside parameter links, so the two kinds of struck text
// look alike.
const char kStrikeOpen[] = "<span style=\" text-decoration: line-through;\">";
const char kStrikeClose[] = "</span>";

// Works character by character, so an ampersand it has just written is not escaped again: "a<b&c"
// becomes "a&lt;b&amp;c". Quotes stay as they are, which suits text between tags but not attribute
// values.
QString htmlEscaped(const QStringRef& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------- categories

void COrvConverter::prepareTemplateStep()
{
    // These maps hold pointers to table rows and cached markup, so they are rebuilt from nothing.
    // This has to run after processParameters, or the parameters it adds would be absent from
    // baseParams_, and before the tree walks, which read the maps.
    childCategories_.clear();
    categoryTemplates_.clear();
    baseParams_.clear();
    paramHtml_.clear();
    visitedCategories_.clear();

    MDArray* categories = tables_[OperLogCategories].array;
    for (int i = 0, n = MDARecCount(categories); i < n; ++i) {
        MDRData* row = MDARec(categories, 0, i);
        const QByteArray parent = bytesOf(row, "ParentKey");
        // Rows are grouped under the old parent key, so the walk finds children without scanning
        // the table for each category.
        if (!parent.isEmpty())
            childCategories_[parent].append(row);
    }
    MDArray* templates = tables_[OperLogTemplates].array;
    for (int i = 0, n = MDARecCount(templates); i < n; ++i) {
        MDRData* row = MDARec(templates, 0, i);
        const QByteArray category = bytesOf(row, "CategoryKey");
        // Templates without a category or without text are left out here and so never reach
        // processTemplates.
        if (!category.isEmpty() && !bytesOf(row, "text_").isEmpty())
            categoryTemplates_[category].append(row);
    }
    // The first parameter (in key order) of each base name stands for it.
    MDArray* params = tables_[TemplateParams].array;
    for (int i = 0, n = MDARecCount(params); i < n; ++i) {
        MDRData* row = MDARec(params, 0, i);
        const QByteArray html = bytesOf(row, "html");
        if (html.isEmpty())
            continue;
        // Keys are lower case because findBaseParam looks up lower-case names; equipmentParameter
        // lowers its result for the same reason.
        const QString name = QString::fromStdString(HtmlParser(decode(html).toUtf8()).propertyNameValue(0)).toLower();
        if (!baseParams_.contains(name))
            baseParams_.insert(name, row);
    }
}

// The three entry points differ only in the kind of root they pick. They share visitedCategories_,
// so a category converted by one is not converted again by another.
void COrvConverter::processPublicTempaltes() { processRoots(PublicRoot); }

void COrvConverter::processOrgTypesTempaltes() { processRoots(OrgTypeRoot); }

void COrvConverter::processDepartmentsTempaltes() { processRoots(DepartmentRoot); }

// The kinds exclude each other: a row with a department is a department root even if it also names
// an organization type, since the other two kinds demand a NULL department. A root needs a NULL
// ParentKey; an empty string that is not NULL does not count.
bool COrvConverter::isRoot(const MDRData* row, RootKind kind)
{
    if (!isNullField(row, "ParentKey"))
        return false;
    const bool noOrgType = isNullField(row, "OrgTypeKey");
    const bool noDepartment = isNullField(row, "DepartmentKey");
    switch (kind) {
    case PublicRoot: return noOrgType && noDepartment;
    case OrgTypeRoot: return noDepartment && !bytesOf(row, "OrgTypeKey").isEmpty();
    case DepartmentRoot: return !bytesOf(row, "DepartmentKey").isEmpty();
    }
    return false;
}

// Finds the old categories that the tree walks can reach, without creating anything. It builds its
// own child map, so it does not depend on prepareTemplateStep. Categories whose chain of parents
// never leads to a root stay out of the result.
QSet<QByteArray> COrvConverter::convertibleCategories() const
{
    const MDArray* categories = tables_[OperLogCategories].array;
    QHash<QByteArray, QVector<QByteArray>> children;
    QVector<QByteArray> pending;
    for (int i = 0, n = MDARecCount(categories); i < n; ++i) {
        const MDRData* row = MDARec(categories, 0, i);
        const QByteArray key = bytesOf(row, "KeyLink");
        const QByteArray parent = bytesOf(row, "ParentKey");
        if (!parent.isEmpty())
            children[parent].append(key);
        else if (isRoot(row, PublicRoot) || isRoot(row, OrgTypeRoot) || isRoot(row, DepartmentRoot))
            pending.append(key);
    }
    QSet<QByteArray> reached;
    while (!pending.isEmpty()) {
        const QByteArray key = pending.takeLast();
        // Skipping keys already reached ends the loop even if parent links form a ring.
        if (key.isEmpty() || reached.contains(key))
            continue;
        reached.insert(key);
        pending += children.value(key);
    }
    return reached;
}

// Converts each root of the given kind together with its whole subtree. If the new category could
// not be posted, created is null and both calls below return at once, so that subtree is skipped
// while the other roots go on.
void COrvConverter::processRoots(RootKind kind)
{
    MDArray* categories = tables_[OperLogCategories].array;
    for (int i = 0, n = MDARecCount(categories); i < n; ++i) {
        MDRData* row = MDARec(categories, 0, i);
        if (!isRoot(row, kind) || visitedCategories_.contains(bytesOf(row, "KeyLink")))
            continue;
        visitedCategories_.insert(bytesOf(row, "KeyLink"));
        MDRData* created = addCategory(row, kind, QByteArray());
        processTemplates(row, created);
        processChildCats(row, created);
    }
}

// Creates the new category under a fresh key and returns the posted row. An empty newParentKey
// marks a root, and only a root keeps its organization type or department; the kind has no effect
// on a child.
MDRData* COrvConverter::addCategory(MDRData* oldCategory, RootKind kind, const QByteArray& newParentKey)
{
    MDArray* categories = tables_[LogbookCatsTemplate].array;
    MDRData* row = MDARecNew(categories);
    MDRSetFlags(row, MDR_FLAG_INSERT);
    const QByteArray key = GenGuid32();
    const bool root = newParentKey.isEmpty();
    writeText(LogbookCatsTemplate, row, "KeyLink", key);
    writeText(LogbookCatsTemplate, row, "ParentKey", newParentKey, root);
    const bool orgType = root && kind == OrgTypeRoot;
    writeText(LogbookCatsTemplate, row, "OrgTypeKey", orgType ? bytesOf(oldCategory, "OrgTypeKey") : QByteArray(),
              !orgType);
    const bool department = root && kind == DepartmentRoot;
    writeText(LogbookCatsTemplate, row, "DepartmentKey",
              department ? bytesOf(oldCategory, "DepartmentKey") : QByteArray(), !department);
    bool noName = false;
    // noName carries NULL over to the new row, so a missing name does not turn into an empty one.
    const QByteArray name = bytesOf(oldCategory, "name_", &noName);
    writeText(LogbookCatsTemplate, row, "nameLoc", name, noName);
    // Depth counts from the root: 0 for a root, 1 for its child, 2 for a grandchild. The lookup
    // works because the walk creates a parent before its children.
    newCategoryDepth_.insert(key, root ? 0 : newCategoryDepth_.value(newParentKey) + 1);
    return MDARecPost(categories, row);
}

void COrvConverter::processChildCats(MDRData* oldParent, MDRData* newParent)
{
    if (!oldParent || !newParent)
        return;
    // Depth first as a recursion would go (a category, its templates, then each
    // child with its subtree), on a stack of its own: any depth converts.
    struct Step {
        MDRData* old;
        QByteArray newParentKey;
    };
    QVector<Step> stack;
    auto pushChildren = [this, &stack](const MDRData* old, const QByteArray& newKey) {
        const auto it = childCategories_.constFind(bytesOf(old, "KeyLink"));
        if (it == childCategories_.cend())
            return;
        // Children are pushed in reverse because the stack gives back the last one first: for A,
        // B, C the order pushed is C, B, A, so A and its subtree are finished before B starts.
        for (int i = it->size() - 1; i >= 0; --i)
            stack.append({it->at(i), newKey});
    };
    pushChildren(oldParent, bytesOf(newParent, "KeyLink"));
    while (!stack.isEmpty()) {
        const Step step = stack.takeLast();
        // Keys are unique on the server, but a damaged tree must not loop.
        const QByteArray key = bytesOf(step.old, "KeyLink");
        if (visitedCategories_.contains(key))
            continue;
        visitedCategories_.insert(key);
        // PublicRoot is only a filler here; with a parent key given, addCategory ignores the kind.
        MDRData* created = addCategory(step.old, PublicRoot, step.newParentKey);
        processTemplates(step.old, created);
        // Children are queued only under a category that exists, so no new row points to a parent
        // that was never posted.
        if (created)
            pushChildren(step.old, bytesOf(created, "KeyLink"));
    }
}

// ---------------------------------------------------------------- templates

void COrvConverter::processTemplates(MDRData* oldCategory, MDRData* newCategory)
{
    if (!oldCategory || !newCategory)
        return;
    // A category without templates gives an empty list, and the loop does nothing.
    const QVector<MDRData*> templates = categoryTemplates_.value(bytesOf(oldCategory, "KeyLink"));
    const QByteArray categoryKey = bytesOf(newCategory, "KeyLink");
    MDArray* target = tables_[LogbookTemplates].array;
    const int total = MDARecCount(tables_[OperLogTemplates].array);
    for (MDRData* old : templates) {
        // The markup is settled before the parser sees the text; the old flags, icons and command
        // are then set on the parser as template properties.
        const QString text = convertTemplateText(decode(bytesOf(old, "text_")));
        HtmlParser parser(text.toUtf8());

        if (isTrue(old, "canStartShift"))
            parser.setTemplateProperty("open_wshift", true);
        if (isTrue(old, "canEndShift"))
            parser.setTemplateProperty("close_wshift", true);
        if (isTrue(old, "isNecessaryFinishTime"))
            parser.setTemplateProperty("time_exec", true);
        // The warnings are only marked for translation here with QT_TR_NOOP; tr translates them
        // when they are used.
        const struct {
            const char* field;
            const char* property;
            const char* warning;
        } marks[] = {
            {"icon", "first_mark", QT_TR_NOOP("Не найдена иконка 1-го маркера: %1")},
            {"completingIcon", "second_mark", QT_TR_NOOP("Не найдена иконка 2-го маркера: %1")},
        };
        for (const auto& m : marks) {
            const QByteArray icon = bytesOf(old, m.field);
            if (icon.isEmpty())
                continue;
            const QString name = decode(icon);
            const QString path = toResourcesIcon(name);
            // An unknown icon costs the template only its marker: a warning is recorded and the
            // conversion goes on.
            if (path.isEmpty())
                addWarningInfo(tr(m.warning).arg(name));
            else
                parser.setTemplateProperty(m.property, utf8(path));
        }
        const QByteArray commandBytes = bytesOf(old, "completingCommand");
        if (!commandBytes.isEmpty()) {
            const QString before = decode(commandBytes);
            QString command = before;
            const std::string invalid = HtmlParser::invalidChars(true);
            // The forbidden characters come as a list separated by blanks, and each piece is
            // removed wherever it occurs in the command. Blanks inside the command itself survive,
            // since no piece contains one.
            for (const QString& c : QString::fromUtf8(invalid.data(), int(invalid.size()))
                                        .split(QLatin1Char(' '), Qt::KeepEmptyParts))
                if (!c.isEmpty())
                    command.remove(c, Qt::CaseSensitive);
            parser.setTemplateProperty("command", utf8(command));
            // The template keeps the shortened command, so the warning shows both versions. All
            // three values go into one arg call, which fills the places in a single pass; a "%2"
            // inside a template name is then not taken for a placeholder.
            if (command != before)
                addWarningInfo(tr("Для шаблона '%1' изменена команда второго маркера:\n"
                                  "Команда содержала недопустимые символы, которые были удалены.\n"
                                  "Команда (до изменения): %2.\nКоманда (после изменении): %3.")
                                   .arg(decode(bytesOf(old, "name_")), before, command));
        }

        // Read only after the last property is set, so that the flags, marks and command are part
        // of the stored markup.
        const std::string html = parser.readyHtml(true);
        MDRData* row = MDARecNew(target);
        MDRSetFlags(row, MDR_FLAG_INSERT);
        writeText(LogbookTemplates, row, "KeyLink", GenGuid32());
        writeText(LogbookTemplates, row, "CategoryKey", categoryKey);
        bool noName = false;
        const QByteArray name = bytesOf(old, "name_", &noName);
        writeText(LogbookTemplates, row, "nameLoc", name, noName);
        writeText(LogbookTemplates, row, "html", encode(QString::fromUtf8(html.data(), int(html.size()))));
        MDARecPost(target, row);

        ++processedTemplates_;
        // The percentage is a whole number, rounded down: 3 of 7 gives 300 / 7 = 42. The check on
        // total avoids a division by zero.
        loader_->setText(tr("Обработано %1 из %2 шаблонов.\n%3%")
                             .arg(processedTemplates_)
                             .arg(total)
                             .arg(total > 0 ? processedTemplates_ * 100 / total : 100));
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

// Works in stages that depend on their order: find the tags, pair the brackets outside them, fetch
// markup for each distinct tag, join it with escaped plain text, then tidy blanks and put in the
// strike-through. Tags that find no markup vanish from the text and are noted in errors_ or
// warnings_.
QString COrvConverter::convertTemplateText(const QString& oldText)
{
    QString text = oldText;
    text.remove(QLatin1Char('+'));
    // Placeholders of paired brackets below; no stored text may bring its own.
    const QChar open(0xFDD0), close(0xFDD1);
    text.remove(open);
    text.remove(close);
    // From here on text must not change: the tag bounds, depth and paired are all positions in it.
    const int n = text.size();

    // A tag is "<", a name without blanks or "<", then ">". Anything else
    // with a "<" is plain text ("U<110 кВ"); a "<" that no ">" closes ends the scan.
    struct Span {
        int begin;
        int end;  // after the '>'
    };
    QVector<Span> tags;
    for (int pos = 0;;) {
        const int lt = text.indexOf(QLatin1Char('<'), pos);
        if (lt < 0)
            break;
        int k = lt + 1;
        // In "U<110 кВ <x>" the first scan stops at the blank after 110, so that "<" is plain
        // text, and the search resumes one character later and finds "<x>".
        while (k < n && text.at(k) != QLatin1Char('>') && text.at(k) != QLatin1Char('<') && !text.at(k).isSpace())
            ++k;
        // The scan passed no other "<" on its way to the end, so no further tag can follow.
        if (k >= n)
            break;
        // The second condition keeps "<>" as plain text, since it has no name.
        if (text.at(k) == QLatin1Char('>') && k > lt + 1) {
            tags.append({lt, k + 1});
            pos = k + 1;
        } else {
            pos = lt + 1;
        }
    }

    // Brackets pair up outside the tags, innermost first; one without its
    // partner is plain text. The paired ones become placeholders (noncharacters
    // that no stored text carries) until the strike-through goes in.
    QVector<int> depth(n + 1, 0);  // paired groups open before each position
    QVector<char> paired(n, 0);
    {
        QVector<int> opens;
        QVector<int> delta(n + 1, 0);
        int t = 0;
        for (int i = 0; i < n; ++i) {
            if (t < tags.size() && i >= tags[t].begin) {
                // Jumps to the last character of the tag, and the loop's own step moves past it.
                // Brackets inside a tag are thus never paired.
                i = tags[t++].end - 1;
                continue;
            }
            if (text.at(i) == QLatin1Char('[')) {
                opens.append(i);
            } else if (text.at(i) == QLatin1Char(']') && !opens.isEmpty()) {
                // The latest open bracket is the partner, which pairs the innermost first. In
                // "[a[b]]" the bracket at 4 closes the one at 2, and the one at 5 closes the one
                // at 0. The deltas only mark where a group starts and ends; the sum below turns
                // them into depths, here 1 at "a" and 2 at "b".
                const int from = opens.takeLast();
                paired[from] = 1;
                paired[i] = 1;
                ++delta[from + 1];
                --delta[i];
            }
        }
        for (int i = 0; i < n; ++i)
            depth[i + 1] = depth[i] + delta[i + 1];
    }
    // One markup per tag text, decided by its last occurrence.
    QMap<QString, QString> markup;
    // Going backwards makes the last occurrence the first one seen, and later finds are skipped.
    // In "<x> [<x>]" the last one has depth 1, so both places get the struck-through markup.
    for (int t = tags.size() - 1; t >= 0; --t) {
        const QString tag = text.mid(tags[t].begin, tags[t].end - tags[t].begin);
        if (markup.contains(tag))
            continue;
        markup.insert(tag, toHtmlParameter(tag, depth[tags[t].begin] > 0));
    }
    for (auto it = markup.cbegin(); it != markup.cend(); ++it) {
        if (!it.value().isEmpty())
            continue;
        // A name the old table knows is a parameter that could not be carried over, hence an
        // error; an unknown name may be mere text in angle brackets and gives only a warning.
        if (isExistOldParameter(it.key()))
            errors_ << it.key();
        else
            warnings_ << it.key();
    }

    // Plain text is escaped before any markup goes in.
    auto plainText = [&](int from, int to) {
        // Only paired brackets turn into placeholders; a lone one stays in the part and is copied
        // as text.
        QString part;
        part.reserve(to - from);
        int plainFrom = from;
        for (int i = from; i < to; ++i) {
            if (!paired[i])
                continue;
            part += htmlEscaped(text.midRef(plainFrom, i - plainFrom));
            part += text.at(i) == QLatin1Char('[') ? open : close;
            plainFrom = i + 1;
        }
        part += htmlEscaped(text.midRef(plainFrom, to - plainFrom));
        return part;
    };
    QString out;
    out.reserve(n * 2);
    int plain = 0;
    for (const Span& s : qAsConst(tags)) {
        out += plainText(plain, s.begin);
        // A tag without markup yields an empty string here, which is how it drops out of the text.
        out += markup.value(text.mid(s.begin, s.end - s.begin));
        plain = s.end;
    }
    out += plainText(plain, n);

    // Line ends become blanks before the rules below run, so those also apply at line breaks.
    // Removing the carriage return first makes a CR LF pair one blank instead of two.
    out.remove(QLatin1Char('\r'));
    out.replace(QLatin1Char('\n'), QLatin1Char(' '));
    out.replace(QString(close) + open, QString(close) + QLatin1Char(' ') + open);
    // Moves a blank out of the struck passage, so "[a ]b" strikes only "a" and the blank follows
    // it. The next line does the same for a blank after the opening bracket.
    out.replace(QLatin1Char(' ') + QString(close), QString(close) + QLatin1Char(' '));
    out.replace(QString(open) + QLatin1Char(' '), QLatin1Char(' ') + QString(open));
    // Any ">" present now belongs to parameter markup, because plain text is escaped and the
    // strike-through still consists of placeholders. Replacing the placeholders earlier would also
    // put a blank between struck text and a comma.
    out.replace(QLatin1String(">,"), QLatin1String("> ,"));
    out.replace(QLatin1String(">."), QLatin1String("> ."));
    out.replace(open, QLatin1String(kStrikeOpen));
    out.replace(close, QLatin1String(kStrikeClose));
    // Two parameters side by side, as in "<x><y>", would otherwise have their links run together.
    out.replace(QLatin1String("</a><a"), QLatin1String("</a> <a"));
    return out;
}

// ---------------------------------------------------------------- parameters of a text

QString COrvConverter::toHtmlParameter(const QString& tag, bool inBrackets)
{
    QString name = tag;
    name.remove(QLatin1Char('<'));
    name.remove(QLatin1Char('>'));
    // Names are looked up as stored, in the session's code page. The parameters
    // do not change while templates convert: one look-up a name.
    auto cached = paramHtml_.constFind(name);
    // Misses are cached too, as a null string, so a name without a parameter is searched for once
    // and not again for every template.
    if (cached == paramHtml_.cend()) {
        MDRData* row = MDARecSeekV(tables_[TemplateParams].array, 0, encode(name).constData(), 0);
        if (!row)
            row = findBaseParam(name);
        cached = paramHtml_.insert(name, row && !isNullField(row, "html") ? decode(bytesOf(row, "html")) : QString());
    }
    // This is a copy, so the strike-through added below never reaches the cache, and the same name
    // outside brackets still gets plain markup.
    QString html = cached.value();
    if (html.isNull())
        return QString();
    if (inBrackets) {
        // The strike-through goes inside the parameter's link.
        const int open = html.indexOf(QLatin1Char('>'));
        if (open > 0)
            html.insert(open + 1, QLatin1String(kStrikeOpen));
        // Searched for after the first insertion, so the position already allows for the text
        // added in front of it.
        const int close = html.indexOf(QLatin1String("</a>"));
        if (close > 0)
            html.insert(close, QLatin1String(kStrikeClose));
    }
    return html;
}

// Called when no new parameter has this name as its key. It finds the old parameter through index
// 1 and derives the lower-case name of a base parameter from its definition. A null result, either
// from an unknown definition or from a base missing in baseParams_, leaves the tag without markup.
MDRData* COrvConverter::findBaseParam(const QString& name)
{
    const MDRData* old = MDARecSeekV(tables_[OperLogTemplateParams].array, 1, encode(name).constData(), 0);
    if (!old)
        return nullptr;
    // A NULL and an empty definition mean the same.
    const QString param = decode(bytesOf(old, "param"));
    QString base;
    if (param.isEmpty()) {
        // With no definition to go by, the parameter is recognised by its Latin name or by a
        // reference to the base voltage table. Other table-valued parameters get no base.
        const QByteArray nameLat = bytesOf(old, "nameLat");
        if (nameLat == "shift_interval")
            base = QStringLiteral("interval");
        else if (nameLat == "shift_workers")
            base = QStringLiteral("shift_workers");
        else if (nameLat == "shift_workers2")
            base = QStringLiteral("shift_workers_groups");
        else if (decode(bytesOf(old, "FieldTypeKey")).contains(QLatin1String("FieldsTypeGUID_REF"), Qt::CaseInsensitive) &&
                 decode(bytesOf(old, "TableKey")).contains(QLatin1String("Tbl_BaseVoltage"), Qt::CaseInsensitive))
            base = QStringLiteral("basevoltage");
    } else if (param.contains(QLatin1String("Equipment"), Qt::CaseInsensitive)) {
        base = equipmentParameter(param);
    } else if (param.contains(QLatin1String("Organization"), Qt::CaseInsensitive)) {
        base = organizationParameter(param);
    }
    if (base.isEmpty())
        return nullptr;
    return baseParams_.value(base, nullptr);
}

// For ALL or PARENTAL the result depends only on whether the container is to be shown. Otherwise
// it is the text between the first equals sign and the next semicolon, in lower case:
// "Equipment=Name;X" has them at 9 and 14, so four characters from 10 give "name".
QString COrvConverter::equipmentParameter(const QString& param)
{
    if (param.contains(QLatin1String("ALL"), Qt::CaseInsensitive) ||
        param.contains(QLatin1String("PARENTAL"), Qt::CaseInsensitive))
        return param.contains(QLatin1String("CaptionAndContainer"), Qt::CaseInsensitive) ? QStringLiteral("equipmentpath")
                                                                                         : QStringLiteral("equipmentname");
    const int eq = param.indexOf(QLatin1Char('='));
    if (eq < 0)
        return QString();
    const int semicolon = param.indexOf(QLatin1Char(';'), eq + 1);
    // A length of -1 makes mid take the rest of the string when no semicolon follows.
    return param.mid(eq + 1, semicolon < 0 ? -1 : semicolon - eq - 1).toLower();
}

// With ALL, the display format selects the employee parameter, and without a format the
// organization itself is meant. "Organization=ALL;DisplayFormat=NameAndRole" gives
// employee_fio_role. PARENTAL alone gives employee_fio, whatever else the definition holds.
QString COrvConverter::organizationParameter(const QString& param)
{
    if (param.contains(QLatin1String("ALL"), Qt::CaseInsensitive)) {
        if (!param.contains(QLatin1String("DisplayFormat"), Qt::CaseInsensitive))
            return QStringLiteral("organization");
        const QLatin1String key("DisplayFormat=");
        const int at = param.indexOf(key, 0, Qt::CaseSensitive);
        if (at < 0)
            return QString();
        const QString format = param.mid(at + key.size());
        // The format is everything up to the end of the definition and has to match in full, since
        // "Name" is also the beginning of the longer formats.
        if (format == QLatin1String("Name"))
            return QStringLiteral("employee_fio");
        if (format == QLatin1String("NameAndGroup"))
            return QStringLiteral("employee_fio_group");
        if (format == QLatin1String("NameAndRole"))
            return QStringLiteral("employee_fio_role");
        if (format == QLatin1String("NameAndDepartmentAndOrganization"))
            return QStringLiteral("employee_fio_dep_org");
        return QString();
    }
    if (param.contains(QLatin1String("PARENTAL"), Qt::CaseInsensitive))
        return QStringLiteral("employee_fio");
    return QString();
}

// Takes the tag with its angle brackets and looks it up through the same index as findBaseParam,
// so both agree on which old parameters exist.
bool COrvConverter::isExistOldParameter(const QString& name) const
{
    QString latin = name;
    latin.remove(QLatin1Char('<'));
    latin.remove(QLatin1Char('>'));
    return MDARecSeekV(tables_[OperLogTemplateParams].array, 1, encode(latin).constData(), 0) != nullptr;
}

// Markers are looked up by name without the ".png" ending. An empty path means there is no such
// marker, and processTemplates turns that into a warning.
QString COrvConverter::toResourcesIcon(const QString& name)
{
    QString event = name;
    event.remove(QLatin1String(".png"));
    const Markers::Marker* m = Markers::byName(event);
    return m ? Markers::path(*m) : QString();
}
