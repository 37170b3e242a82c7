// What changes a template tree: new categories and templates, deletion,
// copy and paste, and moves. New and pasted items are pending rows saved with
// the other edits; deletions and moves go to the server at once, each one block.
#include "TemplateTab.h"

#include "TemplateRows.h"
#include "TemplatesEditSourceModel.h"
#include "TemplatesProxyModel.h"

#include <logbook/FieldLists.h>

#include <OrvCliMod.h>
#include <OrvCliSes.h>
#include <PopMessageBox.h>

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QDialogButtonBox>
#include <QHash>
#include <QLineEdit>
#include <QMimeData>
#include <QSet>
#include <QTextCodec>
#include <QTreeView>
#include <QVector>

using TemplateRows::isEmpty;
using TemplateRows::value;

namespace {

// The clipboard entry under this name holds just the template's KeyLink, not its name or html, so
// copyItem and pasteItem must agree on it.
const char kClipboardFormat[] = "logbook_template";

// A request table of one server table's fields, destroyed with the holder.
struct RequestTable {
    // The holder owns table.array from MDACreate until its destructor, so a pointer to the array
    // must not outlive the holder.
    CModelTable table;
    RequestTable(const char* name, const MDFldDesc* fields, int count) : table(QLatin1String(name), MDACreate())
    {
        MDAFldAdd(table.array, count, fields);
    }
    ~RequestTable() { MDADestroy(table.array); }
    // A copy would hold the same array pointer, and the array would then be destroyed twice.
    RequestTable(const RequestTable&) = delete;
    RequestTable& operator=(const RequestTable&) = delete;
    int rows() const { return MDARecCount(table.array); }
};

RequestTable categoryRequest()
{
    // With copying deleted there is no move constructor either, so this return compiles only where
    // the result is built directly in the caller, as C++17 guarantees.
    return RequestTable("LogbookCatsTemplate", LogbookCatsTemplateFields, fieldCount(LogbookCatsTemplateFields));
}

RequestTable templateRequest()
{
    return RequestTable("LogbookTemplates", LogbookTemplatesFields, fieldCount(LogbookTemplatesFields));
}

// A delete row for the key.
void addDelete(CModelTable& table, const QByteArray& key)
{
    // The row names its target by KeyLink alone; no other field is set.
    MDRData* row = TemplateRows::create(table.array, MDR_FLAG_DELETE);
    TemplateRows::set(row, "KeyLink", key, true);
    table.result = MDARecPost(table.array, row) ? 0 : -1;
}

}  // namespace

QByteArray TemplateTab::encodeText(const QString& text) const
{
    // The session's code page decides the stored bytes, with UTF-8 as the fallback. The size in
    // bytes can differ from the number of characters: "Новый шаблон" has 12 characters, but 23
    // bytes in UTF-8. inspectName compares the bytes with the field's width before a save.
    QTextCodec* codec = module_ ? module_->Codec() : nullptr;
    const QByteArray bytes = codec ? codec->fromUnicode(text) : text.toUtf8();
    return bytes.isNull() ? QByteArray("") : bytes;  // an empty text is stored as text, not NULL
}

void TemplateTab::focusName(QLineEdit* editor)
{
    if (!editor)
        return;
    editor->setFocus(Qt::OtherFocusReason);
    // With the whole name selected, the first typed character replaces the default name.
    editor->selectAll();
}

// ---------------------------------------------------------------- creation

void TemplateTab::createRootFolder()
{
    if (!isRootCreatable())
        return;
    // The invalid index stands for the top of the tree, and the three empty keys become NULL
    // links, so the new category has no parent of any kind.
    createFolderRecord(QModelIndex(), QByteArray(), QByteArray(), QByteArray(), tr("Новая категория"));
    focusName(categoryNameEditor());
}

void TemplateTab::createFolder()
{
    // The view's current index belongs to the proxy. It must be mapped to the source model before
    // a record can be read from it or a handler called with it. The handler is reached through a
    // member pointer, so each kind of tree can fill the links in its own way.
    const QModelIndex current = ui->templatesTree->currentIndex();
    if (isFolderCreatable() && current.isValid()) {
        const QModelIndex source = proxy_->mapToSource(current);
        (this->*newFolder_)(source, sourceModel_->recordByIndex(source));
    }
    // This runs even when nothing was created; focusName accepts a null editor.
    focusName(categoryNameEditor());
}

