// Drag and drop in the organisation-type tree: a category onto an organisation
// type or a category, a template onto a category.
#include "OrgsTemplatesEditSourceModel.h"

#include "TemplatesDragDrop.h"

#include <QStringList>

QStringList OrgsTemplatesEditSourceModel::mimeTypes() const { return TemplatesDragDrop::mimeTypes(); }

QMimeData* OrgsTemplatesEditSourceModel::mimeData(const QModelIndexList& indexes) const
{
    return TemplatesDragDrop::mimeData(this, indexes);
}

// Row and column are ignored. Only the parent counts, so a drop between two items is treated as a
// drop into their common parent.
bool OrgsTemplatesEditSourceModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                                                   const QModelIndex& parent) const
{
    return TemplatesDragDrop::canDrop(this, data, action, parent, "OrgTypeKey", false);
}

// Takes the same key field and flag as canDropMimeData; change them together, or the view would
// offer drops judged by other rules.
bool OrgsTemplatesEditSourceModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                                                const QModelIndex& parent)
{
    return TemplatesDragDrop::drop(this, data, action, parent, "OrgTypeKey", false);
}

// Only moving is offered, so a drag never asks for a copy.
Qt::DropActions OrgsTemplatesEditSourceModel::supportedDropActions() const { return Qt::MoveAction; }

// Asks about a move by record key, without needing any drag data.
bool OrgsTemplatesEditSourceModel::canMoveTo(const QByteArray& keyLink, bool isCategory, const QModelIndex& parent) const
{
    return TemplatesDragDrop::canMove(this, keyLink, isCategory, parent, "OrgTypeKey", false);
}
