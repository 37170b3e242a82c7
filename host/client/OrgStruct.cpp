/*
 * Builds a tree of organisations, their departments and, if asked for, the departments' workers
 * from three server tables, and reports the entry the user picks. Loading the tables ends in a
 * rebuild, which copies keys, types and name parts into item data roles; picking and lookup later
 * read the items alone and not the tables. A change note for one of the tables sets a dirty flag,
 * and the next rebuild answers it with a fresh load. The dialog wraps the widget, rebuilds it
 * whenever it is shown, and passes a pick on after closing itself.
 */
#include "OrgStruct.h"

#include "EventNciParse.h"
#include "LiteModel.h"
#include "OrvCliMod.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTextCodec>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Everything is stored on column 0. KeyRole is the item's own key, while OrgRole and DepRole
// repeat the keys of the levels above (or its own), so itemOf need not walk up the tree.
enum Roles { TypeRole = Qt::UserRole + 1, KeyRole, OrgRole, DepRole, LastRole, FirstRole, PatronymicRole, GroupRole };

// A missing field and a null value both come back as an empty string. Without a codec the bytes
// are read as UTF-8.
QString textOf(QTextCodec* codec, const MDArray* a, const MDRData* r, const char* field)
{
    const MDRField* f = MDRFldByName(a, field);
    if (!f || MDRIsNull(f, r))
        return QString();
    const QByteArray b = MDRGetBytes(f, r);
    return codec ? codec->toUnicode(b) : QString::fromUtf8(b);
}

// Keys skip the session codec and are read as Latin-1. Both sides of the parent lookups in rebuild
// go through here, so they compare equal.
QString keyOf(const MDArray* a, const MDRData* r, const char* field)
{
    const MDRField* f = MDRFldByName(a, field);
    return f && !MDRIsNull(f, r) ? QString::fromLatin1(MDRGetBytes(f, r)) : QString();
}

}  // namespace

OrgStructWidget::OrgStructWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("OrgStructWidget"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    filter_ = new QLineEdit(this);
    filter_->setObjectName(QStringLiteral("filterEdit"));
    filter_->setPlaceholderText(tr("Поиск..."));
    filter_->setClearButtonEnabled(true);
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("orgTree"));
    tree_->setHeaderHidden(true);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(filter_);
    layout->addWidget(tree_);
    connect(filter_, &QLineEdit::textChanged, this, &OrgStructWidget::applyFilter);
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (canPick(item))
            pickCurrent();
    });
    // The current item can be null, for which canPick gives false, so listeners also learn that
    // nothing is left to pick.
    connect(tree_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { emit pickableChanged(canPick(item)); });
}

OrgStructWidget::~OrgStructWidget() = default;

void OrgStructWidget::init(COrvCliMod* module)
{
    module_ = module;
    tables_.reset();
    if (!module_ || !module_->Ses())
        return;
    CToolLiteModel loader(module_);
    loader.setObjectName(QStringLiteral("LiteModel"));
    loader.SetTableNames({QStringLiteral("Organizations"), QStringLiteral("Departments"), QStringLiteral("Workers")});
    // The synchronous run is needed because the model is taken on the next line. The result is not
    // tested: a table that failed to load is absent from the model, and rebuild checks for that.
    loader.Perform(false);
    // The loader dies at the end of this call, so the model is taken out of it and tables_ becomes
    // the owner.
    tables_.reset(loader.TakeLiteModel());
    rebuild();
}

// The mask also decides whether workers are shown at all, hence the rebuild. With Department |
// Worker = 12 workers appear and can be picked, while an organisation is visible but not pickable,
// since 2 & 12 is 0.
void OrgStructWidget::setSelectionType(int types)
{
    selectionType_ = types;
    rebuild();
}

