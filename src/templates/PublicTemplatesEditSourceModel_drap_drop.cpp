// Drag and drop in the public tree: categories and templates onto a category;
// a category dropped on the empty area becomes a top category.
#include "PublicTemplatesEditSourceModel.h"

#include "TemplatesDragDrop.h"

#include <QStringList>

QStringList PublicTemplatesEditSourceModel::mimeTypes() const { return TemplatesDragDrop::mimeTypes(); }

QMimeData* PublicTemplatesEditSourceModel::mimeData(const QModelIndexList& indexes) const
{
    return TemplatesDragDrop::mimeData(this, indexes);
}

// The row and column are ignored: only the parent index decides the target, so a drop between two
// rows counts as a drop on their parent.
bool PublicTemplatesEditSourceModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                                                     const QModelIndex& parent) const
{
    return TemplatesDragDrop::canDrop(this, data, action, parent, nullptr, true);
}

// The last two arguments must stay the same as in canDropMimeData and canMoveTo, or a place
// accepted while hovering could be judged differently on release.
bool PublicTemplatesEditSourceModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                                                  const QModelIndex& parent)
{
    return TemplatesDragDrop::drop(this, data, action, parent, nullptr, true);
}

// A view can negotiate nothing but a move with this model.
Qt::DropActions PublicTemplatesEditSourceModel::supportedDropActions() const { return Qt::MoveAction; }

// Checks a move by the item's KeyLink alone, without a QMimeData.
bool PublicTemplatesEditSourceModel::canMoveTo(const QByteArray& keyLink, bool isCategory, const QModelIndex& parent) const
{
    return TemplatesDragDrop::canMove(this, keyLink, isCategory, parent, nullptr, true);
}