void TemplateTab::createTemplate()
{
    const QModelIndex current = ui->templatesTree->currentIndex();
    if (isTemplateCreatable() && current.isValid()) {
        const QModelIndex source = proxy_->mapToSource(current);
        (this->*newTemplate_)(source, sourceModel_->recordByIndex(source));
    }
    focusName(templateNameEditor());
}

void TemplateTab::insertNewFolder(const QModelIndex& parent, const QByteArray& parentKey, const QByteArray& orgTypeKey,
                                  const QByteArray& departmentKey)
{
    createFolderRecord(parent, parentKey, orgTypeKey, departmentKey, tr("Новая подкатегория"));
}

void TemplateTab::insertNewTemplate(const QModelIndex& parent, MDRData* category)
{
    // The null name asks for the default one. The html starts empty, and inspectEditTemplates
    // refuses to save the row until it holds visible text or a parameter.
    createTemplateRecord(parent, value(category, "KeyLink"), QByteArray(), QByteArray());
}

// Posts an INSERT row to catsTemplateEdit and returns it, or null when the row could not be made
// or posted. Nothing reaches the server here; the row travels with the next save.
MDRData* TemplateTab::createFolderRecord(const QModelIndex& parent, const QByteArray& parentKey,
                                         const QByteArray& orgTypeKey, const QByteArray& departmentKey,
                                         const QString& name)
{
    MDRData* row = TemplateRows::create(catsTemplateEdit.array, MDR_FLAG_INSERT);
    if (!row)
        return nullptr;
    // A null array is stored as NULL, while an empty one that is not null would be stored as empty
    // text. This turns both into NULL, so an absent link always looks the same.
    auto keyOrNull = [](const QByteArray& k) { return k.isEmpty() ? QByteArray() : k; };
    // The key is made on the client, so the row has its identity before the server has seen it.
    TemplateRows::set(row, "KeyLink", GenGuid32(), true);
    TemplateRows::set(row, "ParentKey", keyOrNull(parentKey), true);
    TemplateRows::set(row, "OrgTypeKey", keyOrNull(orgTypeKey), true);
    TemplateRows::set(row, "DepartmentKey", keyOrNull(departmentKey), true);
    TemplateRows::set(row, "nameLoc", encodeText(name), true);
    // A new category follows the parent's categories, before its templates.
    sourceModel_->beginInsertRow(sourceModel_->folderCount(parent), parent);
    MDRData* posted = MDARecPost(catsTemplateEdit.array, row);
    catsTemplateEdit.result = posted ? 0 : -1;
    sourceModel_->endInsertRow();
    if (!posted)
        return nullptr;
    setFocusOn(posted);
    // Signals that edits are pending and, in an editable tree, stops the view from accepting drops
    // until they are saved or cancelled.
    updateEditStatus();
    return posted;
}

MDRData* TemplateTab::createTemplateRecord(const QModelIndex& parent, const QByteArray& categoryKey,
                                           const QByteArray& name, const QByteArray& html)
{
    MDRData* row = TemplateRows::create(templatesEdit.array, MDR_FLAG_INSERT);
    if (!row || categoryKey.isEmpty())
        return nullptr;
    TemplateRows::set(row, "KeyLink", GenGuid32(), true);
    TemplateRows::set(row, "CategoryKey", categoryKey, true);
    // Only a null name gets the default. An empty name that is not null is kept, and inspectName
    // then refuses it at the save.
    TemplateRows::set(row, "nameLoc", name.isNull() ? encodeText(tr("Новый шаблон")) : name, true);
    TemplateRows::set(row, "html", html, true);
    // Templates come after the categories of the same parent, so a new one goes to the end.
    sourceModel_->beginAppendRow(parent);
    MDRData* posted = MDARecPost(templatesEdit.array, row);
    templatesEdit.result = posted ? 0 : -1;
    sourceModel_->endAppendRow();
    if (!posted)
        return nullptr;
    setFocusOn(posted);
    updateEditStatus();
    return posted;
}

// ---------------------------------------------------------------- deletion

