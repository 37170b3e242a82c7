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
class QLabel;
class QTabWidget;

class HostWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit HostWindow(QWidget* parent = nullptr);
    ~HostWindow() override;

    // Embeds the module window as a tab; the tab widget owns it from now on.
    void addModule(COrvCliMod* module, const QString& name);
    void addModule(COrvCliMod* module, const QString& name, int index);
    QList<COrvCliMod*> modules() const;
    COrvCliMod* currentModule() const;
    bool hasUnsavedEdits() const;
    // After the database was reached again: every module is stopped and made
    // anew by `make` (from its name) and started, so nothing missed stays shown.
    // Done once control is back in the event loop with no module code running;
    // a module with unsaved edits is kept, marked stale, unless the user
    // chooses to drop them, and made anew once its edits are saved or dropped.
    void reloadModules(const std::function<COrvCliMod*(const QString& name)>& make);
    bool reloadPending() const;
    // A module kept after a reconnect with its unsaved edits: what it shows may be stale.
    bool isStale(const COrvCliMod* module) const;

    // The title without the state of the database link.
    void setBaseTitle(const QString& title);
    // While the database cannot be reached the title, a banner and the tabs say so.
    void setLinkState(bool live, const QString& reason);
    bool isLive() const { return live_; }

public slots:
    // Hands a host message to every module.
    void routeMessage(KELCliParam* message);
    void saveCurrent();
    void cancelCurrent();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void scheduleReload();
    void runReload();
    // No module code on the stack: straight from the event loop, no modal loop open.
    static bool calm();
    // False when no module could be made in its place (its entry is gone).
    bool replaceModule(int index);
    void updateTitle();
    void updateTab(COrvCliMod* module);
    void updateActions();
    static bool claimsKey(const QWidget* module, const QKeySequence& key);

    struct Entry {
        QPointer<COrvCliMod> module;
        QString name;
        QString title;
        bool stale = false;   // kept with its edits over a reconnect
        bool reload = false;  // to be made anew once calm
    };
    Entry* entry(const COrvCliMod* module);
    int indexOf(const COrvCliMod* module) const;
    static bool hasOpenDialog(const COrvCliMod* module);

    QTabWidget* tabs_ = nullptr;
    QAction* saveAction_ = nullptr;
    QAction* cancelAction_ = nullptr;
    QList<Entry> entries_;
    QLabel* banner_ = nullptr;
    QString baseTitle_;
    bool live_ = true;
    std::function<COrvCliMod*(const QString& name)> make_;
    bool reloadScheduled_ = false;
    bool reloading_ = false;
};
