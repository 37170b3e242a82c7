// The tree's selection at start.
#include "TemplateTab.h"

#include "TemplatesProxyModel.h"

#include <QItemSelectionModel>
#include <QTreeView>

void TemplateTab::selectFirst()
{
    if (!proxy_)
        return;
    // The first item the tree shows, after the root filter and the order.
    const QModelIndex first = proxy_->index(0, 0);
    QTreeView* tree = ui->templatesTree;
    if (first.isValid()) {
        tree->selectionModel()->clearSelection();
        tree->setCurrentIndex(first);
        return;
    }
    raiseUpPassport(QModelIndex());
    emit itemChanged();
}
