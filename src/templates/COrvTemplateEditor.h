// The template editor module: the public, organisation-type and department
// trees of record templates, each in a TemplateTab, with the toolbar, the
// rights badge and the routing of change notifications.
#pragma once

#include "Rights.h"

#include <OrvCliMod.h>

#include <QString>

class CLiteModel;
class QAbstractButton;
class QAction;
class QLabel;
class QSplitter;
class QTabWidget;
class QToolBar;
class QToolButton;
class QVBoxLayout;
class QWidget;
class TemplateTab;
struct TEventNciParse;

// The widgets of the window as plain pointers, null until setupUi has run. Qt's parent chain owns
// the widgets, so deleting this object frees none of them.
class Ui_COrvTemplateEditor {
public:
    QWidget* centralwidget = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QSplitter* splitter_3 = nullptr;
    QTabWidget* templatesTabWidget = nullptr;
    TemplateTab* publicTemplates = nullptr;
    TemplateTab* orgsTemplates = nullptr;
    TemplateTab* depsTemplates = nullptr;

    void setupUi(QMainWindow* window);
};

// Lives in two stages: the constructor gives a window with empty tabs, and ModuleStart loads the
// tables, builds the toolbar and initialises the tabs. Code that runs between the two must expect
// null toolbar pointers and null reference tables.
class COrvTemplateEditor : public COrvCliMod {
    Q_OBJECT
public:
    explicit COrvTemplateEditor(COrvCliApp* app);
    ~COrvTemplateEditor() override;

    // Returns false when a required table is missing. The toolbar is then not built and started_
    // stays false.
    bool ModuleStart() override;
    void ModuleStop() override;
    int MessageOn() override;
    // Returns 0 before the start, for a damaged row and for a parameter change that does not fit
    // the table. Returns 1 otherwise, also for messages of other types.
    int MessageData(KELCliParam* message) override;
    bool SetParamCommand(const QString& command) override;
    bool SetParamProfile(const QString& profile) override;
    QString GetParamProfile() override;
    void SetParamState(const QString& state) override;
    QString GetParamState() override;
    void AppIdleEvent() override;
    void ModSesReconnect() override;
    void ModDataEditPost() override;
    void ModDataEditCancel() override;

    void setModuleName(const QString& name);
    void writeLog(const QString& function, const QString& text);
    void showError(const QString& text);

    // Recomputes the edit flag, tabs, actions and buttons from the current tab. Does nothing
    // before the toolbar exists.
    void updateControls();
    void updateStatusView();

    Ui_COrvTemplateEditor* form() const { return ui; }
    Rights::AdminRights rights() const { return rights_; }
    bool isStarted() const { return started_; }
    // This getter and those for the buttons and actions return null until createToolBar has run.
    QLabel* rightsBadge() const { return statusLabel_; }
    QToolButton* createButton() const { return createButton_; }
    QToolButton* deleteButton() const { return deleteButton_; }
    QToolButton* saveButton() const { return saveButton_; }
    QToolButton* cancelButton() const { return cancelButton_; }
    QAction* categoryAction() const { return categoryAction_; }
    QAction* subcategoryAction() const { return subcategoryAction_; }
    QAction* templateAction() const { return templateAction_; }
    // Both parameter tables belong to referenceModel_, so callers must not delete them.
    CModelTable* templateParamCategories() const { return TemplateParamCategories; }
    CModelTable* templateParams() const { return TemplateParams; }
    // The rows are cleared during a successful start, so afterwards these tables no longer show
    // the templates.
    const CModelTable& categories() const { return categories_; }
    const CModelTable& templates() const { return templates_; }
    TemplateTab* currentTab() const;

private slots:
    void closeMsgBox(QAbstractButton* clickedButton);

private:
    void createToolBar();
    void createConnections();
    void uploadKelTables();
    void uploadSqlTables();
    // Empty when the required tables are there. Otherwise one line for each problem, joined with
    // HTML breaks.
    QString errorUpload() const;
    MDRData* changeRecord(CModelTable* table, MDRData* row, TEventNciParse* event);
    MDRData* recordByKeyLink(const CModelTable* table, const char* key) const;
    // Returns 1 when the change was passed on to the tabs, 0 when the table is missing or the
    // row's presence contradicts the event.
    int applyParameterChange(CModelTable* table, TEventNciParse* event);

    Ui_COrvTemplateEditor* ui = nullptr;
    QLabel* statusLabel_ = nullptr;
    QToolButton* createButton_ = nullptr;
    QToolButton* deleteButton_ = nullptr;
    QToolButton* saveButton_ = nullptr;
    QToolButton* cancelButton_ = nullptr;
    QAction* categoryAction_ = nullptr;
    QAction* subcategoryAction_ = nullptr;
    QAction* templateAction_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    // Starts at the lowest level, so nothing is permitted before ModuleStart has asked the
    // session.
    Rights::AdminRights rights_ = Rights::ViewOnly;
    // Set once ModuleStart succeeded; the host sends messages to every module
    // whatever its start returned, and an unstarted tab has no models.
    bool started_ = false;

    CLiteModel* referenceModel_ = nullptr;
    // The six pointers from here on point into referenceModel_ and become invalid when it is
    // deleted.
    CModelTable* Tables = nullptr;
    CModelTable* Fields = nullptr;
    CModelTable* OrgTypes = nullptr;
    CModelTable* Departments = nullptr;
    CModelTable* TemplateParamCategories = nullptr;
    CModelTable* TemplateParams = nullptr;
    // Held by value, but the array inside is released by hand in the destructor.
    CModelTable categories_;
    CModelTable templates_;
};
