// Chooser of record templates: the public categories, those of one
// organisation type and those of one department, as a tree of categories
// with their templates, filtered by template properties.
#pragma once

#include <kel.h>

#include <QString>
#include <QStringList>
#include <QWidget>

class QTextCodec;
class QTreeWidget;
class QTreeWidgetItem;

class TemplatesWidget : public QWidget {
    Q_OBJECT
public:
    explicit TemplatesWidget(QWidget* parent = nullptr);
    ~TemplatesWidget() override;

    void setTextCodec(QTextCodec* codec) { codec_ = codec; }
    // With required true only templates that carry at least one of the
    // properties are offered; with false only templates that carry none of them.
    void setTemplateProps(const QStringList& props, bool required);
    // The tables are the caller's and are read again at every reload: their
    // arrays may be replaced between reloads.
    void setCatsTemplateTable(CModelTable* table) { cats_ = table; }
    void setTemplatesTable(CModelTable* table) { templates_ = table; }
    void setDepartmentsTable(CModelTable* table) { departments_ = table; }
    void setOrgTypesTable(CModelTable* table) { orgTypes_ = table; }
    // Categories of this department and of this organisation type are offered
    // beside the public ones; an empty key offers none of that kind.
    void setRootDepKeyLink(const QString& key) { rootDep_ = key; }
    void setRootOrgKeyLink(const QString& key) { rootOrg_ = key; }

    // Rebuilds the tree from the tables; the chosen template stays chosen while
    // it is still offered. selectionChanged() is emitted only when the choice changed.
    void reloadTemplates();
    // Chooses the first template in tree order and always emits selectionChanged().
    void selectFirstTemplate();
    // Chooses the template of that key; false when it is not offered.
    bool selectTemplate(const QString& keyLink);
    void clearSelection();

    // The key of the chosen template, empty when none.
    QString currentTemplateKey() const { return currentKey_; }
    // The chosen template's row, found by its key now; null when none. Valid
    // until the templates table is reloaded: do not keep it.
    MDRData* currentTemplate() const;
    // Keys of the offered templates, in tree order.
    QStringList templateKeys() const;

    QTreeWidget* tree() const { return tree_; }

signals:
    void selectionChanged();

private:
    void takeCurrent(QTreeWidgetItem* item);
    bool isOffered(const MDRData* row, const MDRField* html) const;
    QString text(const MDArray* array, const MDRData* row, const char* field) const;
    QString nameOf(CModelTable* table, const QString& key) const;

    QTextCodec* codec_ = nullptr;
    QStringList props_;
    bool required_ = true;
    CModelTable* cats_ = nullptr;
    CModelTable* templates_ = nullptr;
    CModelTable* departments_ = nullptr;
    CModelTable* orgTypes_ = nullptr;
    QString rootDep_;
    QString rootOrg_;
    QString currentKey_;
    bool quiet_ = false;  // programmatic changes report once, themselves
    QTreeWidget* tree_ = nullptr;
};
