/*
 * Packs the key of a dragged server category or template into mime data and decides where that key
 * may be dropped. On a drop, keyOf reads the key back, canDrop hands it to canMove for the rules,
 * and drop emits moveToCategory; the tables aren't changed here. No state is kept between the
 * calls: each check looks the key up in the model again, so a row that has left the tables during
 * the drag is refused.
 */
#include "TemplatesDragDrop.h"

#include "TemplateRows.h"
#include "TemplatesEditSourceModel.h"

#include <QDataStream>
#include <QMimeData>
#include <QStringList>
#include <QTextCodec>

using TemplateRows::value;

namespace TemplatesDragDrop {

// A const at namespace scope is local to its file by default; the extern declarations in the
// header make these two visible to others.
const char kCategoryFormat[] = "application/category/KeyLink";
const char kTemplateFormat[] = "application/template/KeyLink";

QByteArray payload(const QString& keyLink)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The stream writes a length and then UTF-16: a key of two characters takes eight bytes, a
    // four-byte length of 4 and four bytes of text.
    out << keyLink;
    return bytes;
}

QString keyFromPayload(const QByteArray& data)
{
    QDataStream in(data);
    QString key;
    in >> key;
    // Data cut short sets the status, so half a key is never returned.
    return in.status() == QDataStream::Ok ? key : QString();
}

QString keyOf(const QMimeData* data, bool* isCategory)
{
    *isCategory = false;
    if (!data)
        return QString();
    if (data->hasFormat(QLatin1String(kCategoryFormat))) {
        *isCategory = true;
        return keyFromPayload(data->data(QLatin1String(kCategoryFormat)));
    }
    if (data->hasFormat(QLatin1String(kTemplateFormat)))
        return keyFromPayload(data->data(QLatin1String(kTemplateFormat)));
    return QString();
}

QStringList mimeTypes() { return {QLatin1String(kCategoryFormat), QLatin1String(kTemplateFormat)}; }

QMimeData* mimeData(const TemplatesEditSourceModel* model, const QModelIndexList& indexes)
{
    // The caller gets an object in every case and owns it. Without a format set, keyOf finds no
    // key in it.
    auto* data = new QMimeData;
    if (!model->isReady() || indexes.isEmpty())
        return data;
    const MDRData* row = model->recordByIndex(indexes.first());
    const TemplatesEditSourceModel::Kind kind = model->kindOf(row);
    const char* format = kind == TemplatesEditSourceModel::ServerCategory   ? kCategoryFormat
                         : kind == TemplatesEditSourceModel::ServerTemplate ? kTemplateFormat
                                                                            : nullptr;
    if (!format)
        return data;
    const QByteArray key = value(row, "KeyLink");
    QTextCodec* codec = model->textCodec();
    data->setData(QLatin1String(format), payload(codec ? codec->toUnicode(key) : QString::fromUtf8(key)));
    return data;
}

namespace {

// The category with categoryKey is target itself or one of its parents.
bool isWithin(const TemplatesEditSourceModel* model, const MDRData* target, const QByteArray& categoryKey)
{
    const MDArray* cats = model->catsTemplateTable() ? model->catsTemplateTable()->array : nullptr;
    // With three categories the walk takes at most four steps, so two that name each other as
    // parent end it instead of hanging it.
    const int limit = cats ? MDARecCount(cats) + 1 : 1;  // a longer chain is a loop
    // Starting at the target itself also catches a category dropped on itself.
    QByteArray key = value(target, "KeyLink");
    for (int step = 0; step < limit && !key.isEmpty(); ++step) {
        if (key == categoryKey)
            return true;
        key = value(model->serverCategoryByKey(key), "ParentKey");
    }
    return false;
}

}  // namespace

bool canMove(const TemplatesEditSourceModel* model, const QByteArray& key, bool isCategory, const QModelIndex& parent,
             const char* groupField, bool emptyAreaTakesCategories)
{
    if (!model->isReady() || !model->isEditable())
        return false;
    // The flag picks the table, so a template's key isn't looked up among the categories.
    const MDRData* dragged = isCategory ? model->serverCategoryByKey(key) : model->serverTemplateByKey(key);
    if (!dragged)
        return false;
    // Only an item this tree shows moves, and only to a place it shows: a
    // payload from elsewhere may name an item of another tree or of a root
    // this user does not see, which he may not change.
    if (!model->isShownRow(dragged) || !model->isShown(parent))
        return false;
    // An empty key is no key, as NULL is.
    auto keyOf = [](const MDRData* row, const char* field) {
        return TemplateRows::isEmpty(row, field) ? QByteArray() : value(row, field);
    };
    if (!parent.isValid()) {
        // A top category of the public tree already stands there.
        return emptyAreaTakesCategories && isCategory &&
               !(keyOf(dragged, "ParentKey").isNull() && keyOf(dragged, "OrgTypeKey").isNull() &&
                 keyOf(dragged, "DepartmentKey").isNull());
    }
    const MDRData* target = model->recordByIndex(parent);
    const QByteArray targetKey = keyOf(target, "KeyLink");
    // Without a key the target couldn't be named as the new parent.
    if (targetKey.isNull())
        return false;
    switch (model->kindOf(target)) {
    case TemplatesEditSourceModel::GroupRow:
        // Group rows take categories only, and not one that already carries this group's key.
        return groupField && isCategory && keyOf(dragged, groupField) != targetKey;
    case TemplatesEditSourceModel::ServerCategory:
        if (!isCategory)
            return keyOf(dragged, "CategoryKey") != targetKey;
        // With B under A, dropping B on A changes nothing and is refused by the first test.
        // Dropping A on B is refused by the second: the walk goes from B up to A and finds the
        // dragged key.
        return keyOf(dragged, "ParentKey") != targetKey && !isWithin(model, target, key);
    default:
        return false;
    }
}

bool canDrop(const TemplatesEditSourceModel* model, const QMimeData* data, Qt::DropAction action,
             const QModelIndex& parent, const char* groupField, bool emptyAreaTakesCategories)
{
    // Copy and link actions are refused.
    if (action != Qt::MoveAction || !model->isReady() || !data)
        return false;
    bool isCategory = false;
    const QByteArray key = keyOf(data, &isCategory).toUtf8();
    return canMove(model, key, isCategory, parent, groupField, emptyAreaTakesCategories);
}

bool drop(TemplatesEditSourceModel* model, const QMimeData* data, Qt::DropAction action, const QModelIndex& parent,
          const char* groupField, bool emptyAreaTakesCategories)
{
    // The rules are checked again here, so drop doesn't depend on an earlier canDrop call.
    if (!canDrop(model, data, action, parent, groupField, emptyAreaTakesCategories))
        return false;
    bool isCategory = false;
    const QString key = keyOf(data, &isCategory);
    if (key.isEmpty())
        return false;
    // Directly connected slots run before this returns, so the model may have changed by then.
    // True means that the move was asked for, not that it succeeded.
    emit model->moveToCategory(key, parent);
    return true;
}

}  // namespace TemplatesDragDrop
