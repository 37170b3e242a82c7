// The property panes of a template tab: the rows and editors of the category
// tree and of the template tree. The panes hold no data of their own; the tab
// loads them from a row and writes every change into its pending row.
#pragma once

#include <kel.h>

#include <QObject>
#include <QString>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QTextCodec;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TemplateEditor;

namespace TemplatePassport {

// Two columns "Наименование" / "Значение"; the first one wide enough for longestLabel.
void setupTree(QTreeWidget* tree, const QString& longestLabel);
// A row of the tree (or of parent) with its label and height.
QTreeWidgetItem* addRow(QTreeWidget* tree, const QString& label, int height, QTreeWidgetItem* parent = nullptr);
// The editor of column 1; a check box sits in a centring container.
void setEditor(QTreeWidget* tree, QTreeWidgetItem* row, QWidget* editor);
QWidget* centerCheckBox(QTreeWidget* tree, QCheckBox* box);
// The editor of column 1 of a row; for a container, its check box.
QWidget* editorOf(QTreeWidget* tree, QTreeWidgetItem* row);
QLineEdit* lineEdit(QTreeWidget* tree, int maxLength);
QComboBox* markerCombo(QTreeWidget* tree);
// Selects the entry whose path is given; false (and "нет") when none has it.
bool selectMarker(QComboBox* combo, const QString& path);

}  // namespace TemplatePassport
