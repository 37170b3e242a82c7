// The log-book module window: a tab widget of department log books.
#pragma once

#include <OrvCliMod.h>

#include <QMetaObject>
#include <QVector>

#include <memory>

class CLiteModel;
class LocationInfo;
class LogBookTab;
class LogBookWidget;
class OrgStructDialog;
class QAbstractButton;
class QAction;
class QLabel;
class QTabWidget;
class QToolBar;
class QToolButton;
class QVBoxLayout;
class QWidget;
struct CModelTable;

namespace OrgStruct {
struct SelectedItem;
}

// The widget tree of the window. It holds plain pointers, null until setupUi has run, and needs no
// destructor: setupUi gives each widget a Qt parent that deletes it.
class Ui_COrvLogBook {
public:
    QWidget* centralwidget = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QTabWidget* logbooks = nullptr;
    LogBookWidget* homeLogbook = nullptr;

    void setupUi(QMainWindow* window);
};

// Owns the reference model and hands its tables to the views. The constructor builds the widgets;
// ModuleStart loads the data and only then builds the toolbar, the picker and the connections, so
// these are absent when it returns false.
class COrvLogBook : public COrvCliMod {
    Q_OBJECT
public:
    explicit COrvLogBook(COrvCliApp* app);
    ~COrvLogBook() override;

    // False when a reference table is missing or the home location reports an error. The add
    // button is then disabled and the user is shown the reason.
    bool ModuleStart() override;
    void ModuleStop() override;
    int MessageOn() override;
    // Returns 1 when the message was parsed and offered to the tabs, otherwise 0.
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

    // Opens the log book of a department as a tab, or makes its tab current.
    void appendLogbook(const QString& organizationKey, const QString& departmentKey);

    Ui_COrvLogBook* form() const { return ui; }
    QToolButton* addLogbookButton() const { return addLogbookButton_; }
    // Null until ModuleStart has created the dialogs.
    OrgStructDialog* orgStructDialog() const { return orgStructDialog_; }
    LocationInfo* homeLocation() const { return homeLocation_; }
    // Null until ModuleStart has built the toolbar, as are the two labels below.
    QToolBar* toolBar() const { return toolBar_; }
    QLabel* statusLabel() const { return statusLabel_; }
    QLabel* intervalLabel() const { return intervalLabel_; }

public slots:
    void closeMsgBox(QAbstractButton* button);
    void closeLogbook(int index);
    void showDepartmentPicker();
    // Opens the comments tab, or makes it current.
    void commentsRequest();
    void updateTitleComments();
    // Takes the index of the tab that is now current. An index with no tab, such as -1, leaves the
    // toolbar disabled, as the comments tab does.
    void switchingToLogBook(int index);

    // Toolbar commands
    void comeBackRequest();
    void workshiftRequest();
    void historyRequest();
    void deleteRequest();
    void approveRequest();
    void signRequest();
    void searchRequest();

public:
    // The toolbar follows the current tab: these refresh it from a view's state.
    void updateLogBookState(LogBookWidget* view);
    // Null, or a tab that is not a LogBookWidget, is shown as viewing comments.
    void updateStatusWorkshift(LogBookTab* tab);
    void updateIntervalWorkshift(LogBookWidget* view);
    // Does nothing for a null view or before the toolbar exists.
    void updateControlsState(LogBookWidget* view);
    void disableToolBar();

private:
    void configureToolBar();
    void connectToolBar();
    void updateActionsOpenWorkshift(LogBookWidget* view);
    void updateActionsCloseWorkshift(LogBookWidget* view);
    void updateActionsInfoWorkshift(LogBookWidget* view);
    void updateActionsAppendWorker(LogBookWidget* view);
    void updateActionCreateRecord(LogBookWidget* view);
    void updateActionDeleteRecord(LogBookWidget* view);
    void updateActionApproveRecord(LogBookWidget* view);
    void updateActionSignRecord(LogBookWidget* view);
    void updateActionTimeExec(LogBookWidget* view);
    void updateWorkshiftButton();
    // Null when the current tab is not a records view, for example the comments tab.
    LogBookWidget* currentLogBook() const;
    // Compares the widget and not its index, because the user can move tabs. Null is not home.
    bool isHome(const LogBookWidget* view) const;

    void uploadKelTables();
    // Stops at the first table that is null, logs its name and returns true.
    bool hasErrorUpload();
    void configureTabBar();
    void createDialogs();
    void createConnections();
    void departmentPicked(const OrgStruct::SelectedItem& item);

    // Made in the constructor and deleted in the destructor, while the widgets it points to still
    // exist.
    Ui_COrvLogBook* ui = nullptr;
    QToolButton* addLogbookButton_ = nullptr;
    // The table pointers below lead into this model, so replacing or clearing it makes them stale.
    std::unique_ptr<CLiteModel> referenceModel_;
    OrgStructDialog* orgStructDialog_ = nullptr;
    // The location of the home tab, a child of the window. The comments tab copies all three of
    // its keys, a department tab only the worker key.
    LocationInfo* homeLocation_ = nullptr;

    // Reference tables inside the reference model; null when a table did not load.
    CModelTable* Workers = nullptr;
    CModelTable* Departments = nullptr;
    CModelTable* Organizations = nullptr;
    CModelTable* OrgTypes = nullptr;

    // Toolbar and its labels
    QToolBar* toolBar_ = nullptr;
    QLabel* intervalLabel_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QToolButton* clockButton_ = nullptr;
    QToolButton* workshiftButton_ = nullptr;
    QToolButton* addButton_ = nullptr;
    QToolButton* deleteButton_ = nullptr;
    QToolButton* approveButton_ = nullptr;
    QToolButton* signButton_ = nullptr;
    QToolButton* timeExecButton_ = nullptr;
    QToolButton* commentsButton_ = nullptr;
    QToolButton* reportButton_ = nullptr;
    QToolButton* searchButton_ = nullptr;
    // A click on a split button triggers one of these actions if it is enabled, so the enabled
    // state of an action governs both its menu entry and the button's own click.
    QAction* currentWorkshiftAction_ = nullptr;
    QAction* selectWorkshiftAction_ = nullptr;
    QAction* selectIntervalAction_ = nullptr;
    QAction* openWorkshiftAction_ = nullptr;
    QAction* closeWorkshiftAction_ = nullptr;
    QAction* appendWorkerAction_ = nullptr;
    QAction* infoWorkshiftAction_ = nullptr;
    QAction* deleteRecordAction_ = nullptr;
    QAction* deleteMyDraftsAction_ = nullptr;
    QAction* deleteAllDraftsAction_ = nullptr;
    QAction* approveRecordAction_ = nullptr;
    QAction* approveMyRecordsAction_ = nullptr;
    QAction* approveAllRecordsAction_ = nullptr;
    QAction* signRecordAction_ = nullptr;
    QAction* signAllRecordsAction_ = nullptr;

    // Connections into this window that must end before the window's own part
    // is gone: the children that send them are deleted only by the base classes.
    struct ScopedConnections {
        // Ending a connection that is already gone has no effect, so handles may stay here after
        // their sender was deleted.
        QVector<QMetaObject::Connection> list;
        void clear();
        ~ScopedConnections() { clear(); }
    };
    ScopedConnections tabConnections_;   // the tab widget's signals
    ScopedConnections viewConnections_;  // the current view's signals
};
