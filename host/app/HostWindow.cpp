#include "HostWindow.h"

#include "HostApplication.h"

#include <QtDebug>

#include <OrvCliMod.h>
#include <PopTemplate.h>

#include <QAbstractButton>
#include <QAction>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QStyle>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

HostWindow::HostWindow(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("OrvHostWindow"));

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    banner_ = new QLabel(central);
    banner_->setObjectName(QStringLiteral("linkBanner"));
    banner_->setWordWrap(true);
    banner_->setMargin(6);
    banner_->setStyleSheet(QStringLiteral("background: #c62828; color: white; font-weight: bold;"));
    banner_->hide();
    layout->addWidget(banner_);
    tabs_ = new QTabWidget(central);
    tabs_->setObjectName(QStringLiteral("modules"));
    tabs_->setDocumentMode(true);
    layout->addWidget(tabs_);
    setCentralWidget(central);

    saveAction_ = new QAction(style()->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("Сохранить"), this);
    saveAction_->setObjectName(QStringLiteral("saveAction"));
    saveAction_->setShortcut(QKeySequence::Save);
    cancelAction_ =
        new QAction(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("Отменить"), this);
    cancelAction_->setObjectName(QStringLiteral("cancelAction"));
    auto* quitAction = new QAction(QStringLiteral("Выход"), this);
    quitAction->setObjectName(QStringLiteral("quitAction"));
    quitAction->setShortcut(QKeySequence::Quit);

    QMenu* fileMenu = menuBar()->addMenu(QStringLiteral("Файл"));
    fileMenu->addAction(saveAction_);
    fileMenu->addAction(cancelAction_);
    fileMenu->addSeparator();
    fileMenu->addAction(quitAction);

    QToolBar* toolBar = addToolBar(QStringLiteral("Правка"));
    toolBar->setObjectName(QStringLiteral("hostToolBar"));
    toolBar->setMovable(false);
    toolBar->addAction(saveAction_);
    toolBar->addAction(cancelAction_);

    connect(saveAction_, &QAction::triggered, this, &HostWindow::saveCurrent);
    connect(cancelAction_, &QAction::triggered, this, &HostWindow::cancelCurrent);
    connect(quitAction, &QAction::triggered, this, &QWidget::close);
    connect(tabs_, &QTabWidget::currentChanged, this, [this] { updateActions(); });

    // Wide enough for the log book's whole toolbar with its fixed-width labels.
    resize(1480, 860);
    updateActions();
}

HostWindow::~HostWindow()
{
    // The modules die with the tab widget, after our members: stop listening first.
    for (const Entry& e : qAsConst(entries_))
        if (e.module)
            disconnect(e.module, nullptr, this, nullptr);
}

HostWindow::Entry* HostWindow::entry(const COrvCliMod* module)
{
    const int i = indexOf(module);
    return i < 0 ? nullptr : &entries_[i];
}

int HostWindow::indexOf(const COrvCliMod* module) const
{
    for (int i = 0; i < entries_.size(); ++i)
        if (entries_[i].module == module)
            return i;
    return -1;
}

void HostWindow::addModule(COrvCliMod* module, const QString& name)
{
    addModule(module, name, -1);
}

void HostWindow::addModule(COrvCliMod* module, const QString& name, int index)
{
    if (!module)
        return;
    // A module is a main window of its own; inside the frame it is a plain child.
    module->setWindowFlags(Qt::Widget);
    if (index < 0 || index > entries_.size())
        index = entries_.size();
    entries_.insert(index, Entry{module, name, module->windowTitle()});
    tabs_->insertTab(index, module, name);
    updateTab(module);

    connect(module, &COrvCliMod::titleChanged, this, [this, module](const QString& title) {
        if (Entry* e = entry(module)) {
            e->title = title;
            updateTab(module);
        }
    });
    connect(module, &COrvCliMod::editChanged, this, [this, module](bool edit) {
        Entry* e = entry(module);
        // Kept over a reconnect for its edits: once they are saved or dropped it
        // is made anew, on a live link (else at the next reconnect).
        if (e && e->stale && !edit && live_) {
            e->stale = false;
            e->reload = true;
            scheduleReload();
        }
        updateTab(module);
        updateActions();
    });
    connect(module, &QObject::destroyed, this, [this](QObject*) {
        for (int i = entries_.size() - 1; i >= 0; --i)
            if (!entries_[i].module)
                entries_.removeAt(i);
        updateActions();
    });
    updateActions();
}

