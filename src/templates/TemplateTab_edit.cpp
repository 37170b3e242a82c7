// Pending edits of a template tab: update copies, validation, saving in one
// server block, cancelling, and the selection that saves.
#include "TemplateTab.h"

#include "TemplateRows.h"
#include "TemplatesEditSourceModel.h"
#include "TemplatesProxyModel.h"

#include <logbook/TextCheck.h>

#include <HtmlParser.h>
#include <OrvCliMod.h>
#include <OrvCliSes.h>
#include <PopMessageBox.h>

#include <QDialogButtonBox>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QTextCodec>
#include <QTimer>
#include <QTreeView>
#include <QVector>
#include <QWidget>

using TemplateRows::isEmpty;
using TemplateRows::value;

namespace {

const int kNameWidth = 100;  // nameLoc of both template tables

// A field the pending row writes: all of a new row, only the changed ones of an update copy.
bool isWritten(const MDRData* row, const char* field)
{
    const MDRField* f = row ? MDRFldByName(row, field) : nullptr;
    return f && MDRIsUser(f, row);
}

// True when a reader of the template would see nothing: no parameter and no
// visible character, whatever markup, properties or blanks it holds.
bool isBlankTemplate(const QByteArray& html, QTextCodec* codec)
{
    const HtmlParser parser(html);
    if (parser.countParameters() > 0)
        return false;
    const std::string plain = parser.plainText();
    const QByteArray bytes(plain.data(), int(plain.size()));
    const QString text = codec ? codec->toUnicode(bytes) : QString::fromUtf8(bytes);
    for (const uint c : text.toUcs4())
        if (QChar::isPrint(c) && !QChar::isSpace(c))
            return false;
    return true;
}

// Rows of a pending-edit table in key order.
template <typename F>
void forEachRow(const CModelTable& table, F f)
{
    if (!table.array)
        return;
    for (int i = 0; i < MDARecCount(table.array); ++i)
        f(MDARec(table.array, 0, i));
}

}  // namespace

bool TemplateTab::isUnsentRow(const MDRData* row) const { return row && !sentRows_.contains(row); }

int TemplateTab::unsentCount(const CModelTable& table) const
{
    int n = 0;
    forEachRow(table, [&](const MDRData* row) { n += isUnsentRow(row) ? 1 : 0; });
    return n;
}

bool TemplateTab::isExistUnsaved() const
{
    // Rows of an applied block only wait for their notifications: not unsaved.
    return unsentCount(catsTemplateEdit) + unsentCount(templatesEdit) > 0;
}

void TemplateTab::updateEditStatus() const
{
    TemplateTab* self = const_cast<TemplateTab*>(this);
    // A drop while edits are pending is refused, not allowed to drop them.
    if (sourceModel_ && sourceModel_->isEditable())
        ui->templatesTree->viewport()->setAcceptDrops(!isExistUnsaved());
    if (isExistUnsaved())
        emit self->dataEdited();
    else
        emit self->editDataReseted();
}

bool TemplateTab::applyChanges()
{
    if (!isExistUnsaved() || rights_ == 0)
        return !isExistUnsaved();
    return sendChangesToServer();
}

void TemplateTab::cancelChanges()
{
    if (!isExistUnsaved())
        return;
    clearEditTables();
    updateEditStatus();
}

bool TemplateTab::sendChangesToServer()
{
    if (!isExistUnsaved())
        return true;
    if (inspectEditCategories() || inspectEditTemplates() || inspectUnsavable())
        return false;
    COrvCliSes* ses = module_ ? module_->Ses() : nullptr;
    if (!ses)
        return false;

    // Only rows not sent yet travel; the block's result decides, categories go first.
    CModelTable cats(QStringLiteral("LogbookCatsTemplate"), MDACreate());
    CModelTable tmpls(QStringLiteral("LogbookTemplates"), MDACreate());
    MDACopy(cats.array, catsTemplateEdit.array, 0);
    MDACopy(tmpls.array, templatesEdit.array, 0);
    QList<const MDRData*> sent;
    auto collect = [&](const CModelTable& from, CModelTable& into) {
        forEachRow(from, [&](const MDRData* row) {
            // An edit whose item was deleted elsewhere is not written back.
            if (isUnsentRow(row) && !orphans_.contains(value(row, "KeyLink")) && TemplateRows::copyInto(into.array, row))
                sent << row;
        });
    };
    collect(catsTemplateEdit, cats);
    collect(templatesEdit, tmpls);

    ses->BlockBeg();
    if (MDARecCount(cats.array) > 0)
        ses->SqlUpdate(cats.name, cats.array, true, nullptr);
    if (MDARecCount(tmpls.array) > 0)
        ses->SqlUpdate(tmpls.name, tmpls.array, true, nullptr);
    const bool applied = ses->BlockEnd(true, nullptr);
    MDADestroy(cats.array);
    MDADestroy(tmpls.array);

    if (!applied) {
        writeLogUnsaved(QStringLiteral("bool TemplateTab::sendChangesToServer()"),
                        QStringLiteral("COrvCliSes::BlockEnd returned FALSE"));
        // The edits stay for another try.
        showError(tr("При изменения данных возникла ошибка.\nДанные не были изменены!"));
        return false;
    }
    for (const MDRData* row : qAsConst(sent))
        sentRows_.insert(row);
    updateEditStatus();
    return true;
}

