// One page of the template editor: a tree of template categories and
// templates (public, organisation types or departments) with a search row and
// the property pane of the selected item. The three trees differ only in the
// variant operations that init() chooses once.
#pragma once

#include "Rights.h"

#include <kel.h>

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QModelIndex>
#include <QPair>
#include <QSet>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <functional>

class COrvCliMod;
class CPopMessageBox;
class QAbstractButton;
class QAction;
class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLineEdit;
class QMenu;
class QSplitter;
class QStackedWidget;
class QTabWidget;
class QToolButton;
class QTreeView;
class QTreeWidget;
class QVBoxLayout;
class TemplateEditor;
class TemplatesEditSourceModel;
class TemplatesProxyModel;
struct TEventNciParse;
class HtmlParser;

class Ui_TemplateTab {
public:
    QSplitter* splitter = nullptr;
    QWidget* layoutWidget = nullptr;
    QToolButton* upSearchButton = nullptr;
    QToolButton* downSearchButton = nullptr;
    QLineEdit* searchEdit = nullptr;
    QTreeView* templatesTree = nullptr;
    QTabWidget* propertiesTabWidget = nullptr;
    QWidget* propertiesTab = nullptr;
    QStackedWidget* passportStack = nullptr;
    QWidget* emptyPage = nullptr;
    QWidget* categoryPage = nullptr;
    QTreeWidget* categoryPropsTree = nullptr;
    QWidget* templatesPage = nullptr;
    QTreeWidget* templatePropsTree = nullptr;

    void setupUi(QWidget* tab);
};

class TemplateTab : public QWidget {
    Q_OBJECT
public:
    enum TemplateTypes : int { Public = 0, Orgs = 1, Deps = 2 };

    explicit TemplateTab(QWidget* parent = nullptr);
    ~TemplateTab() override;

    // Borrowed tables of the module.
    void setTablesTable(CModelTable* table);
    void setFieldsTable(CModelTable* table);
    void setOrgTypesTable(CModelTable* table);
    void setDepartmentsTable(CModelTable* table);
    void setCatsParameterTable(CModelTable* table);
    void setParametersTable(CModelTable* table);
    // Copies of the module's template tables, rows included.
    void setCatsTemplateTable(CModelTable* table);
    void setTemplatesTable(CModelTable* table);

    void init(COrvCliMod* module, TemplateTab::TemplateTypes type, Rights::AdminRights rights);
    bool isInit() const { return sourceModel_ != nullptr; }

    void updateParameters(MDRData* row);
    void reloadParameters();

    // Generic gates of the toolbar and the context menu.
    bool isRootCreatable() const;
    bool isFolderCreatable() const;
    bool isTemplateCreatable() const;
    bool isItemDeletable() const;

    // Pending edits and saving.
    bool isExistUnsaved() const;
    // False when the edits were not saved (invalid, refused or failed); they stay.
    bool applyChanges();
    void cancelChanges();

    void selectFirst();
    int MessageData(TEventNciParse* n);

    // Where a row that the server announces as inserted belongs in this tree;
    // row -1: not in this tree.
    void whereInsertRecord(int& row, QModelIndex& parent, TEventNciParse* n);

    // ---- small tools
    // The record of the tree's current index, or null.
    MDRData* currentRecord() const;
    bool isContains(const CModelTable* table, const MDRData* row) const;
    MDRData* recordByKeyLink(const CModelTable* table, const char* key) const;
    // Copies the notification's written fields into row and posts it when the
    // row belongs to the table; the posted row or null.
    MDRData* changeRecord(CModelTable* table, MDRData* row, TEventNciParse* n);
    // The display name of a server field from "Tables" and "Fields"; empty
    // when either table or the field is missing.
    QString fieldLocalName(const QString& table, const QString& field) const;

    // ---- for the module and tests
    Ui_TemplateTab* form() const { return ui; }
    TemplateTypes type() const { return type_; }
    Rights::AdminRights rights() const { return rights_; }
    TemplatesEditSourceModel* sourceModel() const { return sourceModel_; }
    TemplatesProxyModel* proxyModel() const { return proxy_; }
    QMenu* contextMenu() const { return menu_; }
    QAction* folderAction() const { return rootFolderAction_; }
    QAction* subfolderAction() const { return folderAction_; }
    QAction* templateAction() const { return templateAction_; }
    QAction* copyAction() const { return copyAction_; }
    QAction* pasteAction() const { return pasteAction_; }
    CModelTable* catsTemplateTable() { return &catsTemplate; }
    CModelTable* templatesTable() { return &templates; }
    CModelTable* catsTemplateEditTable() { return &catsTemplateEdit; }
    CModelTable* templatesEditTable() { return &templatesEdit; }
    CModelTable* catsTemplateMoveTable() { return &catsTemplateMove; }
    CModelTable* templatesMoveTable() { return &templatesMove; }
    // The variant predicates of this tree (false before init).
    bool canEditPassport() const;
    bool isCanCopy() const;
    bool isCanPaste() const;

