// The template editor module: template trees of the log book by scope.
#pragma once

#include <OrvCliMod.h>

class QAbstractButton;
class QTabWidget;
class QWidget;
struct CModelTable;

class COrvTemplateEditor : public COrvCliMod {
    Q_OBJECT
public:
    explicit COrvTemplateEditor(COrvCliApp* app);
    ~COrvTemplateEditor() override;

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
    QWidget* central_ = nullptr;
};
