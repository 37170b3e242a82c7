#include "HostWindow.h"

#include <QtDebug>

#include <OrvCliMod.h>

#include <QAbstractButton>
#include <QAction>
#include <QCloseEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>

HostWindow::HostWindow(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("OrvHostWindow"));

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("modules"));
    tabs_->setDocumentMode(true);
    setCentralWidget(tabs_);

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
    for (Entry& e : entries_)
        if (e.module == module)
            return &e;
    return nullptr;
}

void HostWindow::addModule(COrvCliMod* module, const QString& name)
{
    if (!module)
        return;
    // A module is a main window of its own; inside the frame it is a plain child.
    module->setWindowFlags(Qt::Widget);
    entries_.append(Entry{module, name, module->windowTitle()});
    tabs_->addTab(module, name);
    updateTab(module);

    connect(module, &COrvCliMod::titleChanged, this, [this, module](const QString& title) {
        if (Entry* e = entry(module)) {
            e->title = title;
            updateTab(module);
        }
    });
    connect(module, &COrvCliMod::editChanged, this, [this, module](bool) {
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
    QStringList names;
    QList<COrvCliMod*> old;
    for (const Entry& e : qAsConst(entries_))
        if (e.module) {
            names << e.name;
            old << e.module.data();
        }
    const int current = tabs_->currentIndex();
    // Out of the frame first: a module being deleted is no module any more.
    entries_.clear();
    for (COrvCliMod* module : old) {
        disconnect(module, nullptr, this, nullptr);
        tabs_->removeTab(tabs_->indexOf(module));
        module->ModSesReconnect();
        module->ModuleStop();
        delete module;
    }
    for (const QString& name : qAsConst(names)) {
        COrvCliMod* module = make(name);
        if (!module)
            continue;
        addModule(module, name);
        if (!module->ModuleStart())
            qWarning().noquote() << "HostWindow: ModuleStart failed for" << name << "after a reconnect";
    }
    if (current >= 0 && current < tabs_->count())
        tabs_->setCurrentIndex(current);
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
    tabs_->setTabText(index, text);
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
