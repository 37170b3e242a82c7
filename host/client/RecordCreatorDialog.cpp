/*
 * Lets the user write a new logbook record from a template or edit the text of an existing draft.
 * The key stored by setCurrentRecord selects the mode and must be set before showing, because
 * refresh reads it in the show event: empty means a new record with the template list visible,
 * otherwise the record's own html is loaded. Both modes edit the text in the filler, and save
 * checks it, encodes it and sends a single row through send. MessageData follows changes to the
 * open record and can close the dialog or make it read-only.
 */
#include "RecordCreatorDialog.h"

#include "CodePage.h"
#include "EventNciParse.h"
#include "HtmlParser.h"
#include "OrvCliMod.h"
#include "OrvCliSes.h"
#include "PopMessageBox.h"
#include "TemplateFiller.h"
#include "TemplatesWidget.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QStringList>
#include <QTextCodec>
#include <QTextDocumentFragment>
#include <QVBoxLayout>
#include <QtDebug>

#include <functional>
#include <memory>
#include <utility>

namespace {

// The one table name for both directions: send writes to it, and MessageData ignores notifications
// about other tables.
const char* const kRecords = "LogbookRecords";

// A key on KeyLink as the array's key 0, so rows are found by a seek.
void keyOnKeyLink(MDArray* array)
{
    // The loop below deletes from the front until one key is left, which relies on the new key
    // standing last. If the key cannot be added, the array keeps the keys it had.
    if (!array || MDAKeyAdd(array, "KeyLink", 0) < 0)
        return;
    while (MDAKeyCount(array) > 1)
        MDAKeyDel(array, 0);
}

// A missing field, a null row and a NULL value all give an empty array, so callers cannot tell
// NULL from empty text.
QByteArray bytesOf(const MDArray* array, const MDRData* row, const char* field)
{
    const MDRField* f = MDRFldByName(array, field);
    return f && row && !MDRIsNull(f, row) ? MDRGetBytes(f, row) : QByteArray();
}

}  // namespace