bool TemplateTab::inspectName(const MDRData* row, const QString& emptyText, const QString& longText,
                              const CModelTable& server)
{
    // A stored name that this session's code page makes too long is no reason
    // to refuse a change of something else.
    if (!isWritten(row, "nameLoc"))
        return false;
    if (isEmpty(row, "nameLoc")) {
        showError(emptyText);
        return true;
    }
    // The field's width counts bytes of the session's code page.
    const int width = TemplateRows::width(server.array, "nameLoc", kNameWidth);
    const int bytes = value(row, "nameLoc").size();
    if (bytes > width) {
        showError(longText.arg(width).arg(bytes));
        return true;
    }
    return false;
}

bool TemplateTab::inspectEditCategories()
{
    bool reported = false;
    forEachRow(catsTemplateEdit, [&](const MDRData* row) {
        if (!reported && isUnsentRow(row))
            reported = inspectName(row, tr("Название категории не может быть пустым!"),
                                   tr("Название категории слишком длинное: допустимо %1 байт, в нём %2!"),
                                   catsTemplate);
    });
    return reported;
}

bool TemplateTab::inspectEditTemplates()
{
    QTextCodec* codec = module_ ? module_->Codec() : nullptr;
    bool reported = false;
    forEachRow(templatesEdit, [&](const MDRData* row) {
        if (reported || !isUnsentRow(row))
            return;
        reported = inspectName(row, tr("Название шаблона не может быть пустым!"),
                               tr("Название шаблона слишком длинное: допустимо %1 байт, в нём %2!"), templates);
        if (reported)
            return;
        if (isWritten(row, "html") && isBlankTemplate(value(row, "html"), codec)) {
            showError(tr("Шаблон не может быть пустым!"));
            reported = true;
        }
    });
    return reported;
}

bool TemplateTab::inspectUnsavable()
{
    // The pending rows hold what the code page made of a text; what it could
    // not hold was noted when the text was written.
    QString chars;
    for (const CModelTable* table : {&catsTemplateEdit, &templatesEdit}) {
        forEachRow(*table, [&](const MDRData* row) {
            if (isUnsentRow(row))
                for (const QString& found : unsavable_.value(row))
                    chars += found;
        });
    }
    const QString refusal = TextCheck::refusal(module_ ? module_->Codec() : nullptr, chars);
    if (refusal.isEmpty())
        return false;
    showError(refusal.toHtmlEscaped());
    return true;
}

void TemplateTab::removeRow(CModelTable& table, MDRData* row)
{
    // Update copies and rows of other trees are no items: the model just forgets them,
    // without reading its tables again.
    const QModelIndex index = sourceModel_->indexByRecord(row);
    forgetRow(row);
    if (index.isValid()) {
        sourceModel_->beginRemoveRow(index.row(), index.parent());
        MDARecDel(table.array, row);
        sourceModel_->endRemoveRow();
    } else {
        sourceModel_->beginForgetRow(row);
        MDARecDel(table.array, row);
        sourceModel_->endForgetRow();
    }
}

void TemplateTab::forgetRow(const MDRData* row)
{
    sentRows_.remove(row);
    unsavable_.remove(row);
    if (row == shownRow_) {
        shownRow_ = nullptr;
        shownGone_ = true;
    }
}

