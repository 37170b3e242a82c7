// Drag and drop in the department tree: a category onto a department or a
// category, a template onto a category.
#include "DepsTemplatesEditSourceModel.h"

#include "TemplatesDragDrop.h"

#include <QStringList>

QStringList DepsTemplatesEditSourceModel::mimeTypes() const { return TemplatesDragDrop::mimeTypes(); }

QMimeData* DepsTemplatesEditSourceModel::mimeData(const QModelIndexList& indexes) const
{
    return TemplatesDragDrop::mimeData(this, indexes);
}

// Row and column are ignored. Only the parent counts, so a drop between two items is treated as a
// drop into their common parent.
bool DepsTemplatesEditSourceModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                                                   const QModelIndex& parent) const
{
    return TemplatesDragDrop::canDrop(this, data, action, parent, "DepartmentKey", false);
}

// Takes the same key field and flag as canDropMimeData; change them together, or the view would
// offer drops judged by other rules.
bool DepsTemplatesEditSourceModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                                                const QModelIndex& parent)
{
    return TemplatesDragDrop::drop(this, data, action, parent, "DepartmentKey", false);
}

// Only moving is offered, so a drag never asks for a copy.
Qt::DropActions DepsTemplatesEditSourceModel::supportedDropActions() const { return Qt::MoveAction; }

// Asks about a move by record key, without needing any drag data.
bool DepsTemplatesEditSourceModel::canMoveTo(const QByteArray& keyLink, bool isCategory, const QModelIndex& parent) const
{
    return TemplatesDragDrop::canMove(this, keyLink, isCategory, parent, "DepartmentKey", false);
}