RecordCreatorDialog::RecordCreatorDialog(QWidget* parent, int flags)
    : CPopTemplate(parent, flags),
      cats_(QStringLiteral("LogbookCatsTemplate"), MDACreate()),
      templateRows_(QStringLiteral("LogbookTemplates"), MDACreate()),
      departments_(QStringLiteral("Departments"), MDACreate()),
      orgTypes_(QStringLiteral("OrgTypes"), MDACreate())
{
    setObjectName(QStringLiteral("RecordCreatorDialog"));
    setWindowTitle(tr("Запись оперативного журнала"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    stateLabel_ = new QLabel(this);
    stateLabel_->setObjectName(QStringLiteral("stateLabel"));
    stateLabel_->setStyleSheet(QStringLiteral("color: #B03A2E;"));
    stateLabel_->hide();
    layout->addWidget(stateLabel_);

    splitter_ = new QSplitter(Qt::Horizontal, this);
    templates_ = new TemplatesWidget(splitter_);
    // The templates of the opening and closing records belong to the shift dialogs.
    templates_->setTemplateProps({QStringLiteral("open_wshift"), QStringLiteral("close_wshift")}, false);
    // The list gets the addresses of the table objects, which live as long as the dialog.
    // loadTemplates can therefore swap the array inside a table and then ask the list to reload.
    templates_->setCatsTemplateTable(&cats_);
    templates_->setTemplatesTable(&templateRows_);
    templates_->setDepartmentsTable(&departments_);
    templates_->setOrgTypesTable(&orgTypes_);
    filler_ = new TemplateFiller(splitter_);
    filler_->setOrientation(Qt::Vertical);
    splitter_->addWidget(templates_);
    splitter_->addWidget(filler_);
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 2);
    layout->addWidget(splitter_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    saveButton_ = new QPushButton(tr("Сохранить"), this);
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    cancelButton_ = new QPushButton(tr("Отмена"), this);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    buttons->addWidget(saveButton_);
    buttons->addWidget(cancelButton_);
    layout->addLayout(buttons);

    msgBox_ = new CPopMessageBox(this);

    // Choosing a template fills the filler, and the filler's own change signal then decides
    // whether the save button is enabled.
    connect(templates_, &TemplatesWidget::selectionChanged, this, &RecordCreatorDialog::templateChosen);
    connect(filler_, &TemplateFiller::templateChanged, this, &RecordCreatorDialog::updateSave);
    connect(saveButton_, &QPushButton::clicked, this, &RecordCreatorDialog::save);
    connect(cancelButton_, &QPushButton::clicked, this, &QWidget::close);
    connect(msgBox_->buttonBox(), &QDialogButtonBox::clicked, msgBox_, &QWidget::close);
}

RecordCreatorDialog::~RecordCreatorDialog()
{
    // The dialog owns the arrays of these four tables, whether created in the constructor or put
    // in later by loadTemplates. records_ is not among them and is left alone.
    for (CModelTable* t : {&cats_, &templateRows_, &departments_, &orgTypes_}) {
        MDADestroy(t->array);
        t->array = nullptr;
    }
}

void RecordCreatorDialog::init(COrvCliMod* module)
{
    module_ = module;
    filler_->setModule(module);
    templates_->setTextCodec(module ? module->Codec() : nullptr);
    // The new module may bring another session and codec, so the templates are read again at the
    // next showing for a new record.
    templatesStale_ = true;
}

// Keeps the key and not the row pointer, so the row is looked up afresh whenever it is needed. A
// null record or a NULL key leaves recordKey_ empty, which means a new record.
void RecordCreatorDialog::setCurrentRecord(MDRData* record)
{
    const MDRField* key = record ? MDRFldByName(record, "KeyLink") : nullptr;
    recordKey_ = key && !MDRIsNull(key, record) ? MDRGetBytes(key, record) : QByteArray();
}

QString RecordCreatorDialog::decode(const QByteArray& bytes) const
{
    QTextCodec* codec = module_ ? module_->Codec() : nullptr;
    return codec ? codec->toUnicode(bytes) : QString::fromUtf8(bytes);
}

QByteArray RecordCreatorDialog::encode(const QString& text) const
{
    QTextCodec* codec = module_ ? module_->Codec() : nullptr;
    return codec ? codec->fromUnicode(text) : text.toUtf8();
}

MDRData* RecordCreatorDialog::currentRecordRow() const
{
    if (recordKey_.isEmpty() || !records_ || !records_->array)
        return nullptr;
    const MDArray* a = records_->array;
    // A key made of KeyLink alone, at whatever position, allows a seek, and its answer is final
    // even when it is null. A key that combines KeyLink with other fields does not match the
    // comparison, so without a plain one the rows are scanned.
    for (int k = 0; k < MDAKeyCount(a); ++k)
        if (MDAKeySpec(a, k).compare("KeyLink", Qt::CaseInsensitive) == 0)
            return MDARecSeekV(a, k, recordKey_.constData(), 0);
    for (int i = 0; i < MDARecCount(a); ++i)
        if (bytesOf(a, MDARec(a, 0, i), "KeyLink") == recordKey_)
            return MDARec(a, 0, i);
    return nullptr;
}

// ---------------------------------------------------------------- templates

void RecordCreatorDialog::reloadTemplates()
{
    // The reload happens at once only while a new record is being written, as the list is hidden
    // for an existing one. In other states the flag makes refresh load the tables later.
    templatesStale_ = true;
    if (isVisible() && recordKey_.isEmpty())
        loadTemplates();
}

void RecordCreatorDialog::loadTemplates()
{
    COrvCliSes* ses = module_ ? module_->Ses() : nullptr;
    if (!ses)
        return;
    // A failed query leaves the table with its former rows: the old array is destroyed only once
    // the new result is there.
    auto load = [ses](CModelTable& table, const QString& sql, const QVariantList& params) {
        MDArray* result = ses->SqlRequest(sql.toUtf8(), params);
        if (!result) {
            qWarning().noquote() << "RecordCreatorDialog: error SQL query execution" << sql;
            return;
        }
        keyOnKeyLink(result);
        MDADestroy(table.array);
        table.array = result;
        table.result = 0;
    };
    load(cats_, QStringLiteral("SELECT * FROM LogbookCatsTemplate"), {});
    load(templateRows_, QStringLiteral("SELECT * FROM LogbookTemplates"), {});
    load(departments_, QStringLiteral("SELECT * FROM Departments WHERE KeyLink = ?"), {departmentKey_});
    load(orgTypes_, QStringLiteral("SELECT * FROM OrgTypes WHERE KeyLink = ?"), {orgTypeKey_});
    templates_->setRootDepKeyLink(departmentKey_);
    templates_->setRootOrgKeyLink(orgTypeKey_);
    templatesStale_ = false;
    // Comes last, when all four tables and both root keys are in place for the list to read.
    templates_->reloadTemplates();
}

void RecordCreatorDialog::templateChosen()
{
    // While an existing record is open, a selection signal must not replace its text with a
    // template.
    if (!recordKey_.isEmpty())
        return;
    const MDRData* row = templates_->currentTemplate();
    filler_->setTemplate(row ? decode(bytesOf(templateRows_.array, row, "html")) : QString());
    // Chosen, the template is filled in at once: the typing goes to its first field.
    if (row)
        filler_->focusFirstEditor();
}

// ---------------------------------------------------------------- showing

void RecordCreatorDialog::showEvent(QShowEvent* event)
{
    refresh();
    resize(960, 600);
    // The parameters get as much room as the preview of the text.
    if (auto* parts = filler_->findChild<QSplitter*>())
        parts->setSizes({1, 1});
    // The base class centres only on the first showing, but the size is set back to 960 by 600
    // each time, so the centring is repeated here as well.
    moveToCenter();
    CPopTemplate::showEvent(event);
}

// Everything shown is read here, so a second showing never shows stale state.
void RecordCreatorDialog::refresh()
{
    stateLabel_->hide();
    // writing_ records that the user was allowed to type in this showing, and unsavedText relies
    // on it. It is separate from readOnly_, which may turn true later while the typed text is
    // still in the filler.
    writing_ = recordKey_.isEmpty();
    if (recordKey_.isEmpty()) {
        setWindowTitle(tr("Новая запись"));
        templates_->show();
        if (templatesStale_)
            loadTemplates();
        templates_->clearSelection();
        filler_->setTemplate(QString());
        setReadOnly(false, QString());
        return;
    }
    setWindowTitle(tr("Запись оперативного журнала"));
    templates_->hide();
    const MDRData* row = currentRecordRow();
    const MDArray* a = records_ ? records_->array : nullptr;
    filler_->setTemplate(row ? decode(bytesOf(a, row, "html")) : QString());
    const MDRField* status = MDRFldByName(a, "status");
    // -1 stands for a missing row, a missing field or a NULL status. Status 1 is the draft and the
    // only editable state; 2 gives the "deleted" text, and any other value of a found row, -1
    // included, gives the "approved" text.
    const int st = row && status && !MDRIsNull(status, row) ? MDRGetAsInt32(status, row) : -1;
    if (!row)
        setReadOnly(true, tr("Запись не найдена"));
    else if (st == 1) {
        writing_ = true;
        setReadOnly(false, QString());
    }
    else
        setReadOnly(true, st == 2 ? tr("Запись удалена, редактирование запрещено")
                                  : tr("Запись утверждена, редактирование запрещено"));
}

QString RecordCreatorDialog::unsavedText() const
{
    // A draft turned read-only meanwhile (approved) still holds what was typed.
    if (!writing_ || filler_->templateHtml().isEmpty())
        return QString();
    // Going through a document fragment drops the markup, so a text made only of tags and spaces
    // comes back empty after trimming.
    return QTextDocumentFragment::fromHtml(filler_->filledTemplate(false)).toPlainText().trimmed();
}

void RecordCreatorDialog::setReadOnly(bool readOnly, const QString& why)
{
    // Set first, because updateSave at the end reads it. The form is looked up by object name on
    // each call, and the step is skipped when the filler has none.
    readOnly_ = readOnly;
    if (QWidget* form = filler_->findChild<QWidget*>(QStringLiteral("parametersForm")))
        form->setEnabled(!readOnly);
    saveButton_->setVisible(!readOnly);
    cancelButton_->setText(readOnly ? tr("Закрыть") : tr("Отмена"));
    stateLabel_->setText(why);
    stateLabel_->setVisible(!why.isEmpty());
    updateSave();
}

// Runs on each change in the filler and after each switch of the read-only state, as either one
// can change the answer.
void RecordCreatorDialog::updateSave() { saveButton_->setEnabled(!readOnly_ && filler_->isFilled()); }

void RecordCreatorDialog::showError(const QString& text)
{
    // The text is placed inside html, so markup in it takes effect. The null slot matters because
    // setMessage adds a connection for each slot it is given, and this one box is used for every
    // error.
    msgBox_->setMessage(tr("Ошибка"), QStringLiteral("<center>") + text + QStringLiteral("</center>"),
                        CPopMessageBox::ErrorIcon, CPopMessageBox::OkButtons, nullptr);
    msgBox_->resize(350, 110);
    msgBox_->show();
}

// ---------------------------------------------------------------- writing

bool RecordCreatorDialog::save()
{
    // Returns true only after the row was sent and the dialog closed. After a failure the dialog
    // stays open with the typed text, except when the record's row is gone.
    if (readOnly_ || !filler_->isFilled())
        return false;
    // The same filled string is checked for unsavable characters and then encoded, so the check
    // covers exactly what is sent.
    const QString filled = filler_->filledTemplate(true);
    // Stored, such characters would read "?": the text stays here to be mended.
    const QString unsavable = UnsavableChars(module_ ? module_->Codec() : nullptr, filled);
    if (!unsavable.isEmpty()) {
        QStringList shown;
        for (int i = 0; i < unsavable.size(); ++i) {
            // A character beyond U+FFFF takes two QChars and must be handled as one: D83D followed
            // by DE00 gives 1F600. Half of such a pair standing alone is not joined and goes on as
            // a character of its own.
            const bool pair = unsavable.at(i).isHighSurrogate() && i + 1 < unsavable.size() && unsavable.at(i + 1).isLowSurrogate();
            const uint c = pair ? QChar::surrogateToUcs4(unsavable.at(i), unsavable.at(i + 1)) : unsavable.at(i).unicode();
            const bool visible = c > 0x20 && !QChar::isSurrogate(c) && QChar::isPrint(c);
            // Printable characters are shown as they are, the others by code. A zero-width space
            // becomes "U+200B", and a soft hyphen, whose hex is only "ad", is padded to "U+00AD".
            shown << (visible ? unsavable.mid(i, pair ? 2 : 1)
                              : QStringLiteral("U+") + QString::number(c, 16).toUpper().rightJustified(4, QLatin1Char('0')));
            // Steps over the second half of a pair, which would otherwise be listed again as a
            // lone surrogate.
            i += pair ? 1 : 0;
        }
        showError(tr("Текст содержит символы, которые нельзя сохранить: %1").arg(shown.join(QStringLiteral(" "))));
        return false;
    }
    const QByteArray html = encode(filled);
    if (recordKey_.isEmpty()) {
        // A draft without a shift is never loaded by any view.
        if (workshiftKey_.isEmpty()) {
            showError(tr("Нет открытой смены: запись не добавлена!"));
            return false;
        }
        if (!insertRecord(html)) {
            showError(tr("Не удалось добавить запись!"));
            return false;
        }
    } else {
        // The record is looked up again: it may have been deleted or approved meanwhile.
        const MDRData* row = currentRecordRow();
        const MDRField* status = MDRFldByName(records_ ? records_->array : nullptr, "status");
        if (!row) {
            showError(tr("Запись удалена!"));
            close();
            return false;
        }
        // A missing or NULL status counts as not being a draft. The dialog turns read-only before
        // the message appears, so the save button is gone, but the typed text stays in the filler
        // and unsavedText can still return it.
        if (!status || MDRIsNull(status, row) || MDRGetAsInt32(status, row) != 1) {
            setReadOnly(true, tr("Запись утверждена, редактирование запрещено"));
            showError(tr("Запись уже не черновая: изменения не сохранены!"));
            return false;
        }
        if (!updateRecord(html)) {
            showError(tr("Не удалось сохранить запись!"));
            return false;
        }
    }
    // Reached only when the insert or update reported success.
    close();
    return true;
}

namespace {

// The layout of the one-row array that send builds. It also has fields that neither insertRecord
// nor updateRecord writes, such as VisaWorkerKey; they stay unmarked. The count is taken with
// sizeof, so a field added here needs no change in send.
const MDFldDesc kRecordFields[] = {
    {"KeyLink", 32, MDR_TEXT},       {"ShiftKey", 32, MDR_TEXT},        {"WorkerKey", 32, MDR_TEXT},
    {"VisaWorkerKey", 32, MDR_TEXT}, {"ReceiverWorkerKey", 32, MDR_TEXT}, {"OriginRecordKey", 32, MDR_TEXT},
    {"SecondMarkWorkerKey", 32, MDR_TEXT}, {"recordTime", 0, MDR_TIME}, {"eventTime", 0, MDR_TIME},
    {"firstMarkTime", 0, MDR_TIME},  {"secondMarkTime", 0, MDR_TIME},  {"executionTime", 0, MDR_TIME},
    {"html", 0, MDR_MEMO},           {"status", 0, MDR_INT32},          {"direction", 0, MDR_INT32},
};

// Flags the field as written by the user. The name must be one of kRecordFields, as the array has
// no other fields.
void mark(MDArray* a, MDRData* row, const char* field) { MDRSetUser(MDRFldByName(a, field), row, 1); }

void set(MDArray* a, MDRData* row, const char* field, const QByteArray& text)
{
    MDRSetText(MDRFldByName(a, field), row, text);
    mark(a, row, field);
}

}  // namespace

bool RecordCreatorDialog::send(int flag, const std::function<void(MDArray*, MDRData*)>& write)
{
    // Without a module or session nothing is built, and save reports the false result as a failed
    // insert or update.
    COrvCliSes* ses = module_ ? module_->Ses() : nullptr;
    if (!ses)
        return false;
    std::unique_ptr<MDArray> a(MDACreate());
    MDAFldAdd(a.get(), int(sizeof kRecordFields / sizeof kRecordFields[0]), kRecordFields);
    MDRData* row = MDARecNew(a.get());
    // The flag tells an insert from an update. The callback fills the row between MDARecNew and
    // MDARecPost, so by the time it is posted the row is complete with its values and marks.
    MDRSetFlags(row, flag);
    write(a.get(), row);
    MDARecPost(a.get(), row);
    return ses->SqlUpdate(QLatin1String(kRecords), a.get(), true, nullptr);
}

bool RecordCreatorDialog::insertRecord(const QByteArray& html)
{
    return send(MDR_FLAG_INSERT, [&](MDArray* a, MDRData* row) {
        // Read once, so recordTime, eventTime and, where it is set, firstMarkTime hold exactly the
        // same moment.
        const double now = GetKelTime();
        set(a, row, "KeyLink", GenGuid32());
        set(a, row, "ShiftKey", workshiftKey_.toUtf8());
        set(a, row, "WorkerKey", workerKey_.toUtf8());
        set(a, row, "html", html);
        for (const char* f : {"recordTime", "eventTime"}) {
            MDRSetDouble(MDRFldByName(a, f), row, now);
            mark(a, row, f);
        }
        // Status 1 makes the new record a draft, the state refresh opens for editing and save
        // accepts for an update.
        for (const auto& f : {std::make_pair("status", 1), std::make_pair("direction", 0)}) {
            MDRSetInt32(MDRFldByName(a, f.first), row, f.second);
            mark(a, row, f.first);
        }
        // A template with a first marker shows it from the moment of the event.
        if (HtmlParser(html).isExistTemplateProperty("first_mark")) {
            // Only templates with the first_mark property get this time; for others the field is
            // neither set nor marked.
            MDRSetDouble(MDRFldByName(a, "firstMarkTime"), row, now);
            mark(a, row, "firstMarkTime");
        }
    });
}

bool RecordCreatorDialog::updateRecord(const QByteArray& html)
{
    // Only html is marked as changed, so the times, worker and status of the record are not part
    // of the update.
    return send(MDR_FLAG_UPDATE, [&](MDArray* a, MDRData* row) {
        MDRSetText(MDRFldByName(a, "KeyLink"), row, recordKey_);  // names the row: not marked
        set(a, row, "html", html);
    });
}

// ---------------------------------------------------------------- notifications

int RecordCreatorDialog::MessageData(TEventNciParse* note)
{
    // A dialog for a new record has no key yet and passes over every notification. The table name
    // is compared in any case, the record key exactly; 0 means the note was not for this dialog or
    // had nothing to use.
    if (!note || recordKey_.isEmpty() || note->tableName.compare(QLatin1String(kRecords), Qt::CaseInsensitive) != 0 ||
        !note->keyLink || recordKey_ != note->keyLink)
        return 0;
    if (note->code == 603) {
        if (isVisible())
            close();
        return 1;
    }
    if (note->code != 602)
        return 0;
    // An update may concern other fields only, so the status in the note counts just when it is
    // marked as written and not NULL.
    const MDRField* status = MDRFldByName(&note->recType, "status");
    if (!status || !MDRIsUser(status, &note->rec) || MDRIsNull(status, &note->rec))
        return 0;
    const int st = MDRGetAsInt32(status, &note->rec);
    // A hidden dialog needs no change here, since refresh reads the status at the next showing.
    // For a visible draft, status 2 shows the "deleted" text and other values the "approved" one.
    // writing_ is left as it is, so the typed text can still be fetched with unsavedText.
    if (st != 1 && !readOnly_ && isVisible())
        setReadOnly(true, st == 2 ? tr("Запись удалена, редактирование запрещено")
                                  : tr("Запись утверждена, редактирование запрещено"));
    // The note counts as handled even when the status is still 1 or the dialog was already
    // read-only.
    return 1;
}
