/*
 * Offers record templates in a tree with up to three top groups: the department's, the
 * organisation type's and the public ones. A reload reads the categories into a hash, finds each
 * template's group by climbing to its topmost category, and creates category items on demand, so
 * branches without an offered template do not appear. The choice is remembered as a key rather
 * than as a row or item, which lets it survive a reload. While the code itself moves the current
 * item, quiet_ mutes the tree's signal and the method reports the outcome itself.
 */
#include "TemplatesWidget.h"

#include "HtmlParser.h"

#include <QHash>
#include <QHeaderView>
#include <QTextCodec>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

enum Roles { KindRole = Qt::UserRole, KeyRole = Qt::UserRole + 1 };
// The numeric order matters: sortTree() compares these values, which puts categories (1) before
// templates (2).
enum Kind { GroupItem = 0, CategoryItem = 1, TemplateItem = 2 };

// Reads a key field as Latin-1, unlike names, which go through the codec in text(). A missing
// field or a null value gives an empty key.
QString keyText(const MDArray* array, const MDRData* row, const char* field)
{
    const MDRField* f = MDRFldByName(array, field);
    return f && !MDRIsNull(f, row) ? QString::fromLatin1(MDRGetBytes(f, row)) : QString();
}

// The row of that KeyLink: a seek where key 0 is on KeyLink, else a walk.
MDRData* rowByKey(const MDArray* a, const QByteArray& k)
{
    if (!a || k.isEmpty())
        return nullptr;
    // The seek compares just the first field of key 0, so it is used when that key consists of
    // KeyLink and nothing else. An array whose key 0 has no fields reports an empty spec and is
    // walked.
    if (MDAKeySpec(a, 0).compare("KeyLink", Qt::CaseInsensitive) == 0)
        return MDARecSeekV(a, 0, k.constData(), 0);
    const MDRField* f = MDRFldByName(a, "KeyLink");
    for (int i = 0; f && i < MDARecCount(a); ++i) {
        MDRData* r = MDARec(a, 0, i);
        if (MDRGetBytes(f, r) == k)
            return r;
    }
    return nullptr;
}

// Categories first, then templates, each by name.
void sortTree(QTreeWidgetItem* item)
{
    QList<QTreeWidgetItem*> children = item->takeChildren();
    std::stable_sort(children.begin(), children.end(), [](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        const int ka = a->data(0, KindRole).toInt(), kb = b->data(0, KindRole).toInt();
        if (ka != kb)
            return ka < kb;
        return QString::localeAwareCompare(a->text(0), b->text(0)) < 0;
    });
    item->addChildren(children);
    for (QTreeWidgetItem* c : children)
        sortTree(c);
}

}  // namespace

TemplatesWidget::TemplatesWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TemplatesWidget"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("templatesTree"));
    tree_->setHeaderHidden(true);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(tree_);
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (!quiet_)
            takeCurrent(item);
    });
}

TemplatesWidget::~TemplatesWidget() = default;

// Only stores the filter; the tree shows it after the next reloadTemplates().
void TemplatesWidget::setTemplateProps(const QStringList& props, bool required)
{
    props_ = props;
    required_ = required;
}

QString TemplatesWidget::text(const MDArray* array, const MDRData* row, const char* field) const
{
    const MDRField* f = MDRFldByName(array, field);
    if (!f || MDRIsNull(f, row))
        return QString();
    const QByteArray b = MDRGetBytes(f, row);
    return codec_ ? codec_->toUnicode(b) : QString::fromUtf8(b);
}

QString TemplatesWidget::nameOf(CModelTable* table, const QString& key) const
{
    if (!table || !table->array || key.isEmpty())
        return QString();
    const MDRData* row = rowByKey(table->array, key.toLatin1());
    return row ? text(table->array, row, "name_") : QString();
}

