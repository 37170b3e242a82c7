// The host main frame: one tab per module, Save and Cancel for the current
// module's pending edits, and the road of host messages to the modules.
#pragma once

#include <QList>
#include <QStringList>

#include <functional>
#include <QMainWindow>
#include <QPointer>

class COrvCliMod;
class KELCliParam;
class QAction;
class QTabWidget;

class HostWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit HostWindow(QWidget* parent = nullptr);
    ~HostWindow() override;

    // Embeds the module window as a tab; the tab widget owns it from now on.
    void addModule(COrvCliMod* module, const QString& name);
    QList<COrvCliMod*> modules() const;
    COrvCliMod* currentModule() const;
    bool hasUnsavedEdits() const;
    // After the database was reached again: every module is stopped and made
    // anew by `make` (from its name) and started, so nothing missed stays shown.
    void reloadModules(const std::function<COrvCliMod*(const QString& name)>& make);

public slots:
    // Hands a host message to every module.
    void routeMessage(KELCliParam* message);
    void saveCurrent();
    void cancelCurrent();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void updateTab(COrvCliMod* module);
    void updateActions();
    static bool claimsKey(const QWidget* module, const QKeySequence& key);

    struct Entry {
        QPointer<COrvCliMod> module;
        QString name;
        QString title;
    };
    Entry* entry(const COrvCliMod* module);

    QTabWidget* tabs_ = nullptr;
    QAction* saveAction_ = nullptr;
    QAction* cancelAction_ = nullptr;
    QList<Entry> entries_;
};
