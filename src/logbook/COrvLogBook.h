// The log-book module window: a tab widget of department log books.
#pragma once

#include <OrvCliMod.h>

#include <memory>

class CLiteModel;
class LocationInfo;
class LogBookTab;
class LogBookWidget;
class OrgStructDialog;
class QAbstractButton;
class QTabWidget;
class QToolButton;
class QVBoxLayout;
class QWidget;
struct CModelTable;

namespace OrgStruct {
struct SelectedItem;
}

class Ui_COrvLogBook {
public:
    QWidget* centralwidget = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QTabWidget* logbooks = nullptr;
    LogBookWidget* homeLogbook = nullptr;

    void setupUi(QMainWindow* window);
};

class COrvLogBook : public COrvCliMod {
    Q_OBJECT
public:
    explicit COrvLogBook(COrvCliApp* app);
    ~COrvLogBook() override;

    bool ModuleStart() override;
    void ModuleStop() override;
    int MessageOn() override;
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
    OrgStructDialog* orgStructDialog() const { return orgStructDialog_; }
    LocationInfo* homeLocation() const { return homeLocation_; }

public slots:
    void closeMsgBox(QAbstractButton* button);
    void closeLogbook(int index);
    void showDepartmentPicker();
    // Opens or activates the comments tab: the comments tab is not built yet.
    void commentsRequest();
    void updateTitleComments();
    void switchingToLogBook(int index);

private:
    void uploadKelTables();
    bool hasErrorUpload();
    void configureTabBar();
    void createDialogs();
    void createConnections();
    void departmentPicked(const OrgStruct::SelectedItem& item);

    Ui_COrvLogBook* ui = nullptr;
    QToolButton* addLogbookButton_ = nullptr;
    std::unique_ptr<CLiteModel> referenceModel_;
    OrgStructDialog* orgStructDialog_ = nullptr;
    LocationInfo* homeLocation_ = nullptr;

    // Reference tables inside the reference model; null when a table did not load.
    CModelTable* Workers = nullptr;
    CModelTable* Departments = nullptr;
    CModelTable* Organizations = nullptr;
    CModelTable* OrgTypes = nullptr;
};
