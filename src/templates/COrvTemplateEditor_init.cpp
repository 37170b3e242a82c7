// Start-up of the template editor: rights, tables, toolbar and the tabs.
#include "COrvTemplateEditor.h"

#include "TemplateTab.h"

#include <OrvCliSes.h>

#include <QAction>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

// The order matters: rights and tables first, then the check, then the tables go to the tabs, and
// only then are the toolbar, connections and tabs brought to life. An error ends the start before
// any tab has received a table.
bool COrvTemplateEditor::ModuleStart()
{
    COrvCliSes* ses = Ses();
    // The wider right is asked first, so a user who holds both becomes Administrator. Without a
    // session the editor opens for viewing only.
    if (ses && ses->OperationRights(QStringLiteral("ADMINISTRATOR")))
        rights_ = Rights::Administrator;
    else if (ses && ses->OperationRights(QStringLiteral("ADMINISTRATOR_OPERLOG_LOCAL")))
        rights_ = Rights::LocalAdministrator;
    else
        rights_ = Rights::ViewOnly;

    // Set before the tables are loaded, so the window has its title even if the start fails.
    setModuleName(tr("Конфигуратор шаболнов Оперативного журнала"));
    uploadKelTables();
    uploadSqlTables();
    // Checked after both uploads, so one message can name the missing tables of either kind.
    const QString error = errorUpload();
    if (!error.isEmpty()) {
        showError(error);
        writeLog(QStringLiteral("virtual bool COrvTemplateEditor::ModuleStart()"), error);
        return false;
    }

    // The tabs must receive the two template tables while these still hold their rows, because
    // they are cleared right after this loop.
    for (TemplateTab* tab : {ui->publicTemplates, ui->orgsTemplates, ui->depsTemplates}) {
        tab->setTablesTable(Tables);
        tab->setFieldsTable(Fields);
        tab->setOrgTypesTable(OrgTypes);
        tab->setDepartmentsTable(Departments);
        tab->setCatsParameterTable(TemplateParamCategories);
        tab->setParametersTable(TemplateParams);
        tab->setCatsTemplateTable(&categories_);
        tab->setTemplatesTable(&templates_);
    }
    // From here on the template rows live only in the tabs.
    categories_.result = MDAClearAll(categories_.array);
    templates_.result = MDAClearAll(templates_.array);

    // createConnections and updateStatusView use the widgets made here, so the toolbar comes
    // first. The connections in turn precede init, so a signal sent by a tab during init, such as
    // hideMe, already has a receiver.
    createToolBar();
    createConnections();
    updateStatusView();

    ui->publicTemplates->init(this, TemplateTab::Public, rights_);
    ui->orgsTemplates->init(this, TemplateTab::Orgs, rights_);
    ui->depsTemplates->init(this, TemplateTab::Deps, rights_);
    for (TemplateTab* tab : {ui->publicTemplates, ui->orgsTemplates, ui->depsTemplates})
        tab->selectFirst();

    // The user may reorder the tabs from now on, so a tab's index must be looked up with indexOf
    // and not remembered.
    ui->templatesTabWidget->setMovable(true);
    // Set only after the tabs are initialised, because MessageData passes changes to them as soon
    // as this is true.
    started_ = true;
    updateControls();
    return true;
}

// Builds the rights badge, the create menu and the four buttons, then lays them out in a fixed
// toolbar. Signals are connected separately in createConnections.
void COrvTemplateEditor::createToolBar()
{
    statusLabel_ = new QLabel(this);
    statusLabel_->setObjectName(QStringLiteral("rightsBadge"));
    statusLabel_->setAlignment(Qt::AlignCenter);
    statusLabel_->setMinimumWidth(160);

    categoryAction_ = new QAction(icon(QStringLiteral("folder.png")), tr("Категория"), this);
    subcategoryAction_ = new QAction(icon(QStringLiteral("folder.png")), tr("Подкатегория"), this);
    templateAction_ = new QAction(icon(QStringLiteral("template.png")), tr("Шаблон"), this);
    // The menu shares its actions with the class: updateControls disables them one by one, and the
    // menu entries follow.
    auto* menu = new QMenu(this);
    menu->addAction(categoryAction_);
    menu->addAction(subcategoryAction_);
    menu->addAction(templateAction_);

    // Makes one icon button and appends the shortcut to its tooltip, since the button shows no
    // text. The create button, for instance, gets "Создать Ctrl+N".
    auto button = [this](const char* name, const QString& file, const QKeySequence& key, const QString& text) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setIcon(icon(file));
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b->setShortcut(key);
        b->setToolTip(text + QLatin1Char(' ') + key.toString(QKeySequence::PortableText));
        return b;
    };
    createButton_ = button("createButton", QStringLiteral("add.png"), QKeySequence(Qt::CTRL + Qt::Key_N), tr("Создать"));
    createButton_->setMenu(menu);
    // A press opens the menu at once. The button has no action of its own, which is why
    // createConnections connects the three menu actions instead.
    createButton_->setPopupMode(QToolButton::InstantPopup);
    deleteButton_ = button("deleteButton", QStringLiteral("remove.png"), QKeySequence(Qt::Key_Delete), tr("Удалить"));
    saveButton_ = button("saveButton", QStringLiteral("apply.png"), QKeySequence(Qt::CTRL + Qt::Key_S),
                         tr("Сохранить изменения"));
    cancelButton_ = button("cancelButton", QStringLiteral("cancel.png"), QKeySequence(Qt::Key_Escape),
                           tr("Отменить изменения"));
    // Nothing has been edited yet. From here on updateControls switches both buttons.
    saveButton_->setEnabled(false);
    cancelButton_->setEnabled(false);

    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName(QStringLiteral("templatesToolBar"));
    toolBar_->setMovable(false);
    addToolBar(Qt::TopToolBarArea, toolBar_);
    toolBar_->addSeparator();
    toolBar_->addWidget(createButton_);
    toolBar_->addWidget(deleteButton_);
    toolBar_->addSeparator();
    toolBar_->addWidget(saveButton_);
    toolBar_->addWidget(cancelButton_);
    toolBar_->addSeparator();
    toolBar_->addWidget(statusLabel_);
}