// Without properties everything is offered. With {A, B} and a template that carries just B,
// required true offers it and required false hides it.
bool TemplatesWidget::isOffered(const MDRData* row, const MDRField* html) const
{
    if (props_.isEmpty())
        return true;
    const HtmlParser parser(html ? MDRGetBytes(html, row) : QByteArray());
    bool any = false;
    for (const QString& p : props_)
        any = any || parser.isExistTemplateProperty(p.toStdString());
    return required_ ? any : !any;
}

// Rebuilds the tree in fixed steps: categories into a hash, templates to their places, groups
// sorted and attached, then the earlier choice restored. The categories must be complete first,
// since a parent may stand after its child in the table.
void TemplatesWidget::reloadTemplates()
{
    // Clearing the tree changes the current item; unmuted, that would wipe currentKey_ before the
    // choice could be restored.
    quiet_ = true;
    tree_->clear();
    const QString before = currentKey_;

    struct Cat {
        QString parent, orgType, department, name;
    };
    QHash<QString, Cat> cats;
    if (cats_ && cats_->array) {
        const MDArray* a = cats_->array;
        for (int i = 0; i < MDARecCount(a); ++i) {
            const MDRData* r = MDARec(a, 0, i);
            cats.insert(keyText(a, r, "KeyLink"), Cat{keyText(a, r, "ParentKey"), keyText(a, r, "OrgTypeKey"),
                                                      keyText(a, r, "DepartmentKey"), text(a, r, "nameLoc")});
        }
    }

    // The department's own templates come first, then the organisation type's, then the public ones.
    QTreeWidgetItem* groups[3] = {};
    const QString groupNames[3] = {nameOf(departments_, rootDep_), nameOf(orgTypes_, rootOrg_), tr("Общие шаблоны")};
    // Climbs to the topmost known category, whose department or organisation key alone decides the
    // group; a subcategory's own keys are not looked at. Gives 0 for the department, 1 for the
    // organisation type, 2 for public, and -1 for an unknown category or one of another owner.
    auto groupOf = [&](const QString& categoryKey) -> int {
        QString key = categoryKey;
        // A damaged parent chain (a cycle) must not hang the reload.
        for (int depth = 0; depth <= cats.size(); ++depth) {
            auto it = cats.constFind(key);
            if (it == cats.constEnd())
                return -1;
            // A category whose parent is not in the table is treated as a topmost one.
            if (!it->parent.isEmpty() && cats.contains(it->parent)) {
                key = it->parent;
                continue;
            }
            if (!it->department.isEmpty())
                return it->department == rootDep_ && !rootDep_.isEmpty() ? 0 : -1;
            if (!it->orgType.isEmpty())
                return it->orgType == rootOrg_ && !rootOrg_.isEmpty() ? 1 : -1;
            return 2;
        }
        return -1;
    };
    QHash<QString, QTreeWidgetItem*> catItems;
    // Returns the item of a category, creating its ancestors and the group item first where
    // needed. The recursion ends because it is called just for categories that groupOf() placed,
    // which rules out a cycle above them.
    std::function<QTreeWidgetItem*(const QString&, int)> categoryItem = [&](const QString& key, int group) {
        if (QTreeWidgetItem* item = catItems.value(key))
            return item;
        const Cat& c = cats[key];
        QTreeWidgetItem* parent = nullptr;
        if (!c.parent.isEmpty() && cats.contains(c.parent)) {
            parent = categoryItem(c.parent, group);
        } else {
            if (!groups[group]) {
                groups[group] = new QTreeWidgetItem(QStringList(groupNames[group]));
                groups[group]->setData(0, KindRole, int(GroupItem));
                // Groups and categories are enabled, so they can be expanded, but not selectable;
                // only templates can be chosen.
                groups[group]->setFlags(Qt::ItemIsEnabled);
            }
            parent = groups[group];
        }
        auto* item = new QTreeWidgetItem(parent, QStringList(c.name));
        item->setData(0, KindRole, int(CategoryItem));
        item->setData(0, KeyRole, key);
        item->setFlags(Qt::ItemIsEnabled);
        catItems.insert(key, item);
        return item;
    };

    if (templates_ && templates_->array) {
        const MDArray* a = templates_->array;
        const MDRField* html = MDRFldByName(a, "html");
        for (int i = 0; i < MDARecCount(a); ++i) {
            const MDRData* r = MDARec(a, 0, i);
            const QString category = keyText(a, r, "CategoryKey");
            const int group = groupOf(category);
            if (group < 0 || !isOffered(r, html))
                continue;
            auto* item = new QTreeWidgetItem(categoryItem(category, group), QStringList(text(a, r, "nameLoc")));
            item->setData(0, KindRole, int(TemplateItem));
            item->setData(0, KeyRole, keyText(a, r, "KeyLink"));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        }
    }
    // Groups are attached in array order and are not sorted among themselves; a group that
    // received no template was never created.
    for (QTreeWidgetItem* g : groups) {
        if (!g)
            continue;
        sortTree(g);
        tree_->addTopLevelItem(g);
    }
    tree_->expandAll();
    if (!before.isEmpty()) {
        for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
            if ((*it)->data(0, KindRole).toInt() == TemplateItem && (*it)->data(0, KeyRole).toString() == before) {
                // Still muted: the choice is the same as before, so nothing is emitted.
                tree_->setCurrentItem(*it);
                quiet_ = false;
                return;
            }
        }
    }
    // Unmuted before the signal below, so a slot that chooses another template is handled
    // normally.
    quiet_ = false;
    if (before.isEmpty())
        return;
    currentKey_.clear();
    emit selectionChanged();  // the chosen template is gone
}