    // ---- pending edits (the rows a pane writes into), saving and the error box
    bool sendChangesToServer();
    void updateEditStatus() const;
    MDRData* editedCategory();
    MDRData* editedTemplate();
    bool inspectEditCategories();
    bool inspectEditTemplates();
    // True when a pending text holds characters the session's code page cannot hold (reported).
    bool inspectUnsavable();
    void clearEditTables();
    bool deleteEditRecord(CModelTable* table, TEventNciParse* n);
    void showError(const QString& text);
    void writeLogUnsaved(const QString& func, const QString& text);
    CPopMessageBox* messageBox() const;

    // ---- structure changes
    void deleteFolder(MDRData* category, CModelTable& cats, CModelTable& tmpls);
    void deleteTemplate(MDRData* tmpl, CModelTable& tmpls);
    void pasteTemplate(MDRData* source);
    void moveCategory(MDRData* category, MDRData* target);
    void moveTemplate(MDRData* tmpl, MDRData* target);

    // ---- selection and search
    void setFocusOn(MDRData* row);
    QModelIndexList matcheIndexes(const QString& text) const;

    // ---- property panes
    void raiseUpPassport(MDRData* row);
    void reloadCategoryPassport(MDRData* row);
    void reloadTemplatePassport(MDRData* row);
    void clearCategoryPassport();
    void clearTemplatePassport();
    void updateTemplateCommand();
    void updateTemplateHtml();
    QWidget* centerCheckBox(QCheckBox* box);
    QStringList parameterFilter() const;
    QLineEdit* categoryNameEditor() const;
    QLineEdit* templateNameEditor() const;
    QCheckBox* templateOpenEditor() const;
    QCheckBox* templateCloseEditor() const;
    QCheckBox* templateTimeEditor() const;
    QComboBox* templateFirstMarkEditor() const;
    QComboBox* templateSecondMarkEditor() const;
    QLineEdit* templateCommandEditor() const;
    TemplateEditor* templateHtmlEditor() const;

public slots:
    void createRootFolder();
    void createFolder();
    void createTemplate();
    void deleteSelected();
    void copyItem();
    void pasteItem();

signals:
    void dataEdited();
    void editDataReseted();
    void itemChanged();
    void writeLog(QString func, QString text);
    void hideMe();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void answerDelete(QAbstractButton* button);
    void closeMsgBox(QAbstractButton* button);
    void reloadFor(const QModelIndex& current, const QModelIndex& previous);
    void moveItem(const QString& keyLink, const QModelIndex& indexSource);
    void contextMenuRequest(const QPoint& pos);
    void search(const QString& text);
    void searchUp();
    void searchDown();
    void searchNext();
    void categoryNameChanged();
    void templateNameChanged();
    void templateOpenChanged();
    void templateCloseChanged();
    void templateTimeChanged();
    void templateFirstMarkChanged();
    void templateSecondMarkChanged();
    void templateCommandChanged();
    void templateHtmlChanged();

private:
    // ---- variants, by tree
    void applyTemplateFilter_Deps();
    void applyTemplateFilter_Orgs();
    void whereInsertRecord_Public(int& row, QModelIndex& parent, TEventNciParse* n);
    void whereInsertRecord_Orgs(int& row, QModelIndex& parent, TEventNciParse* n);
    void whereInsertRecord_Deps(int& row, QModelIndex& parent, TEventNciParse* n);
    bool isRootCreatable_Public() const;
    bool isRootCreatable_Orgs() const;
    bool isRootCreatable_Deps() const;
    bool isFolderCreatable_Public() const;
    bool isFolderCreatable_Orgs() const;
    bool isFolderCreatable_Deps() const;
    bool isTemplateCreatable_Public() const;
    bool isTemplateCreatable_Orgs() const;
    bool isTemplateCreatable_Deps() const;
    void newFolder_Public(QModelIndex index, MDRData* row);
    void newFolder_Orgs(QModelIndex index, MDRData* row);
    void newFolder_Deps(QModelIndex index, MDRData* row);
    void newTemplate_Public(QModelIndex index, MDRData* row);
    void newTemplate_Orgs(QModelIndex index, MDRData* row);
    void newTemplate_Deps(QModelIndex index, MDRData* row);
    bool isItemDeletable_Public() const;
    bool isItemDeletable_Orgs() const;
    bool isItemDeletable_Deps() const;
    bool canEditPassport_Public() const;
    bool canEditPassport_Orgs() const;
    bool canEditPassport_Deps() const;
    bool isCanCopy_Public() const;
    bool isCanCopy_Orgs() const;
    bool isCanCopy_Deps() const;
    bool isCanPaste_Public() const;
    bool isCanPaste_Orgs() const;
    bool isCanPaste_Deps() const;

