// The tree as Qt's views ask for it.
#include "TemplatesEditSourceModel.h"

#include <OrvCliMod.h>

#include <QPixmap>
#include <QTextCodec>

// The record pointer travels inside the index as its internal pointer, and recordByIndex reads it
// back from there. A row past the end makes at() return nullptr, which ends as an invalid index.
QModelIndex TemplatesEditSourceModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!isReady() || row < 0 || column < 0)
        return QModelIndex();
    // The lists are brought up to date first, since childrenOf and at() read only the index and
    // never the tables.
    sync();
    const Children* c = parent.isValid() ? childrenOf(recordByIndex(parent)) : &root_;
    MDRData* r = c ? c->at(row) : nullptr;
    return r ? createIndex(row, column, r) : QModelIndex();
}

QModelIndex TemplatesEditSourceModel::parent(const QModelIndex& child) const
{
    const MDRData* row = recordByIndex(child);
    if (!row || !isReady())
        return QModelIndex();
    sync();
    const auto it = places_.constFind(row);
    // List 0 is the root level and a negative list means the row has no place in the tree. Neither
    // has a parent item.
    if (it == places_.constEnd() || it->list <= 0)
        return QModelIndex();
    // A place stores the parent's key, not its position. The owner is looked up by that key, and
    // its own place then tells in which list its row number has to be found.
    MDRData* owner = ownerOf(it->list, it->parentKey);
    const auto o = owner ? places_.constFind(owner) : places_.constEnd();
    if (o == places_.constEnd() || o->list < 0)
        return QModelIndex();
    const Children* list = listOf(o.value());
    const int pos = list ? list->indexOf(owner) : -1;
    return pos < 0 ? QModelIndex() : createIndex(pos, 0, owner);
}

int TemplatesEditSourceModel::rowCount(const QModelIndex& parent) const
{
    // By Qt's convention only column 0 of an item has children.
    if (!isReady() || parent.column() > 0)
        return 0;
    sync();
    if (!parent.isValid())
        return root_.size();
    const Children* c = childrenOf(recordByIndex(parent));
    return c ? c->size() : 0;
}

int TemplatesEditSourceModel::columnCount(const QModelIndex&) const { return 1; }

// Views ask for the decoration of an item again and again, so each file is loaded and scaled once
// and then served from icons_.
QIcon TemplatesEditSourceModel::scaledIcon(const QString& file) const
{
    auto it = icons_.constFind(file);
    if (it != icons_.constEnd())
        return it.value();
    const QPixmap pixmap = COrvCliMod::icon(file).pixmap(QSize(64, 64));
    // A null pixmap is passed on unscaled, because scaling one makes Qt print a warning. The
    // resulting empty icon is cached too, so a failed load is not tried again.
    const QIcon icon(pixmap.isNull() ? pixmap
                                     : pixmap.scaled(20, 20, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    icons_.insert(file, icon);
    return icon;
}

QVariant TemplatesEditSourceModel::data(const QModelIndex& index, int role) const
{
    const MDRData* row = recordByIndex(index);
    if (!row || !isReady())
        return QVariant();
    const Kind kind = kindOf(row);
    if (kind == NoKind)
        return QVariant();
    // NULL and empty differ here: a NULL or absent field gives an invalid QVariant, an empty one a
    // valid empty string.
    auto decoded = [this, row](const char* field) -> QVariant {
        const QByteArray bytes = text(row, field);
        if (bytes.isNull())
            return QVariant();
        return codec_->toUnicode(bytes);
    };
    switch (role) {
    case Qt::DisplayRole:
        return decoded(kind == GroupRow ? "name_" : "nameLoc");
    case Qt::DecorationRole:
        switch (kind) {
        case GroupRow:
        case ServerCategory:
            return scaledIcon(QStringLiteral("folder.png"));
        case ServerTemplate:
            return scaledIcon(QStringLiteral("template.png"));
        // Both pending kinds land here, as NoKind has already returned above.
        default:
            return scaledIcon(QStringLiteral("edited.png"));
        }
    case Qt::ToolTipRole:
        return toolTipIsKey() ? decoded("KeyLink") : QVariant();
    case Qt::UserRole:
        return decoded("KeyLink");
    default:
        return QVariant();
    }
}

Qt::ItemFlags TemplatesEditSourceModel::flags(const QModelIndex& index) const
{
    // The invisible root is no item: it has no flags but the drop it takes.
    if (!index.isValid())
        return editable_ ? rootFlags() : Qt::NoItemFlags;
    if (!editable_)
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    return editableFlags(kindOf(recordByIndex(index)));
}

Qt::ItemFlags TemplatesEditSourceModel::groupTreeFlags(Kind kind)
{
    const Qt::ItemFlags base = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    switch (kind) {
    case GroupRow:
        return base | Qt::ItemIsDropEnabled;
    case ServerCategory:
        return base | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    case ServerTemplate:
        // Qt::ItemNeverHasChildren lets a view skip the search for children below a template.
        return base | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled | Qt::ItemNeverHasChildren;
    // Pending rows can be selected but neither dragged nor dropped on.
    default:
        return base;
    }
}
