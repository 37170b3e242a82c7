// The log-book module window: a tab widget of department log books.
#pragma once

#include <OrvCliMod.h>

class QAbstractButton;
class QTabWidget;
class QWidget;
struct CModelTable;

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

public slots:
    void closeMsgBox(QAbstractButton* button);

private:
    QTabWidget* logbooks_ = nullptr;
    QWidget* homeLogbook_ = nullptr;

    // Reference tables; owned by the reference model once it is loaded.
    CModelTable* Workers = nullptr;
    CModelTable* Departments = nullptr;
    CModelTable* Organizations = nullptr;
    CModelTable* OrgTypes = nullptr;
};