    // ---- shared by the variants
    // The tree's current index mapped to the source model.
    QModelIndex currentSourceIndex() const;
    bool isServerCategory(const MDRData* row) const;
    bool isServerTemplate(const MDRData* row) const;
    bool isCurrentServerItem() const;
    bool pasteCondition() const;
    // The server category that a new template or sub-category goes into: the
    // row itself or the record of the index's parent (index becomes that parent).
    MDRData* parentCategory(QModelIndex& index, MDRData* row) const;
    void newTemplateIn(QModelIndex index, MDRData* row, const char* function);
    // A new sub-category of a group tree: the group row gives the group key,
    // a server category (the row or the index's parent) the parent key.
    void newFolderInGroup(QModelIndex index, MDRData* row, const CModelTable* groups, bool departments,
                          const char* function, const char* failure);
    // The notification's row copied into a standalone row of the table's fields.
    bool readAnnounced(TEventNciParse* n, const MDFldDesc* fields, int count, MDArray** holder, MDRData** row);
    // groupField null: the public tree.
    void whereInsertVariant(int& row, QModelIndex& parent, TEventNciParse* n, const char* groupField,
                            const char* otherGroupField);
    void whereInsertCategory(int& row, QModelIndex& parent, const MDRData* cat, const MDArray* a,
                             const char* groupField, const char* otherGroupField);
    void whereInsertTemplate(int& row, QModelIndex& parent, const MDRData* tmpl, const MDArray* a);
    QString userParam(const QString& key) const;
    void copyServerTable(CModelTable* own, const CModelTable* source);

    // ---- creation with the keys a variant found, the panes
    void insertNewFolder(const QModelIndex& parent, const QByteArray& parentKey, const QByteArray& orgTypeKey,
                         const QByteArray& departmentKey);
    void insertNewTemplate(const QModelIndex& parent, MDRData* category);
    void createPassport();
    void raiseUpPassport(const QModelIndex& index);

    // ---- helpers of the edits, notifications and panes
    QByteArray encodeText(const QString& text) const;
    QString decodeText(const QByteArray& text) const;
    void focusName(QLineEdit* editor);
    MDRData* createFolderRecord(const QModelIndex& parent, const QByteArray& parentKey, const QByteArray& orgTypeKey,
                                const QByteArray& departmentKey, const QString& name);
    MDRData* createTemplateRecord(const QModelIndex& parent, const QByteArray& categoryKey, const QByteArray& name,
                                  const QByteArray& html);
    bool isInsideCategory(const MDRData* row, const QByteArray& categoryKey) const;
    bool sendMove(CModelTable& moves, MDRData* insertHalf, const QByteArray& key);
    QPair<int, int> deleteCounts(const QByteArray& categoryKey);
    void askDelete();
    void showDeleteQuestion(const QString& question);
    bool isUnsentRow(const MDRData* row) const;
    int unsentCount(const CModelTable& table) const;
    bool inspectName(const MDRData* row, const QString& emptyText, const QString& longText, const CModelTable& server);
    void removeRow(CModelTable& table, MDRData* row);
    void forgetRow(const MDRData* row);
    MDRData* editedRow(CModelTable& edit, const CModelTable& server, const char* const* fields, int count);
    void followCurrent();
    bool isOwnMessage(const TEventNciParse* n) const;
    // The update copy of a server item that is not sent yet: the user's edit in progress.
    MDRData* pendingCopy(const CModelTable& edit, const QByteArray& key) const;
    bool dropSavedRows(CModelTable& edit, const QByteArray& key);
    // Takes into own the announced fields that the user has not changed; the names taken.
    // *clash: the message also changed a field the user changed (base: the item before it).
    QStringList mergeAnnounced(CModelTable& edit, MDRData* own, TEventNciParse* n, const MDRData* base, bool* clash);
    void refreshTaken(MDRData* own, const QStringList& taken, bool cats);
    // The texts the user changed in a pending row: plain, and the template's body markup.
    void pendingTexts(const MDRData* row, bool cats, QString* plain, QString* html) const;
    QString changedNotice(const MDRData* row, bool cats, bool clash) const;
    void showNotice(const QString& text);
    void queueSettle();
    void settleLost();
    void applyInsert(TEventNciParse* n, bool cats, bool select);
    void applyUpdate(TEventNciParse* n, bool cats);
    void applyDelete(TEventNciParse* n, bool cats);
    void relocate(MDRData* row, TEventNciParse* n, bool cats);
    bool changesPlace(const MDRData* row, TEventNciParse* n, bool cats) const;
    bool dropMoveHalf(CModelTable& moves, const QByteArray& key);
    void dropPendingUnder(const QByteArray& categoryKey, int depth);
    void goToHit(const QModelIndex& hit);
    void createCategoryPassport();
    void createTemplatePassport();
    bool writeEdited(CModelTable& table, MDRData* row, const char* field, const QByteArray& bytes);
    // Notes the characters of a text written into field that the code page cannot hold.
    void noteUnsavable(const MDRData* row, const char* field, const QString& text);
    void changeTemplateProperty(const char* function, const std::function<void(HtmlParser&)>& change,
                                bool keepEmpty = false, bool skipEmptyHtml = false);
    void flagChanged(const char* function, const char* property, QCheckBox* box);

