// The module window base: the host drives every module through these virtuals.
#pragma once

#include <kel.h>

#include <QIcon>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>

class QAbstractButton;
class QTextCodec;
class COrvCliApp;
class COrvCliSes;
class COrvToolObject;
class CPopMessageBox;
class CStringParams;

class COrvCliMod : public QMainWindow {
    Q_OBJECT
public:
    explicit COrvCliMod(COrvCliApp* app, QWidget* parent = nullptr);
    ~COrvCliMod() override;

public slots:
    // The host calls these in this order of declaration; keep it.
    virtual void LogFile(int level, const QString& function, const QString& text);
    virtual bool ModuleStart();
    virtual void ModuleStop();
    virtual int MessageOn();
    virtual int MessageData(KELCliParam* message);
    virtual void SetError(const QString& text);
    virtual bool SetParamMod(const QString& name, const QString& value);
    virtual bool GetParamMod(const QString& name, QString& value);
    virtual bool SetParamCommand(const QString& command);
    virtual bool SetParamProfile(const QString& profile);
    virtual QString GetParamProfile();
    virtual void SetParamState(const QString& state);
    virtual QString GetParamState();
    virtual void ParentResizeOn(int width, int height);
    virtual QStringList GetAlarmsList();
    virtual void AppIdleEvent();
    virtual void ModSesReconnect();
    virtual void ModDataEditPost();
    virtual void ModDataEditCancel();

    void slot_modNotify(int code);
    void slot_toolFinished(COrvToolObject* tool);
    void slot_popMessageBoxClicked(QAbstractButton* button);
    void slot_endRestructure();

public:
    // Window title "name", or "name - text" when text is given.
    void SetModTitle(const QString& name, const QString& text);
    void setModuleStyle();
    int MessageGet() const;
    void SetMessageMask(int mask);
    // ":/..." as given; a bare file name is taken from ":/icons/".
    static QIcon icon(const QString& file);
    void SetIsEdit(bool edit);
    bool IsEdit() const;

    COrvCliApp* App() const;
    COrvCliSes* Ses() const;
    // The session's text codec; null without a session.
    QTextCodec* Codec() const;
    CStringParams* UserParams() const;
    QString ModuleName() const;

signals:
    void titleChanged(const QString& title);
    void editChanged(bool edit);

protected:
    QString m_modName;
    CPopMessageBox* m_msgBox = nullptr;

private:
    QPointer<COrvCliApp> app_;
    QMap<QString, QString> params_;
    int messageMask_ = 0;
    bool edit_ = false;
};