void HostWindow::reloadModules(const std::function<COrvCliMod*(const QString& name)>& make)
{
    make_ = make;
    for (Entry& e : entries_)
        if (e.module)
            e.reload = true;  // a kept one is asked again: its edits may be other ones by now
    scheduleReload();
}

void HostWindow::scheduleReload()
{
    if (reloadScheduled_)
        return;
    reloadScheduled_ = true;
    QMetaObject::invokeMethod(this, &HostWindow::runReload, Qt::QueuedConnection);
}

bool HostWindow::reloadPending() const
{
    for (const Entry& e : entries_)
        if (e.module && e.reload)
            return true;
    return false;
}

bool HostWindow::calm()
{
    if (QThread::currentThread()->loopLevel() > 1)
        return false;
    // Without our application object the depth is unknown: the loop level is all there is.
    return HostApplication::eventDepth() <= 1;
}

void HostWindow::runReload()
{
    reloadScheduled_ = false;
    if (!reloadPending() || reloading_)
        return;
    if (!calm()) {
        // A module's own loop is running (a conversion processing events,
        // a dialog): its window may not go away under it.
        reloadScheduled_ = true;
        QTimer::singleShot(50, this, &HostWindow::runReload);
        return;
    }
    reloading_ = true;
    const int current = tabs_->currentIndex();
    bool waiting = false;
    for (int i = 0; i < entries_.size(); ++i) {
        COrvCliMod* module = entries_[i].module;
        if (!module || !entries_[i].reload)
            continue;
        if (hasOpenDialog(module)) {
            // What is typed into it would go with the module: it waits until the dialog is closed.
            waiting = true;
            continue;
        }
        entries_[i].reload = false;
        entries_[i].stale = false;
        if (module->IsEdit()) {
            const QString name = entries_[i].title.isEmpty() ? entries_[i].name : entries_[i].title;
            const auto answer = QMessageBox::question(
                this, QStringLiteral("orvclient"),
                QStringLiteral("Связь с базой данных восстановлена. В модуле «%1» есть несохранённые изменения.\n"
                               "Перезагрузить модуль? Несохранённые изменения будут потеряны.")
                    .arg(name),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            qInfo().noquote() << "HostWindow: message box: reload" << name << "and drop its unsaved edits:"
                              << (answer == QMessageBox::Yes ? "yes" : "no");
            // The box ran a loop of its own: the list may have changed.
            i = indexOf(module);
            if (i < 0)
                continue;  // gone: the others are looked at from the start again, those done are no longer marked
            if (answer != QMessageBox::Yes) {
                qWarning().noquote() << "HostWindow: the module" << entries_[i].name
                                     << "keeps its unsaved edits and is not reloaded until they are saved";
                entries_[i].stale = true;
                updateTab(module);
                continue;
            }
        }
        if (!replaceModule(i))
            --i;  // its entry is gone: the next one moved up
    }
    if (current >= 0 && current < tabs_->count())
        tabs_->setCurrentIndex(current);
    reloading_ = false;
    updateActions();
    if (waiting) {
        reloadScheduled_ = true;
        QTimer::singleShot(200, this, &HostWindow::runReload);
    } else if (reloadPending()) {
        // Asked for again while the question was open.
        scheduleReload();
    }
}

bool HostWindow::hasOpenDialog(const COrvCliMod* module)
{
    // The modules' own dialogs are windows of their own, not QDialogs.
    const auto windows = module->findChildren<QWidget*>();
    return std::any_of(windows.begin(), windows.end(), [](const QWidget* w) {
        return w->isVisible() && (qobject_cast<const QDialog*>(w) || qobject_cast<const CPopTemplate*>(w));
    });
}

bool HostWindow::replaceModule(int index)
{
    Entry& e = entries_[index];
    COrvCliMod* old = e.module;
    const QString name = e.name;
    const int tab = tabs_->indexOf(old);
    // Out of the frame first: a module being deleted is no module any more.
    disconnect(old, nullptr, this, nullptr);
    tabs_->removeTab(tab);
    entries_.removeAt(index);
    old->ModSesReconnect();
    old->ModuleStop();
    delete old;
    COrvCliMod* module = make_ ? make_(name) : nullptr;
    if (!module) {
        qWarning().noquote() << "HostWindow: the module" << name << "cannot be made again after a reconnect";
        return false;
    }
    addModule(module, name, index);
    if (!module->ModuleStart())
        qWarning().noquote() << "HostWindow: ModuleStart failed for" << name << "after a reconnect";
    return true;
}

bool HostWindow::isStale(const COrvCliMod* module) const
{
    for (const Entry& e : entries_)
        if (e.module == module)
            return e.stale;
    return false;
}

void HostWindow::setBaseTitle(const QString& title)
{
    baseTitle_ = title;
    updateTitle();
}

void HostWindow::setLinkState(bool live, const QString& reason)
{
    live_ = live;
    if (live) {
        banner_->hide();
    } else {
        banner_->setText(QStringLiteral("Нет связи с базой данных: %1. Данные на экране могут быть устаревшими.")
                             .arg(reason.isEmpty() ? QStringLiteral("сервер не отвечает") : reason));
        banner_->show();
    }
    updateTitle();
}

void HostWindow::updateTitle()
{
    if (baseTitle_.isEmpty())
        baseTitle_ = windowTitle();
    setWindowTitle(live_ ? baseTitle_ : baseTitle_ + QStringLiteral(" - нет связи с базой данных"));
}

QList<COrvCliMod*> HostWindow::modules() const
{
    QList<COrvCliMod*> list;
    for (const Entry& e : entries_)
        if (e.module)
            list.append(e.module.data());
    return list;
}

COrvCliMod* HostWindow::currentModule() const
{
    return qobject_cast<COrvCliMod*>(tabs_->currentWidget());
}

bool HostWindow::hasUnsavedEdits() const
{
    for (const Entry& e : entries_)
        if (e.module && e.module->IsEdit())
            return true;
    return false;
}

void HostWindow::updateTab(COrvCliMod* module)
{
    const int index = tabs_->indexOf(module);
    Entry* e = entry(module);
    if (index < 0 || !e)
        return;
    QString text = e->title.isEmpty() ? e->name : e->title;
    if (module->IsEdit())
        text += QLatin1Char('*');
    if (e->stale)
        text += QStringLiteral(" (не обновлено)");
    tabs_->setTabText(index, text);
    tabs_->setTabToolTip(index, e->stale ? QStringLiteral("Модуль не перезагружен после восстановления связи: "
                                                          "сохраните или отмените изменения")
                                         : QString());
}

void HostWindow::updateActions()
{
    COrvCliMod* module = currentModule();
    const bool edit = module && module->IsEdit();
    saveAction_->setEnabled(edit);
    cancelAction_->setEnabled(edit);
    // A module that binds Ctrl+S itself keeps it: two bindings in one window
    // make Qt treat the key as ambiguous, and then neither saves.
    saveAction_->setShortcut(claimsKey(module, QKeySequence::Save) ? QKeySequence() : QKeySequence::Save);
}

bool HostWindow::claimsKey(const QWidget* module, const QKeySequence& key)
{
    if (!module)
        return false;
    for (const QAbstractButton* b : module->findChildren<QAbstractButton*>())
        if (b->shortcut() == key)
            return true;
    for (const QAction* a : module->findChildren<QAction*>())
        if (a->shortcuts().contains(key))
            return true;
    return false;
}

void HostWindow::routeMessage(KELCliParam* message)
{
    if (!message)
        return;
    // Copy first: a module may close another one while handling the message.
    const QList<COrvCliMod*> list = modules();
    for (COrvCliMod* module : list)
        if (entry(module))
            module->MessageData(message);
}

void HostWindow::saveCurrent()
{
    COrvCliMod* module = currentModule();
    if (module && module->IsEdit())
        module->ModDataEditPost();
    updateActions();
}

void HostWindow::cancelCurrent()
{
    COrvCliMod* module = currentModule();
    if (module && module->IsEdit())
        module->ModDataEditCancel();
    updateActions();
}

void HostWindow::closeEvent(QCloseEvent* event)
{
    if (hasUnsavedEdits()) {
        const auto answer = QMessageBox::question(this, QStringLiteral("orvclient"),
                                                  QStringLiteral("Есть несохранённые изменения. Закрыть?"),
                                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            event->ignore();
            return;
        }
    }
    event->accept();
}
