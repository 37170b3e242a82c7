/*
 * Builds one page of the template editor and takes it down again. The constructor prepares the six
 * tables the tab owns, lets setupUi create the widgets, then fills the context menu and connects
 * the input signals to the tab's slots. It sets no model on the tree, so isInit stays false until
 * a source model exists. The destructor works in the opposite direction, models before tables,
 * because the models read the table arrays.
 */
#include "TemplateTab.h"

#include "TemplatesEditSourceModel.h"
#include "TemplatesProxyModel.h"

#include <logbook/FieldLists.h>

#include <OrvCliMod.h>
#include <PopMessageBox.h>

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

// Creates the widgets and stores plain pointers to them. It must run before anything uses a member
// of the struct, since they are all null until then.
void Ui_TemplateTab::setupUi(QWidget* tab)
{
    // An object name set beforehand is kept.
    if (tab->objectName().isEmpty())
        tab->setObjectName(QStringLiteral("TemplateTab"));
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    splitter = new QSplitter(Qt::Horizontal, tab);
    splitter->setObjectName(QStringLiteral("splitter"));
    layout->addWidget(splitter);

    layoutWidget = new QWidget(splitter);
    layoutWidget->setObjectName(QStringLiteral("layoutWidget"));
    auto* left = new QVBoxLayout(layoutWidget);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(2);
    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(2);
    upSearchButton = new QToolButton(layoutWidget);
    upSearchButton->setObjectName(QStringLiteral("upSearchButton"));
    upSearchButton->setText(QStringLiteral("..."));
    downSearchButton = new QToolButton(layoutWidget);
    downSearchButton->setObjectName(QStringLiteral("downSearchButton"));
    downSearchButton->setText(QStringLiteral("..."));
    searchEdit = new QLineEdit(layoutWidget);
    searchEdit->setObjectName(QStringLiteral("searchEdit"));
    searchRow->addWidget(upSearchButton);
    searchRow->addWidget(downSearchButton);
    searchRow->addWidget(searchEdit);
    left->addLayout(searchRow);
    templatesTree = new QTreeView(layoutWidget);
    templatesTree->setObjectName(QStringLiteral("templatesTree"));
    left->addWidget(templatesTree);
    // The order of the addWidget calls fixes the splitter indexes that the constructor relies on:
    // 0 for the search and tree side, 1 for the properties.
    splitter->addWidget(layoutWidget);

    propertiesTabWidget = new QTabWidget(splitter);
    propertiesTabWidget->setObjectName(QStringLiteral("propertiesTabWidget"));
    // Created without a parent; addTab below hands it to the tab widget.
    propertiesTab = new QWidget;
    propertiesTab->setObjectName(QStringLiteral("propertiesTab"));
    auto* props = new QVBoxLayout(propertiesTab);
    props->setContentsMargins(2, 2, 2, 2);
    passportStack = new QStackedWidget(propertiesTab);
    passportStack->setObjectName(QStringLiteral("passportStack"));
    props->addWidget(passportStack);
    emptyPage = new QWidget;
    emptyPage->setObjectName(QStringLiteral("emptyPage"));
    // The order of adding gives the page indexes: 0 empty, 1 category, 2 template. The first page
    // added becomes the current one, so a new tab shows the empty page.
    passportStack->addWidget(emptyPage);
    categoryPage = new QWidget;
    categoryPage->setObjectName(QStringLiteral("categoryPage"));
    auto* catLayout = new QVBoxLayout(categoryPage);
    catLayout->setContentsMargins(0, 0, 0, 0);
    categoryPropsTree = new QTreeWidget(categoryPage);
    categoryPropsTree->setObjectName(QStringLiteral("categoryPropsTree"));
    catLayout->addWidget(categoryPropsTree);
    passportStack->addWidget(categoryPage);
    templatesPage = new QWidget;
    templatesPage->setObjectName(QStringLiteral("templatesPage"));
    auto* tplLayout = new QVBoxLayout(templatesPage);
    tplLayout->setContentsMargins(0, 0, 0, 0);
    templatePropsTree = new QTreeWidget(templatesPage);
    templatePropsTree->setObjectName(QStringLiteral("templatePropsTree"));
    tplLayout->addWidget(templatePropsTree);
    passportStack->addWidget(templatesPage);
    // Ui_TemplateTab is not a QObject and has no tr, so the one of TemplateTab is borrowed.
    propertiesTabWidget->addTab(propertiesTab, TemplateTab::tr("Свойства"));
    splitter->addWidget(propertiesTabWidget);
}