void TemplateTab::deleteSelected()
{
    // This method only prepares the question. It notes the key and the kind of the item, and
    // answerDelete does the deletion once the user has agreed.
    if (!ui->templatesTree->currentIndex().isValid()) {
        showError(tr("Не выбран элемент для удаления!"));
        return;
    }
    if (!isItemDeletable())
        return;
    MDRData* record = currentRecord();
    QString question;
    if (isContains(&catsTemplate, record)) {
        deleteCategory_ = true;
        deleteKey_ = value(record, "KeyLink");
        askDelete();
        return;
    } else if (isContains(&templates, record)) {
        question = tr("Удалить шаблон?");
        deleteCategory_ = false;
    } else {
        showError(tr("Не удалось определить элемент для удаления"));
        qWarning().noquote() << "void TemplateTab::deleteSelected()"
                             << "index contains unknown record in internalPointer().";
        return;
    }
    // The answer acts on this item, whatever is selected by then.
    deleteKey_ = value(record, "KeyLink");
    // The pair holds categories first, then templates; a single template is therefore 0 and 1.
    deleteCount_ = qMakePair(0, 1);
    showDeleteQuestion(question);
}

// A dry run of the deletion: the same walk fills two temporary request tables, which are counted
// and thrown away. The numbers in the question therefore follow the same rules as the request
// itself. A category that is not found or not shown gives 0 and 0.
QPair<int, int> TemplateTab::deleteCounts(const QByteArray& categoryKey)
{
    RequestTable cats = categoryRequest();
    RequestTable tmpls = templateRequest();
    if (MDRData* category = recordByKeyLink(&catsTemplate, categoryKey.constData()))
        deleteFolder(category, cats.table, tmpls.table);
    return qMakePair(cats.rows(), tmpls.rows());
}

void TemplateTab::askDelete()
{
    // The question names what goes; the answer deletes only that.
    deleteCount_ = deleteCounts(deleteKey_);
    // The category counts itself, so a total of 1 means that it is empty. With one sub-category
    // and 3 templates the pair is 2 and 3, and the longer question names both numbers.
    const QString question =
        deleteCount_.first + deleteCount_.second <= 1
            ? tr("Удалить категорию?")
            : tr("Категория не пуста, удалится также содержимой этой категории.\n"
                 "Будет удалено категорий: %1, шаблонов: %2.\nУдалить категорию?")
                  .arg(deleteCount_.first)
                  .arg(deleteCount_.second);
    showDeleteQuestion(question);
}

void TemplateTab::showDeleteQuestion(const QString& question)
{
    // Without a message box no question can be asked, and so nothing is deleted.
    if (!msgBox_)
        return;
    QDialogButtonBox* box = msgBox_->buttonBox();
    // The box is shared with showError. Slots of this object left from an earlier message would
    // run on the next click too, and two questions in a row would call answerDelete twice.
    disconnect(box, SIGNAL(clicked(QAbstractButton*)), this, nullptr);
    msgBox_->setMessage(tr("Удаление"), question, CPopMessageBox::QuestionIcon, CPopMessageBox::YesNoButtons, nullptr);
    connect(box, SIGNAL(clicked(QAbstractButton*)), this, SLOT(answerDelete(QAbstractButton*)));
    msgBox_->resize(350, 110);
    msgBox_->show();
}

void TemplateTab::answerDelete(QAbstractButton* button)
{
    if (msgBox_) {
        disconnect(msgBox_->buttonBox(), SIGNAL(clicked(QAbstractButton*)), this, nullptr);
        msgBox_->close();
    }
    // The key is taken out before anything else, so one question can lead to one deletion at most;
    // a further call finds an empty key and returns.
    const QByteArray key = deleteKey_;
    deleteKey_.clear();
    // Only a button with role 5 goes on. A null button or any other role leaves the item alone.
    if (!button || CPopMessageBox::ButtonRole(button) != 5 || key.isEmpty())
        return;
    // The gate again: the rights, and no pending edit since the question.
    if (rights_ == 0 || isExistUnsaved() || !module_ || !module_->Ses())
        return;

    // The request is built anew from the present tables rather than kept from the question, so
    // rows that have gone since then are not sent.
    RequestTable cats = categoryRequest();
    RequestTable tmpls = templateRequest();
    if (deleteCategory_) {
        if (MDRData* category = recordByKeyLink(&catsTemplate, key.data()))
            deleteFolder(category, cats.table, tmpls.table);
    } else if (MDRData* tmpl = recordByKeyLink(&templates, key.data())) {
        deleteTemplate(tmpl, tmpls.table);
    }
    if (cats.rows() + tmpls.rows() == 0)
        return;  // the item went meanwhile
    // If the question said 2 and 3 and the walk now finds 2 and 4, nothing is sent and the user
    // sees the new numbers first.
    if (deleteCategory_ && qMakePair(cats.rows(), tmpls.rows()) != deleteCount_) {
        // Another workstation changed the subtree since the question: ask again.
        deleteKey_ = key;
        askDelete();
        return;
    }

    COrvCliSes* ses = module_->Ses();
    // Both updates travel in one block, templates before categories, so that no template is left
    // naming a category already deleted. The tree's own tables are not touched here.
    ses->BlockBeg();
    if (tmpls.rows() > 0)
        ses->SqlUpdate(tmpls.table.name, tmpls.table.array, true, nullptr);
    if (cats.rows() > 0)
        ses->SqlUpdate(cats.table.name, cats.table.array, true, nullptr);
    if (!ses->BlockEnd(true, nullptr))
        showError(tr("При изменения данных возникла ошибка.\nДанные не были изменены!"));
}