// This changes highlighting only. A pick still reports the one current item, even in extended
// selection.
void OrgStructWidget::setSingleSelection(bool single)
{
    tree_->setSelectionMode(single ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
}

void OrgStructWidget::setRootDepartment(const QString& departmentKey)
{
    rootDepartment_ = departmentKey;
    rebuild();
}

void OrgStructWidget::resetRoot()
{
    if (rootDepartment_.isEmpty())
        return;
    rootDepartment_.clear();
    rebuild();
}

// Returns 1 when the note concerns one of the three tables, whatever the case of its name, and 0
// otherwise.
int OrgStructWidget::MessageData(TEventNciParse* note)
{
    if (!note)
        return 0;
    const QString t = note->tableName;
    if (t.compare(QLatin1String("Organizations"), Qt::CaseInsensitive) == 0 ||
        t.compare(QLatin1String("Departments"), Qt::CaseInsensitive) == 0 ||
        t.compare(QLatin1String("Workers"), Qt::CaseInsensitive) == 0) {
        // Reload when next shown: a burst of changes costs one load.
        dirty_ = true;
        if (isVisible())
            init(module_);
        return 1;
    }
    return 0;
}

void OrgStructWidget::rebuild()
{
    // The flag must be cleared before init, because init ends by calling rebuild again; still set,
    // it would send the two into endless recursion.
    if (dirty_ && module_) {
        dirty_ = false;
        init(module_);
        return;
    }
    tree_->clear();
    if (!tables_)
        return;
    CModelTable* orgs = tables_->GetTableByName(QStringLiteral("Organizations"));
    CModelTable* deps = tables_->GetTableByName(QStringLiteral("Departments"));
    CModelTable* workers = tables_->GetTableByName(QStringLiteral("Workers"));
    // Organisations and departments are both required, or the tree stays empty. The workers table
    // may be absent; the tree then just ends at departments.
    if (!orgs || !orgs->array || !deps || !deps->array)
        return;
    QTextCodec* codec = module_ ? module_->Codec() : nullptr;
    const bool showWorkers = (selectionType_ & OrgStruct::Worker) != 0;

    // Organisation items stay outside the tree, held by this map alone, until the departments are
    // attached. Only then is it known which of them have children.
    QHash<QString, QTreeWidgetItem*> orgItems;
    for (int i = 0; i < MDARecCount(orgs->array); ++i) {
        const MDRData* r = MDARec(orgs->array, 0, i);
        auto* item = new QTreeWidgetItem(QStringList(textOf(codec, orgs->array, r, "name_")));
        const QString key = keyOf(orgs->array, r, "KeyLink");
        item->setData(0, TypeRole, int(OrgStruct::Organization));
        item->setData(0, KeyRole, key);
        item->setData(0, OrgRole, key);
        orgItems.insert(key, item);
    }
    QHash<QString, QTreeWidgetItem*> depItems;
    for (int i = 0; i < MDARecCount(deps->array); ++i) {
        const MDRData* r = MDARec(deps->array, 0, i);
        const QString key = keyOf(deps->array, r, "KeyLink");
        // This filter limits the workers too: those whose department is not in depItems are
        // skipped below.
        if (!rootDepartment_.isEmpty() && key != rootDepartment_)
            continue;
        QTreeWidgetItem* org = orgItems.value(keyOf(deps->array, r, "OrganizationKey"));
        auto* item = new QTreeWidgetItem(QStringList(textOf(codec, deps->array, r, "name_")));
        item->setData(0, TypeRole, int(OrgStruct::Department));
        item->setData(0, KeyRole, key);
        item->setData(0, DepRole, key);
        // A department whose organisation is not found goes to the top level without an OrgRole,
        // so its organisation key reads as empty.
        if (org) {
            item->setData(0, OrgRole, org->data(0, KeyRole));
            org->addChild(item);
        } else {
            tree_->addTopLevelItem(item);
        }
        depItems.insert(key, item);
    }
    if (showWorkers && workers && workers->array) {
        // When the table has no such field, no worker is skipped as deleted.
        const MDRField* deleted = MDRFldByName(workers->array, "deleted_");
        for (int i = 0; i < MDARecCount(workers->array); ++i) {
            const MDRData* r = MDARec(workers->array, 0, i);
            if (deleted && MDRGetAsBool(deleted, r))
                continue;
            QTreeWidgetItem* dep = depItems.value(keyOf(workers->array, r, "DepartmentKey"));
            if (!dep)
                continue;
            const QString last = textOf(codec, workers->array, r, "lastName");
            const QString first = textOf(codec, workers->array, r, "firstName");
            const QString patronymic = textOf(codec, workers->array, r, "patronymicName");
            QString name = last;
            // A space is added only after existing text: an empty last name with "A" and "B" gives
            // "A B", not " A B".
            for (const QString& p : {first, patronymic}) {
                if (!p.isEmpty())
                    name += (name.isEmpty() ? QString() : QStringLiteral(" ")) + p;
            }
            auto* item = new QTreeWidgetItem(QStringList(name));
            item->setData(0, LastRole, last);
            item->setData(0, FirstRole, first);
            item->setData(0, PatronymicRole, patronymic);
            const MDRField* group = MDRFldByName(workers->array, "safetyGroup");
            item->setData(0, GroupRole, group && !MDRIsNull(group, r) ? MDRGetAsInt32(group, r) : 0);
            item->setData(0, TypeRole, int(OrgStruct::Worker));
            item->setData(0, KeyRole, keyOf(workers->array, r, "KeyLink"));
            // Both parent keys come from the department item, so a worker agrees with the place
            // where it is shown.
            item->setData(0, OrgRole, dep->data(0, OrgRole));
            item->setData(0, DepRole, dep->data(0, KeyRole));
            dep->addChild(item);
        }
    }
    // Each item must end here either in the tree, which then owns it, or deleted, since the map
    // does not own its items.
    for (QTreeWidgetItem* org : qAsConst(orgItems)) {
        // With a root department, organisations without it are left out.
        if (rootDepartment_.isEmpty() || org->childCount() > 0)
            tree_->addTopLevelItem(org);
        else
            delete org;
    }
    tree_->sortItems(0, Qt::AscendingOrder);
    // Depth 0 opens the organisations to show departments. With a root department, depth 1 opens
    // that department as well, so its workers are in view.
    tree_->expandToDepth(rootDepartment_.isEmpty() ? 0 : 1);
    // New items start out visible, so the text already typed has to be applied again.
    applyFilter(filter_->text());
}

// An item stays visible when it or something below it matches. For "ann", a department "Sales"
// holding "Anna" and "Boris" stays because of Anna, and Boris is hidden.
void OrgStructWidget::applyFilter(const QString& text)
{
    std::function<bool(QTreeWidgetItem*)> visit = [&](QTreeWidgetItem* item) {
        bool any = text.isEmpty() || item->text(0).contains(text, Qt::CaseInsensitive);
        // The recursive call stands left of the ||, so every child is visited and gets its own
        // hidden state even after a match was found.
        for (int i = 0; i < item->childCount(); ++i)
            any = visit(item->child(i)) || any;
        item->setHidden(!any);
        return any;
    };
    for (int i = 0; i < tree_->topLevelItemCount(); ++i)
        visit(tree_->topLevelItem(i));
}

// Item types are single bits, so one AND tests membership in the mask. A null item cannot be
// picked.
bool OrgStructWidget::canPick(const QTreeWidgetItem* item) const
{
    return item && (item->data(0, TypeRole).toInt() & selectionType_) != 0;
}

// A null item gives the default result with type 0. The worker key, name parts and group are
// filled for workers only.
OrgStruct::SelectedItem OrgStructWidget::itemOf(const QTreeWidgetItem* item) const
{
    OrgStruct::SelectedItem s;
    if (!item)
        return s;
    s.type = item->data(0, TypeRole).toInt();
    s.organizationKey = item->data(0, OrgRole).toString();
    s.departmentKey = item->data(0, DepRole).toString();
    if (s.type == OrgStruct::Worker) {
        s.workerKey = item->data(0, KeyRole).toString();
        s.lastName = item->data(0, LastRole).toString();
        s.firstName = item->data(0, FirstRole).toString();
        s.patronymicName = item->data(0, PatronymicRole).toString();
        s.group = item->data(0, GroupRole).toInt();
    }
    s.name = item->text(0);
    return s;
}

void OrgStructWidget::pickCurrent()
{
    QTreeWidgetItem* item = tree_->currentItem();
    if (canPick(item))
        emit itemSelected(itemOf(item));
}

// Keys are compared without regard to type, but an item outside the selection mask is passed over.
// The first match becomes current and is reported through itemSelected.
bool OrgStructWidget::pickKey(const QString& key)
{
    QTreeWidgetItemIterator it(tree_);
    for (; *it; ++it) {
        if ((*it)->data(0, KeyRole).toString() == key && canPick(*it)) {
            tree_->setCurrentItem(*it);
            pickCurrent();
            return true;
        }
    }
    return false;
}

// The selection mask is not consulted here. When nothing matches, the current item is cleared, so
// selectedItem does not go on returning an earlier choice.
bool OrgStructWidget::setCurrectItem(int type, const QString& key)
{
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        if ((*it)->data(0, TypeRole).toInt() == type && (*it)->data(0, KeyRole).toString() == key) {
            tree_->setCurrentItem(*it);
            return true;
        }
    }
    tree_->setCurrentItem(nullptr);
    return false;
}

