// How a template tab follows the server: change notifications of the two
// template tables, its own saved and moved items selected; the context menu
// and keys.
#include "TemplateTab.h"

#include "TemplateRows.h"
#include "TemplatesEditSourceModel.h"
#include "TemplatesProxyModel.h"

#include <EventNciParse.h>
#include <HtmlParser.h>
#include <OrvCliMod.h>
#include <OrvCliSes.h>
#include <PopMessageBox.h>
#include <TemplateEditor.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeView>

using TemplateRows::value;

namespace {

bool isTable(const TEventNciParse* n, const char* name)
{
    return n->tableName.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// A null row and a missing field both give false, so callers need not check first. A field counts
// as written only when its user mark is set, whatever value it holds.
bool isWritten(const MDRData* row, const char* field)
{
    const MDRField* f = row ? MDRFldByName(row, field) : nullptr;
    return f && MDRIsUser(f, row);
}

// A template's html in its two parts: the properties comment and the text.
struct HtmlParts {
    QByteArray props, body;
    explicit HtmlParts(const QByteArray& html)
    {
        // Both parts are cut at the same offset, so props + body gives back the input exactly;
        // mergeHtml relies on that when it joins parts from different versions. With a length of 0
        // props is empty and body is the whole html.
        const int n = int(HtmlParser::propertiesLength(html));
        props = html.left(n);
        body = html.mid(n);
    }
};

// Both changed a template's html: the parts only one of them changed are
// joined; false when both changed the same part differently.
bool mergeHtml(const QByteArray& mine, const QByteArray& before, const QByteArray& theirs, QByteArray* merged,
               bool* propsTaken, bool* bodyTaken)
{
    // A three-way merge by part. If before is P1+T1, mine P2+T1 and theirs P1+T2, the result is
    // P2+T2 with bodyTaken true and propsTaken false.
    const HtmlParts m(mine), b(before), t(theirs);
    const bool myProps = m.props != b.props, myBody = m.body != b.body;
    const bool theirProps = t.props != b.props, theirBody = t.body != b.body;
    // The same change made on both sides is no conflict. On the false return none of the output
    // arguments has been written.
    if ((myProps && theirProps && m.props != t.props) || (myBody && theirBody && m.body != t.body))
        return false;
    *propsTaken = !myProps && theirProps;
    *bodyTaken = !myBody && theirBody;
    *merged = (myProps ? m.props : t.props) + (myBody ? m.body : t.body);
    return true;
}

// Blocks the selection model's signals for a scope: tree changes made by a
// notification never save and never announce a selection.
class QuietSelection {
public:
    // With on false or a null selection model the object does nothing, so callers can declare it
    // unconditionally and pass the condition in.
    QuietSelection(QItemSelectionModel* selection, bool on) : selection_(on ? selection : nullptr)
    {
        // The previous state is kept and put back by the destructor instead of plain false, so an
        // inner scope that ends does not unblock signals an outer one still holds.
        if (selection_)
            old_ = selection_->blockSignals(true);
    }
    ~QuietSelection()
    {
        if (selection_)
            selection_->blockSignals(old_);
    }
    QuietSelection(const QuietSelection&) = delete;
    QuietSelection& operator=(const QuietSelection&) = delete;

private:
    QItemSelectionModel* selection_;
    bool old_ = false;
};

// A stand-alone insert notification of a whole row, as the server would send it.
struct InsertNote {
    TEventNciParse note;
    // The key and table names come from the message being answered, the fields from the packed
    // row. The field types are generated only if the packed bytes could be set; otherwise recType
    // stays as initialised, and the destructor frees it either way.
    InsertNote(const TEventNciParse* like, const QByteArray& packed)
    {
        MDRTypInit(&note.recType);
        MDRRecInit(&note.rec);
        note.code = 601;
        note.keyLink = like->keyLink;
        note.tableText = like->tableText;
        note.tableName = like->tableName;
        if (MDRRecSet(&note.rec, packed.constData(), packed.size()))
            MDRTypGen(&note.recType, &note.rec, "NCI");
    }
    ~InsertNote() { MDRTypFree(&note.recType); }
    InsertNote(const InsertNote&) = delete;
    InsertNote& operator=(const InsertNote&) = delete;
};

}  // namespace

// Returns 1 when the message was for one of the two tables with a handled code, even if it changed
// nothing here, and 0 when it was passed over.
int TemplateTab::MessageData(TEventNciParse* n)
{
    if (!n || !n->keyLink || !sourceModel_)
        return 0;
    const bool cats = isTable(n, "LogbookCatsTemplate");
    if (!cats && !isTable(n, "LogbookTemplates"))
        return 0;
    switch (n->code) {
    // The false means the message itself gives no reason to select the item; applyInsert still
    // selects it when it finds that the insert completes this tab's own save or move.
    case 601: applyInsert(n, cats, false); break;
    case 602: applyUpdate(n, cats); break;
    case 603: applyDelete(n, cats); break;
    default: return 0;
    }
    // Rows removed with the selection's signals blocked may have moved the current item.
    followCurrent();
    return 1;
}

// Returns true only when a row with the message's key was found and removed; a null table or
// message gives false. The selection is not followed up here.
bool TemplateTab::deleteEditRecord(CModelTable* table, TEventNciParse* n)
{
    MDRData* row = table && n ? recordByKeyLink(table, n->keyLink) : nullptr;
    if (!row)
        return false;
    QuietSelection quiet(ui->templatesTree->selectionModel(), true);
    removeRow(*table, row);
    return true;
}

// Removes the row that stands for a move in progress. applyInsert takes a true result as the sign
// that this tab made the move, and then selects the item.
bool TemplateTab::dropMoveHalf(CModelTable& moves, const QByteArray& key)
{
    MDRData* half = recordByKeyLink(&moves, key.constData());
    if (!half)
        return false;
    MDARecDel(moves.array, half);
    return true;
}

bool TemplateTab::isOwnMessage(const TEventNciParse* n) const
{
    // "NCI:" + table + "," + the writer's session id.
    const QByteArray text(n && n->tableText ? n->tableText : "");
    // Everything after the first comma is the session id: in "NCI:LogbookTemplates,S1" it is "S1".
    const int comma = text.indexOf(',');
    COrvCliSes* ses = module_ ? module_->Ses() : nullptr;
    // Without a session or a comma the writer cannot be told, and the message counts as the tab's
    // own. In applyUpdate that means no notice is shown.
    return !ses || comma < 0 || QString::fromUtf8(text.mid(comma + 1)) == ses->SessionId();
}

// Finds the edit in progress for a stored item, or null. Callers use the result to decide between
// merging with the user's edit and simply taking what the server announced.
MDRData* TemplateTab::pendingCopy(const CModelTable& edit, const QByteArray& key) const
{
    for (int i = 0; edit.array && i < MDARecCount(edit.array); ++i) {
        MDRData* row = MDARec(edit.array, 0, i);
        // All three tests matter: the update flag leaves out new items, the unsent test leaves out
        // copies already on their way to the server, and the key picks the item.
        if ((MDRGetFlags(row) & MDR_FLAG_UPDATE) && isUnsentRow(row) && value(row, "KeyLink") == key)
            return row;
    }
    return nullptr;
}

// The result tells the callers that something of the tab's own was just confirmed; applyInsert
// uses it to move the selection to the saved item.
bool TemplateTab::dropSavedRows(CModelTable& edit, const QByteArray& key)
{
    // New, pasted and sent rows with the key are saved now; an update copy not
    // sent yet is the user's edit in progress and stays.
    const MDRData* own = pendingCopy(edit, key);
    // The rows are collected first because removeRow changes the array this loop walks by index.
    QVector<MDRData*> rows;
    for (int i = 0; edit.array && i < MDARecCount(edit.array); ++i) {
        MDRData* row = MDARec(edit.array, 0, i);
        if (row != own && value(row, "KeyLink") == key)
            rows << row;
    }
    QuietSelection quiet(ui->templatesTree->selectionModel(), !rows.isEmpty());
    for (MDRData* row : qAsConst(rows))
        removeRow(edit, row);
    return !rows.isEmpty();
}

// Base is the stored row as it was before the message, or null when there is none to compare with.
// Returns the names of the fields taken, with "html:props" or "html:body" where only one part of
// the html was. Clash is only ever set to true, so the caller must start it at false.
QStringList TemplateTab::mergeAnnounced(CModelTable& edit, MDRData* own, TEventNciParse* n, const MDRData* base,
                                        bool* clash)
{
    // The fields the message writes that the user has not changed are taken;
    // the user's changes stay pending over it.
    QStringList taken;
    const MDRType* type = own->Type();
    // If the row cannot be opened for editing nothing is merged and the empty list says so.
    if (!MDARecEdit(edit.array, own))
        return taken;
    for (int i = 0; type && i < type->FldCount(); ++i) {
        const MDRField* f = type->Fld(i);
        const MDRField* announced = MDRFldByName(&n->rec, f->name.constData());
        // Only fields the message marks as written count; one it merely carries must not overwrite
        // the row. The key identifies the item and is left alone.
        if (!announced || !MDRIsUser(announced, &n->rec) || f->name == "KeyLink")
            continue;
        if (MDRIsUser(f, own)) {
            const QByteArray before = base ? value(base, f->name.constData()) : QByteArray();
            const QByteArray theirs = value(&n->rec, f->name.constData());
            // A message may repeat a stored value. With "A" stored and the user's "B" pending, an
            // announced "A" is no change, while an announced "C" is a clash and "B" stays. Without
            // a base nothing can be compared, so the user's value stands with no clash.
            if (!base || before == theirs)
                continue;
            // Properties and text of a template are merged apart.
            QByteArray merged;
            bool propsTaken = false, bodyTaken = false;
            if (f->name == "html" && mergeHtml(value(own, "html"), before, theirs, &merged, &propsTaken, &bodyTaken)) {
                // The joined html still holds the user's part, so it is set with true, unlike the
                // values below that come wholly from the message and are set with false.
                TemplateRows::set(own, "html", merged.isEmpty() ? QByteArray() : merged, true);
                if (propsTaken)
                    taken << QStringLiteral("html:props");
                if (bodyTaken)
                    taken << QStringLiteral("html:body");
                continue;
            }
            // Both changed it: the user's value will replace theirs.
            *clash = true;
            continue;
        }
        TemplateRows::set(own, f->name.constData(), value(&n->rec, f->name.constData()), false);
        taken << QString::fromLatin1(f->name);
    }
    edit.result = MDARecPost(edit.array, own) ? 0 : -1;
    return taken;
}

// Expects the pane to show this item and mergeAnnounced to have put the taken values into the row
// already.
void TemplateTab::refreshTaken(MDRData* own, const QStringList& taken, bool cats)
{
    // Only the editors of taken fields change: the others show what the user typed.
    if (cats) {
        if (taken.contains(QLatin1String("nameLoc"))) {
            QLineEdit* name = categoryNameEditor();
            // Without the block, setText would emit textChanged and the server's value would look
            // like typing.
            const QSignalBlocker block(name);
            name->setText(decodeText(value(own, "nameLoc")));
        }
        return;
    }
    QLineEdit* name = templateNameEditor();
    QLineEdit* command = templateCommandEditor();
    TemplateEditor* editor = templateHtmlEditor();
    // What was typed must be read now: reloadTemplatePassport below fills the editors from the row
    // and would lose it.
    const QString typedName = name->text();
    const QString typedCommand = command->text();
    const QByteArray typedText = editor->templateText().toUtf8();
    const bool propsTaken = taken.contains(QLatin1String("html:props"));
    const bool bodyTaken = taken.contains(QLatin1String("html:body"));
    if (taken.contains(QLatin1String("html")) || propsTaken || bodyTaken)
        reloadTemplatePassport(own);
    // The row may hold only the code page's version of what the user typed: his own stays shown.
    if (propsTaken && !bodyTaken) {
        // The new properties come from the row, the text from what was in the editor before the
        // reload.
        const QByteArray props = HtmlParts(value(own, "html")).props;
        const QSignalBlocker block(editor);
        editor->setTemplateText(decodeText(props) + QString::fromUtf8(HtmlParts(typedText).body));
    }
    // The reload also refilled the command from the row. When the command is recorded as unsavable
    // for this row, the typed one is put back.
    if (bodyTaken && !propsTaken && unsavable_.value(own).contains("command")) {
        const QSignalBlocker block(command);
        command->setText(typedCommand);
    }
    const QSignalBlocker block(name);
    // The name is set in both cases, because the reload may have replaced it even when only html
    // was taken.
    name->setText(taken.contains(QLatin1String("nameLoc")) ? decodeText(value(own, "nameLoc")) : typedName);
}

// Collects only the fields the user has written. Plain is always assigned, but html only when the
// html field was written, so the caller must pass it in empty.
void TemplateTab::pendingTexts(const MDRData* row, bool cats, QString* plain, QString* html) const
{
    // The editors hold the user's own text when the pane shows the row's item;
    // the row may hold only what the code page made of it.
    const MDRData* current = currentRecord();
    // Compared by key, not by pointer, because the stored row and its pending copy are different
    // rows of the same item.
    const bool shown = current && value(current, "KeyLink") == value(row, "KeyLink");
    QStringList parts;
    if (isWritten(row, "nameLoc"))
        parts << (shown ? (cats ? categoryNameEditor() : templateNameEditor())->text()
                        : decodeText(value(row, "nameLoc")));
    if (!cats && isWritten(row, "html")) {
        const QByteArray text = shown ? templateHtmlEditor()->templateText().toUtf8() : decodeText(value(row, "html")).toUtf8();
        const HtmlParser parser(text);
        parts << QString::fromStdString(parser.plainText());
        *html = QString::fromStdString(parser.readyHtml(false));
    }
    *plain = parts.join(QLatin1Char('\n'));
}

// However many deletes arrive before the event loop runs again, they lead to one call of
// settleLost and one notice.
void TemplateTab::queueSettle()
{
    if (settleQueued_)
        return;
    settleQueued_ = true;
    // After the other messages of the same block: a move announces its new place at once.
    QTimer::singleShot(0, this, &TemplateTab::settleLost);
}

void TemplateTab::settleLost()
{
    // Cleared first, so that a delete arriving from here on can queue another run.
    settleQueued_ = false;
    // applyInsert has already taken out the items that came back, so those still here are really
    // gone. Each is copied to lost_ before erase destroys it and gives the next one.
    for (auto it = orphans_.begin(); it != orphans_.end(); it = orphans_.erase(it)) {
        CModelTable& edit = it->cats ? catsTemplateEdit : templatesEdit;
        if (MDRData* own = pendingCopy(edit, it.key())) {
            QuietSelection quiet(ui->templatesTree->selectionModel(), true);
            removeRow(edit, own);
        }
        lost_ << *it;
    }
    // When every orphan was a move there is nothing to report, and the clipboard keeps what the
    // user had in it.
    if (lost_.isEmpty())
        return;
    QStringList notices, plains, htmls;
    for (const Lost& l : qAsConst(lost_)) {
        // A category announced again at once was moved, not deleted.
        const bool moved = !l.category.isEmpty() && recordByKeyLink(&catsTemplate, l.category.constData());
        notices << (moved ? l.movedNotice : l.notice);
        if (!l.plain.isEmpty())
            plains << l.plain;
        if (!l.html.isEmpty())
            htmls << l.html;
    }
    lost_.clear();
    // The clipboard is replaced only if there is some plain text to save.
    if (!plains.isEmpty()) {
        auto* data = new QMimeData;
        data->setText(plains.join(QStringLiteral("\n\n")));
        if (!htmls.isEmpty())
            data->setHtml(htmls.join(QString()));
        // The clipboard takes ownership of data, so it is not deleted here.
        QApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    }
    updateEditStatus();
    followCurrent();
    showNotice(notices.join(QStringLiteral("<br/>")));
}

void TemplateTab::showNotice(const QString& text)
{
    if (!msgBox_)
        return;
    QDialogButtonBox* box = msgBox_->buttonBox();
    // Drops every slot of this tab from the button signal before connecting again. Otherwise each
    // notice would add a connection and one click would run closeMsgBox several times.
    disconnect(box, SIGNAL(clicked(QAbstractButton*)), this, nullptr);
    // The text is shown as html, so callers must escape the names they put in it, as changedNotice
    // and applyDelete do.
    msgBox_->setMessage(tr("Внимание"), QStringLiteral("<center>%1</center>").arg(text), CPopMessageBox::WarningIcon,
                       CPopMessageBox::OkButtons, nullptr);
    connect(box, SIGNAL(clicked(QAbstractButton*)), this, SLOT(closeMsgBox(QAbstractButton*)));
    msgBox_->resize(350, 110);
    msgBox_->show();
}

QString TemplateTab::changedNotice(const MDRData* row, bool cats, bool clash) const
{
    const QString name = decodeText(value(row, "nameLoc")).toHtmlEscaped();
    QString text = cats ? tr("Категория «%1» изменена на другом рабочем месте.").arg(name)
                        : tr("Шаблон «%1» изменён на другом рабочем месте.").arg(name);
    text += QLatin1Char(' ') + tr("Ваши несохранённые изменения остались: сохраните или отмените их.");
    if (clash)
        text += QLatin1Char(' ') + tr("При сохранении ваши изменения заменят сделанные там.");
    return text;
}

// Select asks for the new row to become current; relocate passes true when the item was selected
// at its old place.
void TemplateTab::applyInsert(TEventNciParse* n, bool cats, bool select)
{
    CModelTable& copy = cats ? catsTemplate : templates;
    CModelTable& edit = cats ? catsTemplateEdit : templatesEdit;
    CModelTable& moves = cats ? catsTemplateMove : templatesMove;
    const QByteArray key(n->keyLink);
    // The tab's own new or pasted item is saved now.
    const bool dropped = dropSavedRows(edit, key);
    if (dropped)
        updateEditStatus();
    // An item deleted and announced again at once was moved: the user's edit of it stays.
    MDRData* own = pendingCopy(edit, key);
    bool clash = false;
    // True when applyDelete set this item's edit aside a moment ago and this insert is its second
    // half.
    const bool movedHere = own && orphans_.contains(key);
    if (own) {
        // A move's insert repeats the stored fields; only its place is new.
        select = select || (movedHere && orphans_.value(key).wasCurrent);
        // Taking the key out of orphans_ is what keeps the edit: settleLost removes the pending
        // copy of every key it still finds there.
        orphans_.remove(key);
        mergeAnnounced(edit, own, n, nullptr, &clash);
    }
    // An item may stand in the copy only once; a second row would show it twice in the tree.
    if (recordByKeyLink(&copy, key.constData())) {
        dropMoveHalf(moves, key);  // announced twice: the copy has it already
        return;
    }
    int row = 0;
    QModelIndex parent;
    whereInsertRecord(row, parent, n);
    // A negative row from whereInsertRecord means the record has no place in this tree.
    if (row < 0) {
        // Not in this tree now, but kept as the rows loaded at start are: an
        // update may bring it, and what lies below it, into this tree later.
        MDRData* kept = MDARecNew(copy.array);
        if (!changeRecord(&copy, kept, n))
            MDARecCancel(copy.array, kept);
        dropMoveHalf(moves, key);  // moved out of this tree
        return;
    }

    MDRData* posted = nullptr;
    bool moved = false;
    {
        // Signals are blocked when setFocusOn is expected to follow and set the selection itself.
        QuietSelection quiet(ui->templatesTree->selectionModel(), dropped || select);
        MDRData* fresh = MDARecNew(copy.array);
        // The model must announce the insertion before the record is posted and close it
        // afterwards, so that views and the proxy stay in step with the table.
        sourceModel_->beginInsertRow(row, parent);
        posted = changeRecord(&copy, fresh, n);
        sourceModel_->endInsertRow();
        if (!posted)
            MDARecCancel(copy.array, fresh);
        moved = dropMoveHalf(moves, key);
    }
    if (movedHere && posted)
        showNotice(changedNotice(posted, cats, clash));
    // Only the tab's own save, its own move or an explicit request may take the selection; an item
    // added elsewhere must not pull the user away from his work.
    if (!posted || (!dropped && !moved && !select)) {
        updateEditStatus();  // another user's item: the selection stays
        return;
    }
    setFocusOn(posted);
    if (cats && moved) {
        // The tree shows the proxy, so the source index has to be mapped before it can be
        // expanded.
        const QModelIndex index = sourceModel_->indexByRecord(posted);
        if (index.isValid())
            ui->templatesTree->expand(proxy_->mapFromSource(index));
        else
            emit writeLog(QStringLiteral("void TemplateTab::MessageData(TEventNciParse*)"),
                          QStringLiteral("record pasted, but has invalid index"));
    }
    updateEditStatus();
}

// Works from the bottom up: the items under each pending subcategory go before the subcategory
// itself. The depth limit ends the recursion if parent keys form a loop.
void TemplateTab::dropPendingUnder(const QByteArray& categoryKey, int depth)
{
    // Pending items under a category that is gone would be saved as orphans.
    if (categoryKey.isEmpty() || depth > 64)
        return;
    // Returns a separate list, since the loops below remove rows from the table being searched.
    // Only rows with the insert flag are taken; pending copies of stored items are not.
    auto pendingWith = [](const CModelTable& table, const char* field, const QByteArray& key) {
        QVector<MDRData*> rows;
        for (int i = 0; table.array && i < MDARecCount(table.array); ++i) {
            MDRData* row = MDARec(table.array, 0, i);
            if ((MDRGetFlags(row) & MDR_FLAG_INSERT) && value(row, field) == key)
                rows << row;
        }
        return rows;
    };
    // What the user typed into them goes to the clipboard.
    auto keep = [this](const MDRData* row, bool cats) {
        // A row already sent is not reported as lost text.
        if (!isUnsentRow(row))
            return;
        Lost l;
        pendingTexts(row, cats, &l.plain, &l.html);
        lostUnder_ << l;
    };
    for (MDRData* sub : pendingWith(catsTemplateEdit, "ParentKey", categoryKey)) {
        dropPendingUnder(value(sub, "KeyLink"), depth + 1);
        // The text has to be read before removeRow, which takes the row away.
        keep(sub, true);
        removeRow(catsTemplateEdit, sub);
    }
    for (MDRData* t : pendingWith(templatesEdit, "CategoryKey", categoryKey)) {
        keep(t, false);
        removeRow(templatesEdit, t);
    }
}

void TemplateTab::applyDelete(TEventNciParse* n, bool cats)
{
    CModelTable& copy = cats ? catsTemplate : templates;
    CModelTable& edit = cats ? catsTemplateEdit : templatesEdit;
    MDRData* row = recordByKeyLink(&copy, n->keyLink);
    if (!row)
        return;
    const QByteArray key(n->keyLink);
    bool dropped = dropSavedRows(edit, key);
    // The name, the current state and the user's texts are all read before the stored row is
    // removed at the end.
    const QString name = decodeText(value(row, "nameLoc")).toHtmlEscaped();
    if (MDRData* own = pendingCopy(edit, key)) {
        // The user's edit waits for the rest of the block: a move brings the item back.
        Lost l;
        l.cats = cats;
        l.wasCurrent = row == currentRecord();
        l.notice = (cats ? tr("Категория «%1» удалена на другом рабочем месте.").arg(name)
                         : tr("Шаблон «%1» удалён на другом рабочем месте.").arg(name)) +
                   QLatin1Char(' ') + tr("Ваши несохранённые изменения скопированы в буфер обмена.");
        pendingTexts(own, cats, &l.plain, &l.html);
        // The pending row itself stays in the edit table for now. Either applyInsert finds it
        // again by this key, or settleLost removes it.
        orphans_.insert(key, l);
        queueSettle();
    }
    QuietSelection quiet(ui->templatesTree->selectionModel(), true);
    if (cats) {
        // dropPendingUnder returns nothing, so comparing the unsent counts before and after shows
        // whether it removed any unsent rows.
        const int before = unsentCount(catsTemplateEdit) + unsentCount(templatesEdit);
        lostUnder_.clear();
        dropPendingUnder(key, 0);
        dropped = dropped || before != unsentCount(catsTemplateEdit) + unsentCount(templatesEdit);
        if (!lostUnder_.isEmpty()) {
            Lost l;
            // With the category's key settleLost can look whether it has come back and choose
            // between the two notices.
            l.category = key;
            l.notice = tr("Категория «%1» удалена на другом рабочем месте вместе с вашими новыми элементами в ней.")
                           .arg(name) +
                       QLatin1Char(' ') + tr("Их несохранённый текст скопирован в буфер обмена.");
            l.movedNotice = tr("Категория «%1» перемещена на другом рабочем месте, ваши новые элементы в ней не сохранены.")
                                .arg(name) +
                            QLatin1Char(' ') + tr("Их несохранённый текст скопирован в буфер обмена.");
            QStringList plains, htmls;
            for (const Lost& under : qAsConst(lostUnder_)) {
                plains << under.plain;
                htmls << under.html;
            }
            l.plain = plains.join(QStringLiteral("\n\n"));
            l.html = htmls.join(QString());
            // Goes straight to lost_, not to orphans_: the new items are already removed, so even
            // a move cannot bring them back and only the wording is still open.
            lost_ << l;
            lostUnder_.clear();
            queueSettle();
        }
    }
    removeRow(copy, row);
    if (dropped)
        updateEditStatus();
}

// Tells whether the message puts the item under another parent, which applyUpdate must handle as a
// removal and an insertion.
bool TemplateTab::changesPlace(const MDRData* row, TEventNciParse* n, bool cats) const
{
    static const char* const catKeys[] = {"ParentKey", "OrgTypeKey", "DepartmentKey"};
    static const char* const tmplKeys[] = {"CategoryKey"};
    const char* const* keys = cats ? catKeys : tmplKeys;
    const int count = cats ? 3 : 1;
    for (int i = 0; i < count; ++i) {
        const MDRField* f = MDRFldByName(&n->rec, keys[i]);
        // An empty key is no key, as NULL is.
        auto key = [](const MDRData* r, const char* field) {
            return TemplateRows::isEmpty(r, field) ? QByteArray() : value(r, field);
        };
        // A key counts only if the message writes it and it differs from the stored one.
        // CategoryKey "1" announced as "2" is a move; NULL announced as an empty string is not, as
        // both become an empty array.
        if (f && MDRIsUser(f, &n->rec) && key(&n->rec, keys[i]) != key(row, keys[i]))
            return true;
    }
    return false;
}

void TemplateTab::applyUpdate(TEventNciParse* n, bool cats)
{
    CModelTable& copy = cats ? catsTemplate : templates;
    CModelTable& edit = cats ? catsTemplateEdit : templatesEdit;
    const QByteArray key(n->keyLink);
    // Sent rows are saved now; an edit in progress takes what it has not changed.
    const bool dropped = dropSavedRows(edit, key);
    if (dropped)
        updateEditStatus();
    MDRData* row = recordByKeyLink(&copy, n->keyLink);
    if (!row)
        return;
    MDRData* own = pendingCopy(edit, key);
    bool clash = false;
    // Must come before changeRecord: the stored row still holds the old values, against which the
    // merge tells the server's changes from the user's.
    const QStringList taken = own ? mergeAnnounced(edit, own, n, row, &clash) : QStringList();
    const bool notify = own && !isOwnMessage(n);
    if (changesPlace(row, n, cats)) {
        relocate(row, n, cats);
        // relocate has removed the row that the pointer referred to, so the item is looked up
        // again by its key.
        if (notify)
            if (MDRData* moved = recordByKeyLink(&copy, n->keyLink))
                showNotice(changedNotice(moved, cats, clash));
        return;
    }
    const bool current = row == currentRecord();
    {
        QuietSelection quiet(ui->templatesTree->selectionModel(), dropped);
        changeRecord(&copy, row, n);
    }
    // Lets the views redraw the item, which keeps its place in the tree.
    sourceModel_->updateRecord(row);
    if (current) {
        // With an edit in progress only the taken fields are refreshed; a full reload from the
        // stored row would wipe what the user typed.
        if (own)
            refreshTaken(own, taken, cats);
        else if (cats)
            reloadCategoryPassport(row);
        else
            reloadTemplatePassport(row);
    }
    if (notify)
        showNotice(changedNotice(row, cats, clash));
}

void TemplateTab::relocate(MDRData* row, TEventNciParse* n, bool cats)
{
    // A new parent key: the item leaves its place and comes in at the new one.
    CModelTable& copy = cats ? catsTemplate : templates;
    const bool wasCurrent = row == currentRecord();
    // A scratch row that is never posted. It starts as the stored row and the message's fields are
    // laid over it: name "A" in category "1" with an announced category "2" gives "A" in "2".
    MDRData* merged = MDARecNew(copy.array);
    const MDRType* type = row->Type();
    for (int i = 0; type && i < type->FldCount(); ++i) {
        const MDRField* f = type->Fld(i);
        MDRVar v;
        if (MDRGetVal(f, row, &v))
            MDRSetVal(f, merged, &v);
        const MDRField* changed = MDRFldByName(&n->rec, f->name.constData());
        if (changed && MDRIsUser(changed, &n->rec) && MDRGetVal(changed, &n->rec, &v))
            MDRSetVal(f, merged, &v);
        MDRSetUser(f, merged, 1);
    }
    // Packed before the cancel, as the scratch row cannot be used after it.
    const QByteArray packed = MDRRecPack(merged);
    MDARecCancel(copy.array, merged);
    {
        QuietSelection quiet(ui->templatesTree->selectionModel(), true);
        // The old row must be gone before applyInsert runs, or it would find the key in the copy,
        // take the message for a repeat and return without inserting.
        removeRow(copy, row);
    }
    InsertNote insert(n, packed);
    applyInsert(&insert.note, cats, wasCurrent);
}

// Selects the row without announcing it and raises its pane directly, since the slots that would
// do so on a selection change do not run.
void TemplateTab::setFocusOn(MDRData* row)
{
    QTreeView* tree = ui->templatesTree;
    QItemSelectionModel* selection = tree->selectionModel();
    QModelIndex index, parent;
    {
        QuietSelection quiet(selection, true);
        index = proxy_->mapFromSource(sourceModel_->indexByRecord(row));
        // The index is invalid when the proxy does not show the row; then it has no model and
        // there is no parent to expand.
        parent = index.model() ? index.parent() : QModelIndex();
        if (selection) {
            selection->clearSelection();
            selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        }
        raiseUpPassport(row);
    }
    tree->scrollTo(index);
    if (parent.isValid() && !tree->isExpanded(parent))
        tree->expand(parent);
}

void TemplateTab::contextMenuRequest(const QPoint& pos)
{
    // Unsaved changes keep the menu from opening, so no item can be created or pasted from it on
    // top of a pending edit.
    if (rights_ == 0 || isExistUnsaved() || !menu_)
        return;
    // The states depend on the current item and the clipboard of the moment, so they are worked
    // out anew at each opening.
    rootFolderAction_->setEnabled(isRootCreatable());
    folderAction_->setEnabled(isFolderCreatable());
    templateAction_->setEnabled(isTemplateCreatable());
    copyAction_->setEnabled(isCanCopy());
    pasteAction_->setEnabled(isCanPaste());
    menu_->popup(ui->templatesTree->mapToGlobal(pos));
}

void TemplateTab::keyPressEvent(QKeyEvent* event)
{
    // The modifiers must be exactly Ctrl: Ctrl+Shift+C does not copy. The Delete branch below has
    // no such test, so Shift+Delete deletes as well.
    if (event->modifiers() == Qt::ControlModifier) {
        if (event->key() == Qt::Key_C && isCanCopy())
            copyAction_->trigger();
        else if (event->key() == Qt::Key_V && isCanPaste())
            pasteAction_->trigger();
        else if (event->key() == Qt::Key_F) {
            ui->searchEdit->selectAll();
            ui->searchEdit->setFocus(Qt::OtherFocusReason);
        }
    } else if (event->key() == Qt::Key_Delete && isItemDeletable()) {
        deleteSelected();
    }
    // Called for handled keys too; the base class ignores the event, so it goes on to the parent
    // widget.
    QWidget::keyPressEvent(event);
}