void TemplateTab::deleteFolder(MDRData* category, CModelTable& cats, CModelTable& tmpls)
{
    // Exactly what the tree shows below the category goes: a category whose
    // ParentKey names it but that the tree shows under a department or an
    // organisation type lives on. The walk keeps its own stack (any depth),
    // and a category is visited once, so a damaged chain cannot loop.
    const QModelIndex top = sourceModel_ ? sourceModel_->indexByRecord(category) : QModelIndex();
    if (!top.isValid())
        return;
    // Depth first: a category's sub-categories with their contents, then its
    // templates, then the category itself.
    struct Step {
        QModelIndex index;
        // The child row to look at next, kept so that the walk resumes there after a sub-category
        // is finished.
        int next;
    };
    QVector<Step> stack{{top, 0}};
    QSet<const MDRData*> visited{sourceModel_->recordByIndex(top)};
    while (!stack.isEmpty()) {
        Step& step = stack.last();
        // Take A with a sub-category B at row 0 and a template t at row 1. B is pushed, found to
        // be without children and added; back in A, t is passed over as no category; then A is
        // popped, t is added, and A last. The result is 2 categories and 1 template.
        if (step.next < sourceModel_->rowCount(step.index)) {
            const QModelIndex child = sourceModel_->index(step.next++, 0, step.index);
            const MDRData* c = sourceModel_->recordByIndex(child);
            if (isServerCategory(c) && !visited.contains(c)) {
                visited.insert(c);
                // The append may move the vector's storage, so the reference "step" must not be
                // used after this line.
                stack.append({child, 0});
            }
            continue;
        }
        // The index is copied first because removeLast ends the life of the element that "step"
        // refers to.
        const QModelIndex done = step.index;
        stack.removeLast();
        for (int i = 0, n = sourceModel_->rowCount(done); i < n; ++i) {
            MDRData* c = sourceModel_->recordByIndex(sourceModel_->index(i, 0, done));
            if (isServerTemplate(c))
                deleteTemplate(c, tmpls);
        }
        // A delete row without a key would name no record, so none is made.
        const QByteArray key = value(sourceModel_->recordByIndex(done), "KeyLink");
        if (!key.isEmpty())
            addDelete(cats, key);
    }
}

void TemplateTab::deleteTemplate(MDRData* tmpl, CModelTable& tmpls) { addDelete(tmpls, value(tmpl, "KeyLink")); }

// ---------------------------------------------------------------- copy and paste