TemplateTab::TemplateTab(QWidget* parent) : QWidget(parent), ui(new Ui_TemplateTab)
{
    // Own tables: copies of the server's, pending edits and move halves, each
    // walked by its single insertion-order key.
    catsTemplate = CModelTable(QStringLiteral("LogbookCatsTemplate"), MDACreate());
    templates = CModelTable(QStringLiteral("LogbookTemplates"), MDACreate());
    catsTemplateEdit = CModelTable(QStringLiteral("LogbookCatsTemplate"), MDACreate());
    templatesEdit = CModelTable(QStringLiteral("LogbookTemplates"), MDACreate());
    catsTemplateMove = CModelTable(QStringLiteral("LogbookCatsTemplate"), MDACreate());
    templatesMove = CModelTable(QStringLiteral("LogbookTemplates"), MDACreate());
    // Only the edit and move tables get their fields here, from the shared field lists. The copies
    // of the server's tables have none yet.
    MDAFldAdd(catsTemplateEdit.array, fieldCount(LogbookCatsTemplateFields), LogbookCatsTemplateFields);
    MDAFldAdd(catsTemplateMove.array, fieldCount(LogbookCatsTemplateFields), LogbookCatsTemplateFields);
    MDAFldAdd(templatesEdit.array, fieldCount(LogbookTemplatesFields), LogbookTemplatesFields);
    MDAFldAdd(templatesMove.array, fieldCount(LogbookTemplatesFields), LogbookTemplatesFields);
    for (CModelTable* t : {&catsTemplateEdit, &templatesEdit, &catsTemplateMove, &templatesMove}) {
        t->result = MDAKeyAdd(t->array, "", MDA_KEY_ASC);
        // Deletes keys from the front until one is left: with two keys, one deletion ends the
        // loop. A negative result ends it as well, as a key that cannot be deleted would otherwise
        // keep it running forever. t->result keeps the outcome of adding the key, not of these
        // deletions.
        while (MDAKeyCount(t->array) > 1 && MDAKeyDel(t->array, 0) >= 0) {
        }
    }

    // The code below uses the ui pointers without checks, so this call has to stay ahead of it.
    ui->setupUi(this);

    menu_ = new QMenu(this);
    // Mind the names: rootFolderAction_ is what the accessor folderAction() returns, while
    // folderAction_ is returned by subfolderAction(). The actions are children of the tab; adding
    // them to the menu does not change their owner.
    rootFolderAction_ = new QAction(COrvCliMod::icon(QStringLiteral("folder.png")), tr("Категория"), this);
    folderAction_ = new QAction(COrvCliMod::icon(QStringLiteral("folder.png")), tr("Подкатегория"), this);
    templateAction_ = new QAction(COrvCliMod::icon(QStringLiteral("template.png")), tr("Шаблон"), this);
    copyAction_ = new QAction(COrvCliMod::icon(QStringLiteral("copy.png")), tr("Копировать"), this);
    pasteAction_ = new QAction(COrvCliMod::icon(QStringLiteral("paste.png")), tr("Вставить"), this);
    menu_->addAction(rootFolderAction_);
    menu_->addAction(folderAction_);
    menu_->addAction(templateAction_);
    menu_->addSeparator();
    menu_->addAction(copyAction_);
    menu_->addAction(pasteAction_);

    QTreeView* tree = ui->templatesTree;
    tree->header()->hide();
    tree->setAnimated(true);
    // With this policy the tree shows no menu itself but emits customContextMenuRequested, which
    // is connected to contextMenuRequest below.
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    tree->setSortingEnabled(true);
    // There is no model yet; the header remembers column 0 ascending, and a model set later is
    // sorted by it.
    tree->sortByColumn(0, Qt::AscendingOrder);

    ui->searchEdit->setFrame(false);
    ui->searchEdit->setPlaceholderText(tr("Поиск..."));
    ui->searchEdit->addAction(COrvCliMod::icon(QStringLiteral("search.png")), QLineEdit::LeadingPosition);
    ui->searchEdit->setClearButtonEnabled(true);
    ui->searchEdit->setMinimumHeight(27);
    ui->upSearchButton->setIcon(COrvCliMod::icon(QStringLiteral("up-arrow.png")));
    ui->downSearchButton->setIcon(COrvCliMod::icon(QStringLiteral("down-arrow.png")));
    for (QToolButton* b : {ui->upSearchButton, ui->downSearchButton}) {
        // The side equals the minimum height of the search field, 27; change both together to keep
        // the row even.
        b->setFixedSize(27, 27);
        b->setEnabled(false);
    }

    ui->splitter->setStretchFactor(0, 1);
    ui->splitter->setStretchFactor(1, 3);
    // Wide enough for the names of departments and organisation types.
    ui->layoutWidget->setMinimumWidth(240);
    // The sizes act as proportions when the splitter has another width. At 690 the left side would
    // get about 190, and its minimum of 240 then wins.
    ui->splitter->setSizes({380, 1000});
    ui->propertiesTabWidget->setCurrentIndex(0);

    connect(ui->upSearchButton, &QToolButton::clicked, this, &TemplateTab::searchUp);
    connect(ui->downSearchButton, &QToolButton::clicked, this, &TemplateTab::searchDown);
    // textChanged also fires when code sets the text or the clear button empties it, so search
    // runs then too, not only on typing.
    connect(ui->searchEdit, &QLineEdit::textChanged, this, &TemplateTab::search);
    connect(ui->searchEdit, &QLineEdit::returnPressed, this, &TemplateTab::searchNext);
    connect(rootFolderAction_, &QAction::triggered, this, &TemplateTab::createRootFolder);
    connect(folderAction_, &QAction::triggered, this, &TemplateTab::createFolder);
    connect(templateAction_, &QAction::triggered, this, &TemplateTab::createTemplate);
    connect(copyAction_, &QAction::triggered, this, &TemplateTab::copyItem);
    connect(pasteAction_, &QAction::triggered, this, &TemplateTab::pasteItem);
    connect(tree, &QTreeView::customContextMenuRequested, this, &TemplateTab::contextMenuRequest);
}

// Everything that reads the tables is deleted by hand here: the child objects of a QWidget go only
// after this body has ended, when the arrays are already destroyed.
TemplateTab::~TemplateTab()
{
    // The models read the tables: they go first.
    if (ui->templatesTree)
        ui->templatesTree->setModel(nullptr);
    // The proxy goes before the source model it stands on. Both are null if the tab never got its
    // models, which delete accepts.
    delete proxy_;
    delete sourceModel_;
    // A QPointer turns null when its box is deleted elsewhere, so the box cannot be deleted twice.
    delete msgBox_;
    // Frees just the struct of pointers; the widgets are children of the tab and go with it.
    delete ui;
    for (CModelTable* t : {&catsTemplate, &templates, &catsTemplateEdit, &templatesEdit, &catsTemplateMove,
                           &templatesMove}) {
        // Only the tab's own arrays are destroyed. Tables, Fields, OrgTypes and the other borrowed
        // tables are left alone.
        MDADestroy(t->array);
        t->array = nullptr;
    }
}