    Ui_TemplateTab* ui = nullptr;
    Rights::AdminRights rights_ = Rights::ViewOnly;
    TemplateTypes type_ = Public;
    COrvCliMod* module_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* rootFolderAction_ = nullptr;
    QAction* folderAction_ = nullptr;
    QAction* templateAction_ = nullptr;
    QAction* copyAction_ = nullptr;
    QAction* pasteAction_ = nullptr;
    QPointer<CPopMessageBox> msgBox_;
    TemplatesEditSourceModel* sourceModel_ = nullptr;
    TemplatesProxyModel* proxy_ = nullptr;

    CModelTable* Tables = nullptr;
    CModelTable* Fields = nullptr;
    CModelTable* OrgTypes = nullptr;
    CModelTable* Departments = nullptr;
    CModelTable* TemplateParamCategories = nullptr;
    CModelTable* TemplateParams = nullptr;

    CModelTable catsTemplate;
    CModelTable templates;
    CModelTable catsTemplateEdit;
    CModelTable templatesEdit;
    CModelTable catsTemplateMove;
    CModelTable templatesMove;

    void (TemplateTab::*applyTemplateFilter_)() = nullptr;
    void (TemplateTab::*whereInsertRecord_)(int&, QModelIndex&, TEventNciParse*) = nullptr;
    bool (TemplateTab::*isRootCreatable_)() const = nullptr;
    bool (TemplateTab::*isFolderCreatable_)() const = nullptr;
    bool (TemplateTab::*isTemplateCreatable_)() const = nullptr;
    void (TemplateTab::*newFolder_)(QModelIndex, MDRData*) = nullptr;
    void (TemplateTab::*newTemplate_)(QModelIndex, MDRData*) = nullptr;
    bool (TemplateTab::*isItemDeletable_)() const = nullptr;
    bool (TemplateTab::*canEditPassport_)() const = nullptr;
    bool (TemplateTab::*isCanCopy_)() const = nullptr;
    bool (TemplateTab::*isCanPaste_)() const = nullptr;

    // Rows of an applied block that wait for their notifications.
    QSet<const MDRData*> sentRows_;
    // By pending row and field ("nameLoc", "html", "command"): the characters
    // of the text written there that the session's code page cannot hold.
    QHash<const MDRData*, QMap<QByteArray, QString>> unsavable_;
    // The row the pane shows (compared, never read).
    const MDRData* shownRow_ = nullptr;
    bool shownGone_ = false;  // the row the pane showed was removed
    // Pending edits whose item another workstation deleted: kept until the
    // messages of that block are through, then put on the clipboard.
    struct Lost {
        bool cats = false;
        bool wasCurrent = false;
        QString notice, plain, html;
        QByteArray category;  // new items under this category were dropped
        QString movedNotice;  // what to say when the category only moved
    };
    QHash<QByteArray, Lost> orphans_;
    QVector<Lost> lost_;
    QVector<Lost> lostUnder_;
    bool settleQueued_ = false;
    // The item a deletion question is about, and how many categories and
    // templates the question named.
    QByteArray deleteKey_;
    bool deleteCategory_ = false;
    QPair<int, int> deleteCount_;
};