void TemplateTab::copyItem()
{
    if (rights_ == 0 || !isCanCopy())
        return;
    MDRData* record = currentRecord();
    // Only a template of the server table that has a key can be copied; a category or a pending
    // new template leaves the clipboard as it was.
    if (!isContains(&templates, record) || isEmpty(record, "KeyLink"))
        return;
    auto* data = new QMimeData;
    data->setData(QLatin1String(kClipboardFormat), value(record, "KeyLink"));
    // The clipboard takes ownership of the data object, so it must not be deleted here.
    QApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

void TemplateTab::pasteItem()
{
    if (rights_ == 0 || !isCanPaste())
        return;
    QClipboard* clipboard = QApplication::clipboard();
    const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
    QByteArray key = data ? data->data(QLatin1String(kClipboardFormat)) : QByteArray();
    // Anything from the first zero byte on is cut, so the bytes A, B, 0, 0 give the key AB.
    const int zero = key.indexOf('\0');
    if (zero >= 0)
        key.truncate(zero);
    // The template is looked up now, so the paste takes its present name and html, not those at
    // the time of copying. If it has been deleted since, nothing is pasted, but the clipboard is
    // still emptied.
    if (MDRData* source = key.isEmpty() ? nullptr : recordByKeyLink(&templates, key.data()))
        pasteTemplate(source);
    // A copied template is pasted at most once.
    clipboard->clear(QClipboard::Clipboard);
}

void TemplateTab::pasteTemplate(MDRData* source)
{
    const QModelIndex current = ui->templatesTree->currentIndex();
    if (!current.isValid() || !source)
        return;
    // Pasting onto a template puts the copy beside it, in the same category; any other item
    // becomes the parent itself.
    QModelIndex parent = proxy_->mapToSource(current);
    if (isContains(&templates, sourceModel_->recordByIndex(parent)))
        parent = parent.parent();
    // The model's UserRole has to give the parent's key, since it is stored as CategoryKey. An
    // index without a model gives an empty key, which createTemplateRecord refuses.
    const QByteArray category = parent.model() ? parent.data(Qt::UserRole).toString().toUtf8() : QByteArray();
    // The copy gets a new KeyLink and is a pending row like any new template; the source is only
    // read.
    createTemplateRecord(parent, category, value(source, "nameLoc"),
                         value(source, "html"));
}

// ---------------------------------------------------------------- moves

void TemplateTab::moveItem(const QString& keyLink, const QModelIndex& indexSource)
{
    if (keyLink.isEmpty())
        return;
    // Moves need the editing right and nothing pending: a move's notifications
    // would drop a pending change of the moved item.
    if (!sourceModel_ || !(sourceModel_->flags(indexSource) & Qt::ItemIsDropEnabled) || rights_ == 0 ||
        isExistUnsaved()) {
        emit writeLog(QStringLiteral("void TemplateTab::moveItem(const QString&, const QModelIndex&)"),
                      QStringLiteral("move refused: no right to edit or pending edits exist"));
        return;
    }
    const QByteArray key = keyLink.toUtf8();
    MDRData* target = sourceModel_->recordByIndex(indexSource);
    MDRData* category = recordByKeyLink(&catsTemplate, key.data());
    // Categories are searched first, so at most one of the two pointers is set.
    MDRData* tmpl = category ? nullptr : recordByKeyLink(&templates, key.data());
    // The drop rules again, whoever asks: an item this tree shows and this
    // user may change, onto a place of this tree.
    if ((!category && !tmpl) || !sourceModel_->canMoveTo(key, category != nullptr, indexSource)) {
        emit writeLog(QStringLiteral("void TemplateTab::moveItem(const QString&, const QModelIndex&)"),
                      QStringLiteral("move refused: %1 cannot go there in this tree").arg(keyLink));
        return;
    }
    if (category)
        moveCategory(category, target);
    else if (target)
        moveTemplate(tmpl, target);
}

// True also when the row is the category itself. With A above B above C, moving A onto C checks C,
// then B, then A, and finds the match.
bool TemplateTab::isInsideCategory(const MDRData* row, const QByteArray& categoryKey) const
{
    // Up the chain of parents; a chain longer than the table is a loop.
    const int limit = catsTemplate.array ? MDARecCount(catsTemplate.array) + 1 : 1;
    QByteArray key = value(row, "KeyLink");
    for (int step = 0; step < limit && !key.isEmpty(); ++step) {
        if (key == categoryKey)
            return true;
        const MDRData* c = recordByKeyLink(&catsTemplate, key.data());
        // A parent missing from the table ends the climb, and the answer is false.
        key = c ? value(c, "ParentKey") : QByteArray();
    }
    return false;
}

// A move is a delete and an insert under the same key, sent as one block. The callers have already
// checked module_ and its session and posted the insert half to "moves".
bool TemplateTab::sendMove(CModelTable& moves, MDRData* insertHalf, const QByteArray& key)
{
    // The table is recognised by its address, so the caller must pass the member itself and not a
    // copy.
    const bool category = &moves == &catsTemplateMove;
    RequestTable del = category ? categoryRequest() : templateRequest();
    RequestTable ins = category ? categoryRequest() : templateRequest();
    addDelete(del.table, key);
    // Only this move's insert half travels; earlier ones wait for their notifications.
    TemplateRows::copyInto(ins.table.array, insertHalf);
    COrvCliSes* ses = module_->Ses();
    ses->BlockBeg();
    // The delete goes first because the insert brings back the same KeyLink.
    ses->SqlUpdate(del.table.name, del.table.array, true, nullptr);
    ses->SqlUpdate(ins.table.name, ins.table.array, true, nullptr);
    if (ses->BlockEnd(true, nullptr))
        return true;
    // After a failure no notification will come for this half, so it leaves the table. The
    // caller's pointer to it is then dead and must not be used.
    MDARecDel(moves.array, insertHalf);
    showError(tr("При изменения данных возникла ошибка.\nДанные не были изменены!"));
    return false;
}

void TemplateTab::moveCategory(MDRData* category, MDRData* target)
{
    if (!category || !module_ || !module_->Ses())
        return;
    const QByteArray key = value(category, "KeyLink");
    // At most one of the three keys is filled below, so a category hangs under one kind of parent,
    // or under none at the top.
    QByteArray parentKey, orgTypeKey, departmentKey;
    if (target && isContains(OrgTypes, target)) {
        orgTypeKey = value(target, "KeyLink");
    } else if (target && isContains(Departments, target)) {
        departmentKey = value(target, "KeyLink");
    } else if (target && isContains(&catsTemplate, target)) {
        parentKey = value(target, "KeyLink");
        // Such a move would cut the branch off from the tree, as its own top would hang below
        // itself.
        if (isInsideCategory(target, key)) {
            emit writeLog(QStringLiteral("void TemplateTab::moveCategory(MDArrayRec*, MDArrayRec*)"),
                          QStringLiteral("Can not move a category into itself"));
            return;
        }
    } else if (!target && type_ == Public) {
        // The public tree's empty area: the category becomes a top category.
    } else {
        emit writeLog(QStringLiteral("void TemplateTab::moveCategory(MDArrayRec*, MDArrayRec*)"),
                      QStringLiteral("Can not find destination parent"));
        return;
    }
    // An empty key is no key, as NULL is.
    auto keyOf = [category](const char* field) {
        return isEmpty(category, field) ? QByteArray() : value(category, field);
    };
    // Dropping a category onto its present parent leaves all three keys equal, and no request is
    // sent.
    if (keyOf("ParentKey") == parentKey && keyOf("OrgTypeKey") == orgTypeKey && keyOf("DepartmentKey") == departmentKey)
        return;  // already there

    MDRData* half = TemplateRows::create(catsTemplateMove.array, MDR_FLAG_INSERT);
    TemplateRows::set(half, "KeyLink", key, true);
    TemplateRows::set(half, "ParentKey", parentKey.isEmpty() ? QByteArray() : parentKey, true);
    TemplateRows::set(half, "OrgTypeKey", orgTypeKey.isEmpty() ? QByteArray() : orgTypeKey, true);
    TemplateRows::set(half, "DepartmentKey", departmentKey.isEmpty() ? QByteArray() : departmentKey, true);
    // The old row is deleted, so the insert has to bring the name along with the links.
    TemplateRows::set(half, "nameLoc", value(category, "nameLoc"),
                      true);
    MDRData* posted = MDARecPost(catsTemplateMove.array, half);
    catsTemplateMove.result = posted ? 0 : -1;
    if (posted)
        sendMove(catsTemplateMove, posted, key);
}

void TemplateTab::moveTemplate(MDRData* tmpl, MDRData* target)
{
    if (!tmpl || !isContains(&catsTemplate, target) || !module_ || !module_->Ses())
        return;
    const QByteArray key = value(tmpl, "KeyLink");
    const QByteArray categoryKey = value(target, "KeyLink");
    // A drop onto the template's own category changes nothing, and a category without a key cannot
    // hold a template.
    if (categoryKey.isEmpty() || value(tmpl, "CategoryKey") == categoryKey)
        return;  // already there
    MDRData* half = TemplateRows::create(templatesMove.array, MDR_FLAG_INSERT);
    TemplateRows::set(half, "KeyLink", key, true);
    TemplateRows::set(half, "CategoryKey", categoryKey, true);
    TemplateRows::set(half, "nameLoc", value(tmpl, "nameLoc"), true);
    // The name and html go along because the insert replaces the whole deleted row; a field left
    // out here would be lost.
    TemplateRows::set(half, "html", value(tmpl, "html"), true);
    MDRData* posted = MDARecPost(templatesMove.array, half);
    templatesMove.result = posted ? 0 : -1;
    if (posted)
        sendMove(templatesMove, posted, key);
}
