/*
 * Builds and reads a two-column property tree, with a label in column 0 and an editor widget in
 * column 1. setupTree comes first because it creates the columns; addRow then makes the rows, and
 * setEditor places a widget from lineEdit, markerCombo or centerCheckBox in one of them. editorOf
 * goes the other way and looks through the container that centerCheckBox makes. Nothing is stored
 * here: the widgets live in the tree that is passed in.
 */
#include "TemplatePassport.h"

#include <OrvCliMod.h>
#include <logbook/Markers.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QTreeWidget>

namespace TemplatePassport {

namespace {

// Free functions have no tr of their own; this context makes them share the translations of the
// class TemplateTab.
QString tr(const char* text) { return QCoreApplication::translate("TemplateTab", text); }

}  // namespace

void setupTree(QTreeWidget* tree, const QString& longestLabel)
{
    tree->setColumnCount(2);
    tree->setHeaderLabels({tr("Наименование"), tr("Значение")});
    tree->setUniformRowHeights(false);
    tree->setSortingEnabled(false);
    // The editors fill the width; a sideways scroll would only hide the labels.
    tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QHeaderView* header = tree->header();
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    const QFontMetrics fm(tree->font());
    // Room for the label plus six letters W. As the minimum section size it holds for both
    // columns.
    const int w = fm.horizontalAdvance(longestLabel) + 6 * fm.horizontalAdvance(QLatin1Char('W'));
    header->setMinimumSectionSize(w);
    // The call without a section sets every column, so it has to precede the two per-column modes
    // below.
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setStretchLastSection(false);
    header->resizeSection(0, w);
    header->setSectionResizeMode(0, QHeaderView::Interactive);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setDefaultAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
}

QTreeWidgetItem* addRow(QTreeWidget* tree, const QString& label, int height, QTreeWidgetItem* parent)
{
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    item->setText(0, label);
    // Only the height counts here: column 0 is Interactive and takes no width from its contents.
    item->setSizeHint(0, QSize(0, height));
    // Without the selectable and editable flags the row itself reacts to nothing; input goes to
    // the widget in column 1.
    item->setFlags(Qt::ItemIsEnabled);
    return item;
}

// The tree takes ownership of the editor.
void setEditor(QTreeWidget* tree, QTreeWidgetItem* row, QWidget* editor) { tree->setItemWidget(row, 1, editor); }

QWidget* centerCheckBox(QTreeWidget* tree, QCheckBox* box)
{
    auto* container = new QWidget(tree);
    auto* layout = new QHBoxLayout(container);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    box->setParent(container);
    layout->addWidget(box);
    layout->addStretch(1);
    return container;
}

QWidget* editorOf(QTreeWidget* tree, QTreeWidgetItem* row)
{
    QWidget* w = row ? tree->itemWidget(row, 1) : nullptr;
    // Line edits and combo boxes are returned as they are. Any other widget is searched for a
    // check box directly inside it, and is returned itself if it has none.
    if (w && !qobject_cast<QLineEdit*>(w) && !qobject_cast<QComboBox*>(w))
        if (auto* box = w->findChild<QCheckBox*>(QString(), Qt::FindDirectChildrenOnly))
            return box;
    return w;
}

QLineEdit* lineEdit(QTreeWidget* tree, int maxLength)
{
    auto* edit = new QLineEdit(tree);
    edit->setFrame(false);
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
    return edit;
}

QComboBox* markerCombo(QTreeWidget* tree)
{
    auto* combo = new QComboBox(tree);
    combo->addItem(tr("нет"));
    // Entry 0 is "нет" and carries no data; markers start at 1 with their path as user data, which
    // selectMarker searches.
    for (const Markers::Marker& m : Markers::all())
        combo->addItem(QIcon(Markers::path(m)), tr(m.name), Markers::path(m));
    return combo;
}

bool selectMarker(QComboBox* combo, const QString& path)
{
    const int i = path.isEmpty() ? -1 : combo->findData(path, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // Not found (-1) and entry 0 both end at "нет" and return false; a hit at 3 selects entry 3
    // and returns true.
    combo->setCurrentIndex(i < 1 ? 0 : i);
    return i >= 1;
}

}  // namespace TemplatePassport
