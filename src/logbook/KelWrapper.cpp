/*
 * Turns worker keys into display names and role lists. findWorker seeks the worker and collects
 * the name parts together with flags for the parts that are present, and the two name functions
 * join them in short or full form. workerRoles walks the links between workers and roles instead,
 * because one worker can have several. Missing tables, an empty key or an unknown worker give an
 * empty string.
 */
#include "KelWrapper.h"

#include <QStringList>
#include <QTextCodec>

namespace {

// found separates an unknown worker from one whose name fields are NULL, and the has flags
// separate a NULL part from an empty one.
struct WorkerName {
    bool found = false;
    QString last, first, patronymic;
    bool hasLast = false, hasFirst = false, hasPatronymic = false;
};

// Without a codec the bytes are read as UTF-8.
QString decode(const QTextCodec* codec, const QByteArray& bytes)
{
    return codec ? codec->toUnicode(bytes) : QString::fromUtf8(bytes);
}

// Leaves out untouched and returns false for NULL; an empty text still counts as present.
bool readText(const QTextCodec* codec, const MDRField* f, const MDRData* row, QString* out)
{
    if (!f || MDRIsNull(f, row))
        return false;
    *out = decode(codec, MDRGetBytes(f, row));
    return true;
}

WorkerName findWorker(const QTextCodec* codec, CModelTable* workers, const QString& key)
{
    WorkerName n;
    if (key.isEmpty() || !workers || !workers->array)
        return n;
    const MDArray* a = workers->array;
    // The seek goes through key 0, so the first key of the workers table has to be the one on the
    // worker key.
    const MDRData* row = MDARecSeekV(a, 0, key.toUtf8().constData(), 0);
    if (!row)
        return n;
    n.found = true;
    n.hasLast = readText(codec, MDRFldByName(a, "lastName"), row, &n.last);
    n.hasFirst = readText(codec, MDRFldByName(a, "firstName"), row, &n.first);
    n.hasPatronymic = readText(codec, MDRFldByName(a, "patronymicName"), row, &n.patronymic);
    return n;
}

void appendInitial(QString& text, bool present, const QString& name)
{
    // A present but empty name gives no initial.
    if (!present || name.isEmpty())
        return;
    if (!text.isEmpty())
        text += QLatin1Char(' ');
    // at(0) needs a non-empty name, which the test above ensures.
    text += name.at(0);
    text += QLatin1Char('.');
}

void appendPart(QString& text, bool present, const QString& part)
{
    if (!present)
        return;
    if (!text.isEmpty())
        text += QLatin1Char(' ');
    text += part;
}

}  // namespace

QString KelWrapper::workerShortName(const QTextCodec* codec, CModelTable* workers, QString workerKey)
{
    const WorkerName n = findWorker(codec, workers, workerKey);
    if (!n.found)
        return QString();
    // With last name "Иванов", first name "Иван" and no patronymic, the text grows from "Иванов"
    // to "Иванов И." and the last step adds nothing.
    QString text = n.hasLast ? n.last : QString();
    appendInitial(text, n.hasFirst, n.first);
    appendInitial(text, n.hasPatronymic, n.patronymic);
    return text;
}

QString KelWrapper::workerFullName(QTextCodec* codec, CModelTable* workers, QString workerKey)
{
    const WorkerName n = findWorker(codec, workers, workerKey);
    if (!n.found)
        return QString();
    QString text;
    appendPart(text, n.hasLast, n.last);
    appendPart(text, n.hasFirst, n.first);
    appendPart(text, n.hasPatronymic, n.patronymic);
    return text;
}

QString KelWrapper::workerRoles(QTextCodec* codec, CModelTable* roles, CModelTable* workerRoles, QString workerKey)
{
    if (workerKey.isEmpty() || !roles || !roles->array || !workerRoles || !workerRoles->array)
        return QString();
    const MDArray* wr = workerRoles->array;
    const MDRField* worker = MDRFldByName(wr, "WorkerKey");
    const MDRField* role = MDRFldByName(wr, "RoleKey");
    const MDRField* name = MDRFldByName(roles->array, "name_");
    if (!worker || !role)
        return QString();
    const QByteArray key = workerKey.toUtf8();
    QStringList names;
    for (int i = 0; i < MDARecCount(wr); ++i) {
        const MDRData* row = MDARec(wr, 0, i);
        if (!row || MDRIsNull(worker, row) || MDRGetBytes(worker, row) != key)
            continue;
        // Links without a role, and below them roles that are unknown or unnamed, are skipped, so
        // they leave no empty place between slashes.
        if (MDRIsNull(role, row) || MDRGetTextLen(role, row) < 1)
            continue;
        const MDRData* r = MDARecSeekV(roles->array, 0, MDRGetTextPtr(role, row), 0);
        if (!r || !name || MDRIsNull(name, r) || MDRGetTextLen(name, r) < 1)
            continue;
        names << decode(codec, MDRGetBytes(name, r));
    }
    // Sorting makes the text independent of the row order: "Врач" and "Администратор" give
    // "Администратор/Врач". QString's own comparison is used, not the rules of a locale, and
    // repeated names stay.
    std::sort(names.begin(), names.end());
    return names.join(QLatin1Char('/'));
}