// The common end of a change of choice: a group, a category or no item gives an empty key, and an
// unchanged key emits nothing.
void TemplatesWidget::takeCurrent(QTreeWidgetItem* item)
{
    const QString key =
        item && item->data(0, KindRole).toInt() == TemplateItem ? item->data(0, KeyRole).toString() : QString();
    if (key == currentKey_)
        return;
    currentKey_ = key;
    emit selectionChanged();
}

bool TemplatesWidget::selectTemplate(const QString& keyLink)
{
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        if ((*it)->data(0, KindRole).toInt() == TemplateItem && (*it)->data(0, KeyRole).toString() == keyLink) {
            // Muted so that takeCurrent() below runs once, directly, and not a second time through
            // the tree's signal.
            quiet_ = true;
            tree_->setCurrentItem(*it);
            quiet_ = false;
            takeCurrent(*it);
            return true;
        }
    }
    return false;
}

// Sets the key itself instead of calling takeCurrent(), because the signal must come even when the
// choice is unchanged or the tree offers no template.
void TemplatesWidget::selectFirstTemplate()
{
    QTreeWidgetItem* first = nullptr;
    for (QTreeWidgetItemIterator it(tree_); *it && !first; ++it)
        if ((*it)->data(0, KindRole).toInt() == TemplateItem)
            first = *it;
    quiet_ = true;
    tree_->setCurrentItem(first);
    if (!first)
        tree_->clearSelection();
    quiet_ = false;
    currentKey_ = first ? first->data(0, KeyRole).toString() : QString();
    emit selectionChanged();
}

void TemplatesWidget::clearSelection()
{
    quiet_ = true;
    // The current item and the selection are separate states of the view, so both are reset.
    tree_->setCurrentItem(nullptr);
    tree_->clearSelection();
    quiet_ = false;
    takeCurrent(nullptr);
}

MDRData* TemplatesWidget::currentTemplate() const
{
    if (currentKey_.isEmpty() || !templates_ || !templates_->array)
        return nullptr;
    return rowByKey(templates_->array, currentKey_.toLatin1());
}

QStringList TemplatesWidget::templateKeys() const
{
    QStringList keys;
    for (QTreeWidgetItemIterator it(tree_); *it; ++it)
        if ((*it)->data(0, KindRole).toInt() == TemplateItem)
            keys << (*it)->data(0, KeyRole).toString();
    return keys;
}