void TemplateTab::clearEditTables()
{
    QItemSelectionModel* selection = ui->templatesTree->selectionModel();
    const bool blocked = selection && selection->blockSignals(true);
    // Rows already sent wait for their notifications like the saved rows they are.
    for (CModelTable* table : {&templatesEdit, &catsTemplateEdit}) {
        QVector<MDRData*> rows;
        forEachRow(*table, [&](MDRData* row) {
            if (isUnsentRow(row))
                rows << row;
        });
        for (MDRData* row : qAsConst(rows))
            removeRow(*table, row);
    }
    if (selection)
        selection->blockSignals(blocked);
    reloadFor(ui->templatesTree->currentIndex(), QModelIndex());
}

MDRData* TemplateTab::editedRow(CModelTable& edit, const CModelTable& server, const char* const* fields,
                                int count)
{
    MDRData* record = currentRecord();
    if (!record)
        return nullptr;
    if (isContains(&edit, record))
        return isUnsentRow(record) ? record : nullptr;  // a sent row waits for its notification
    if (!isContains(&server, record))
        return nullptr;
    // A copy already sent waits for its notification; a new change gets a copy of its own.
    const QByteArray key = value(record, "KeyLink");
    for (int i = 0; i < MDARecCount(edit.array); ++i) {
        MDRData* row = MDARec(edit.array, 0, i);
        if (isUnsentRow(row) && value(row, "KeyLink") == key)
            return row;
    }
    MDRData* copy = TemplateRows::create(edit.array, MDR_FLAG_UPDATE);
    for (int i = 0; i < count; ++i)
        TemplateRows::set(copy, fields[i], value(record, fields[i]),
                          false);
    MDRData* posted = MDARecPost(edit.array, copy);
    edit.result = posted ? 0 : -1;
    if (!posted) {
        MDARecCancel(edit.array, copy);
        return nullptr;
    }
    updateEditStatus();
    return posted;
}

MDRData* TemplateTab::editedCategory()
{
    // The two other keys stay NULL and unmarked: an update never writes them.
    static const char* const fields[] = {"KeyLink", "ParentKey", "nameLoc"};
    return editedRow(catsTemplateEdit, catsTemplate, fields, 3);
}

MDRData* TemplateTab::editedTemplate()
{
    static const char* const fields[] = {"KeyLink", "CategoryKey", "nameLoc", "html"};
    return editedRow(templatesEdit, templates, fields, 4);
}

void TemplateTab::reloadFor(const QModelIndex& current, const QModelIndex& previous)
{
    if (sendChangesToServer()) {
        raiseUpPassport(current);
        emit itemChanged();
        return;
    }
    // Back to the item being edited once this selection change is over.
    const QPersistentModelIndex back(previous);
    QTimer::singleShot(0, this, [this, back] {
        QItemSelectionModel* selection = ui->templatesTree->selectionModel();
        if (!selection)
            return;
        if (!back.isValid()) {
            followCurrent();
            return;
        }
        const bool blocked = selection->blockSignals(true);
        selection->clearSelection();
        selection->setCurrentIndex(back, QItemSelectionModel::ClearAndSelect);
        selection->blockSignals(blocked);
        followCurrent();
    });
}

void TemplateTab::followCurrent()
{
    // The pane always shows the item that edits go to.
    if (!shownGone_ && currentRecord() == shownRow_)
        return;
    raiseUpPassport(ui->templatesTree->currentIndex());
    emit itemChanged();
}

CPopMessageBox* TemplateTab::messageBox() const { return msgBox_; }

void TemplateTab::showError(const QString& text)
{
    if (!msgBox_)
        return;
    // Our earlier answers go; the box's own closing on a click stays.
    QDialogButtonBox* box = msgBox_->buttonBox();
    disconnect(box, SIGNAL(clicked(QAbstractButton*)), this, nullptr);
    msgBox_->setMessage(tr("Ошибка"), QStringLiteral("<center>%1</center>").arg(text), CPopMessageBox::ErrorIcon,
                       CPopMessageBox::OkButtons, nullptr);
    connect(box, SIGNAL(clicked(QAbstractButton*)), this, SLOT(closeMsgBox(QAbstractButton*)));
    msgBox_->resize(350, 110);
    msgBox_->show();
}

void TemplateTab::closeMsgBox(QAbstractButton*)
{
    if (!msgBox_)
        return;
    disconnect(msgBox_->buttonBox(), SIGNAL(clicked(QAbstractButton*)), this, nullptr);
    msgBox_->close();
}