OrgStruct::SelectedItem OrgStructWidget::selectedItem() const { return itemOf(tree_->currentItem()); }

OrgStructDialog::OrgStructDialog(QWidget* parent, int flags) : CPopTemplate(parent, flags)
{
    setObjectName(QStringLiteral("OrgStructDialog"));
    setWindowTitle(tr("Организационная структура"));
    resize(420, 520);
    auto* layout = new QVBoxLayout(this);
    widget_ = new OrgStructWidget(this);
    layout->addWidget(widget_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    okButton_ = new QPushButton(tr("Выбрать"), this);
    okButton_->setObjectName(QStringLiteral("selectButton"));
    // Disabled until the widget reports a pickable current item through pickableChanged.
    okButton_->setEnabled(false);
    auto* cancel = new QPushButton(tr("Отмена"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    buttons->addWidget(okButton_);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(okButton_, &QPushButton::clicked, widget_, &OrgStructWidget::pickCurrent);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(widget_, &OrgStructWidget::pickableChanged, okButton_, &QPushButton::setEnabled);
    // Closing comes before the signal, so a directly connected handler runs with the dialog
    // already closed.
    connect(widget_, &OrgStructWidget::itemSelected, this, [this](const OrgStruct::SelectedItem& item) {
        close();
        emit itemSelected(item);
    });
}

// A change note that came while the dialog was hidden only set the dirty flag. This rebuild acts
// on it before the base class handles the event.
void OrgStructDialog::showEvent(QShowEvent* event)
{
    widget_->rebuild();
    CPopTemplate::showEvent(event);
}