// Must run once only: a second call would double the connections, and each click would then act
// twice.
void COrvTemplateEditor::createConnections()
{
    QTabWidget* tabs = ui->templatesTabWidget;
    // The index is looked up when the signal arrives, because the tab may have been moved by then.
    connect(ui->orgsTemplates, &TemplateTab::hideMe, this,
            [this, tabs] { tabs->setTabVisible(tabs->indexOf(ui->orgsTemplates), false); });
    connect(ui->depsTemplates, &TemplateTab::hideMe, this,
            [this, tabs] { tabs->setTabVisible(tabs->indexOf(ui->depsTemplates), false); });
    // The controls describe the tab in front, so they are recomputed on each switch.
    connect(tabs, &QTabWidget::currentChanged, this, [this] { updateControls(); });
    for (int i = 0; i < tabs->count(); ++i) {
        auto* tab = qobject_cast<TemplateTab*>(tabs->widget(i));
        if (!tab)
            continue;
        // Edits, resets and selection changes can each alter what is allowed, so all three lead to
        // the same recomputation.
        connect(tab, &TemplateTab::dataEdited, this, &COrvTemplateEditor::updateControls);
        connect(tab, &TemplateTab::editDataReseted, this, &COrvTemplateEditor::updateControls);
        connect(tab, &TemplateTab::itemChanged, this, &COrvTemplateEditor::updateControls);
        connect(tab, &TemplateTab::writeLog, this, &COrvTemplateEditor::writeLog);
    }
    // Turns a TemplateTab method into a handler that finds the current tab at the moment of the
    // click. Binding a tab here would keep sending the commands to the one that was in front at
    // start-up.
    auto onCurrent = [this](void (TemplateTab::*op)()) {
        return [this, op] {
            if (TemplateTab* tab = currentTab())
                (tab->*op)();
        };
    };
    connect(categoryAction_, &QAction::triggered, this, onCurrent(&TemplateTab::createRootFolder));
    connect(subcategoryAction_, &QAction::triggered, this, onCurrent(&TemplateTab::createFolder));
    connect(templateAction_, &QAction::triggered, this, onCurrent(&TemplateTab::createTemplate));
    connect(deleteButton_, &QToolButton::clicked, this, onCurrent(&TemplateTab::deleteSelected));
    // applyChanges returns a result, so it does not fit the void method pointer that onCurrent
    // takes and needs its own handler.
    connect(saveButton_, &QToolButton::clicked, this, [this] {
        if (TemplateTab* tab = currentTab())
            tab->applyChanges();
    });
    connect(cancelButton_, &QToolButton::clicked, this, onCurrent(&TemplateTab::cancelChanges));
}

// Starts from the texts for viewing and overrides them for the two administrator levels, so any
// other value of rights_ shows as view only.
void COrvTemplateEditor::updateStatusView()
{
    QString text = tr("Просмотр");
    QString colour = QStringLiteral("#169CBA");
    if (rights_ == Rights::LocalAdministrator) {
        text = tr("Администратор локальный");
        colour = QStringLiteral("#2ea36a");
    } else if (rights_ == Rights::Administrator) {
        text = tr("Администратор");
        colour = QStringLiteral("#63D945");
    }
    statusLabel_->setText(text);
    // The colour goes into the border. For a local administrator the style begins "border: 2px
    // solid #2ea36a".
    statusLabel_->setStyleSheet(
        QStringLiteral("border: 2px solid %1; border-radius: 3px; border-style: inset;").arg(colour));
}

// Brings the host's edit flag and the controls in line with the current tab. It keeps no state of
// its own, so it can be called after any change.
void COrvTemplateEditor::updateControls()
{
    TemplateTab* current = currentTab();
    // Without the toolbar there is nothing to update, and the pointers below would be null.
    if (!current || !createButton_)
        return;
    const bool unsaved = current->isExistUnsaved();
    // The flag is lowered each time nothing is unsaved, but raised only if it is not up already,
    // so further edits do not set it again.
    if (!unsaved)
        SetIsEdit(false);
    else if (!IsEdit())
        SetIsEdit(true);
    QTabWidget* tabs = ui->templatesTabWidget;
    for (int i = 0; i < tabs->count(); ++i) {
        // While the current tab has unsaved edits, the others are locked. With edits in the first
        // tab, the second and third are disabled until the edits are saved or cancelled. Save and
        // cancel act on the current tab, so they always meet the edited one.
        if (tabs->widget(i) != current)
            tabs->setTabEnabled(i, !unsaved);
    }
    categoryAction_->setEnabled(current->isRootCreatable());
    subcategoryAction_->setEnabled(current->isFolderCreatable());
    templateAction_->setEnabled(current->isTemplateCreatable());
    // Depends on the three actions set just above: the button is open as long as at least one menu
    // entry can be used.
    createButton_->setEnabled(categoryAction_->isEnabled() || subcategoryAction_->isEnabled() ||
                              templateAction_->isEnabled());
    deleteButton_->setEnabled(current->isItemDeletable());
    saveButton_->setEnabled(unsaved);
    cancelButton_->setEnabled(unsaved);
}
