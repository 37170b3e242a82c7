// Drag and drop of the template trees: the formats, their payload (one QString,
// the dragged row's KeyLink, in a QDataStream of the default version) and the
// rules shared by the organisation-type and public models.
#pragma once

#include <QByteArray>
#include <QModelIndex>
#include <QString>

class QMimeData;
class TemplatesEditSourceModel;

namespace TemplatesDragDrop {

extern const char kCategoryFormat[];  // "application/category/KeyLink"
extern const char kTemplateFormat[];  // "application/template/KeyLink"

QByteArray payload(const QString& keyLink);
// The key a payload carries; empty for damaged or empty data.
QString keyFromPayload(const QByteArray& data);
// The key of the category format when the data has it, else of the template format.
QString keyOf(const QMimeData* data, bool* isCategory);

QStringList mimeTypes();
// Only the first index counts; a pending or group row gives an empty object.
QMimeData* mimeData(const TemplatesEditSourceModel* model, const QModelIndexList& indexes);
// groupField: the category field that ties a top category to a root row
// (null: the tree has no group rows); emptyAreaTakesCategories: a category
// dropped on the empty area becomes a top category. A drop that would change
// nothing, or would put a category into its own subtree, is refused.
// The rule of canDrop for an item by its key: the tab checks a move with it again.
bool canMove(const TemplatesEditSourceModel* model, const QByteArray& key, bool isCategory, const QModelIndex& parent,
             const char* groupField, bool emptyAreaTakesCategories);
bool canDrop(const TemplatesEditSourceModel* model, const QMimeData* data, Qt::DropAction action,
             const QModelIndex& parent, const char* groupField, bool emptyAreaTakesCategories);
// Emits moveToCategory for an accepted drop.
bool drop(TemplatesEditSourceModel* model, const QMimeData* data, Qt::DropAction action, const QModelIndex& parent,
          const char* groupField, bool emptyAreaTakesCategories);

}  // namespace TemplatesDragDrop
