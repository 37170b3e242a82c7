// Picker of the organisation structure: organisations, their departments and
// the departments' workers, from the reference tables.
#pragma once

#include "PopTemplate.h"

#include <kel.h>

#include <QMetaType>
#include <QString>
#include <QWidget>

#include <memory>

class COrvCliMod;
class CLiteModel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
struct TEventNciParse;

namespace OrgStruct {

enum ItemType { Organization = 2, Department = 4, Worker = 8 };

struct SelectedItem {
    int type = 0;
    QString organizationKey;
    QString departmentKey;
    QString workerKey;
    QString name;
    // A worker's name parts and electrical safety group (0 when none).
    QString lastName;
    QString firstName;
    QString patronymicName;
    int group = 0;
};

}  // namespace OrgStruct

Q_DECLARE_METATYPE(OrgStruct::SelectedItem)

class OrgStructWidget : public QWidget {
    Q_OBJECT
public:
    explicit OrgStructWidget(QWidget* parent = nullptr);
    ~OrgStructWidget() override;

    // Loads the reference tables through the module's session.
    void init(COrvCliMod* module);
    // Which item types may be picked: a mask of OrgStruct::ItemType.
    void setSelectionType(int types);
    int selectionType() const { return selectionType_; }
    void setSingleSelection(bool single);
    // Shows only the workers of one department.
    void setRootDepartment(const QString& departmentKey);
    void resetRoot();
    // Reference table changes rebuild the tree.
    int MessageData(TEventNciParse* note);

    QTreeWidget* tree() const { return tree_; }
    bool canPick(const QTreeWidgetItem* item) const;
    OrgStruct::SelectedItem itemOf(const QTreeWidgetItem* item) const;
    // Picks the item of that key (organisation, department or worker), for tests and callers.
    bool pickKey(const QString& key);
    // Makes the item of that type and key current without picking it; false when it is not shown.
    bool setCurrectItem(int type, const QString& key);
    // The current item (type 0 when none).
    OrgStruct::SelectedItem selectedItem() const;

public slots:
    void rebuild();
    void pickCurrent();

signals:
    void itemSelected(const OrgStruct::SelectedItem& item);
    void pickableChanged(bool pickable);

private:
    void applyFilter(const QString& text);

    COrvCliMod* module_ = nullptr;
    std::unique_ptr<CLiteModel> tables_;
    QLineEdit* filter_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    int selectionType_ = OrgStruct::Department;
    QString rootDepartment_;
    bool dirty_ = false;
};

class OrgStructDialog : public CPopTemplate {
    Q_OBJECT
public:
    OrgStructDialog(QWidget* parent, int flags = -1);
    OrgStructWidget* widget() const { return widget_; }

signals:
    void itemSelected(const OrgStruct::SelectedItem& item);

protected:
    void showEvent(QShowEvent* event) override;

private:
    OrgStructWidget* widget_ = nullptr;
    QPushButton* okButton_ = nullptr;
};
