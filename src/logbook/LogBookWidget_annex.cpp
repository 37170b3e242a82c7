// Files of the selected record: the files page, attaching, saving, opening
// and deleting; and the records view's clock for comments.
#include "LogBookWidget.h"

#include "Attachments.h"
#include "ChangeRequest.h"
#include "LocationInfo.h"
#include "TextCheck.h"

#include <OrvCliMod.h>
#include <OrvCliSes.h>

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QToolButton>
#include <QUrl>
#include <QtDebug>

namespace {

const QString kFiles = QStringLiteral("LogbookFiles");
// Name of the dynamic property that carries the path from saveFileRequest() to
// openSavedFileAnswer(), since the answer slot receives nothing but the clicked button.
const char* const kSavedPath = "saved_from_logbook";

QString desktopFolder() { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); }

// What a file operation needs of a row, copied before any dialog runs.
struct FileCopy {
    QString key;
    QString name;  // decoded, as stored
    QByteArray data;
    // Tells a null name, or a missing name field, from a stored name that is empty; in both cases
    // the name above is an empty string.
    bool nullName = true;
};

}  // namespace

// Uses the session's time when the module has a session and falls back to GetKelTime() otherwise,
// so a comment gets a time even with no module. Both branches return the same kind of value; the
// session time has to be converted first.
double LogBookWidget::commentNow() const
{
    COrvCliSes* ses = module ? module->Ses() : nullptr;
    return ses ? DateTime_To_KelTime(ses->KelTimeToSesTime()) : GetKelTime();
}

// ---------------------------------------------------------------- the list

void LogBookWidget::reloadFiles(MDRData* record)
{
    // clear() drops items and headers but keeps the table's dimensions, so the rows are removed
    // separately.
    filesTable->clear();
    filesTable->setRowCount(0);
    // Disabled before the early returns below, so that with no record, or one without a key, no
    // file button stays clickable over an empty list.
    for (QToolButton* b : {createFileButton, deleteFileButton, saveFileButton})
        b->setEnabled(false);
    if (!record)
        return;
    const QByteArray recordKey = recordText(record, "KeyLink");
    if (recordKey.isEmpty()) {
        qWarning().noquote() << Q_FUNC_INFO << "can not reload files - KeyLink is empty!";
        return;
    }
    const MDArray* a = files_.array;
    // These row pointers are used only while the table is filled. The items keep the key text
    // instead, and the handlers look the row up again, because the array may have changed by then.
    const QList<MDRData*> rows = rowsOfRecord(a, recordKey);
    filesTable->setColumnCount(1);
    filesTable->setHorizontalHeaderLabels({tr("Наименование")});
    filesTable->setRowCount(rows.size());
    filesTable->verticalHeader()->hide();
    filesTable->horizontalHeader()->setStretchLastSection(true);
    filesTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    filesTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    filesTable->setSelectionMode(QAbstractItemView::SingleSelection);
    filesTable->setAlternatingRowColors(true);
    const MDRField* key = MDRFldByName(a, "KeyLink");
    const MDRField* name = MDRFldByName(a, "fileName");
    QTextCodec* c = codec();
    for (int i = 0; i < rows.size(); ++i) {
        const MDRData* r = rows.at(i);
        const QByteArray bytes = MDRIsNull(name, r) ? QByteArray() : MDRGetBytes(name, r);
        // Without a codec the stored bytes are read as UTF-8; copyCurrentFile() decodes names by
        // the same rule, so the list and the saved name agree.
        const QString text = c ? c->toUnicode(bytes) : QString::fromUtf8(bytes);
        auto* item = new QTableWidgetItem(text);
        // Leaving out Qt::ItemIsEditable keeps a name from being edited in the cell.
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        // The only link from a table row back to its row in files_: deleting, saving and opening
        // all start from this key, not from the row number.
        item->setData(Qt::UserRole, QString::fromUtf8(MDRIsNull(key, r) ? QByteArray() : MDRGetBytes(key, r)));
        item->setData(Qt::DecorationRole, Attachments::fileIcon(text));
        filesTable->setItem(i, 0, item);
    }
    // The selection comes before the updates, because the delete and save buttons depend on the
    // current item. In an empty table nothing gets selected and those two stay disabled. The
    // create and delete updates ask currentRecord(), not the record passed in.
    filesTable->selectRow(0);
    updateFileCreate();
    updateFileDelete();
    updateFileSave();
}

// Attaching needs a current record that is not deleted; which file is selected plays no part.
void LogBookWidget::updateFileCreate()
{
    createFileButton->setEnabled(false);
    const MDRData* record = currentRecord();
    createFileButton->setEnabled(record && !isRecordDeleted(record));
}

// Deleting needs a selected file, a current record that is not deleted, and the user as the file's
// author. deleteFileRequest() relies on the button state set here.
void LogBookWidget::updateFileDelete()
{
    deleteFileButton->setEnabled(false);
    const MDRData* record = currentRecord();
    QTableWidgetItem* item = filesTable->currentItem();
    if (!record || isRecordDeleted(record) || !item)
        return;
    const MDRData* file = recordByKeyLink(&files_, item->data(Qt::UserRole).toString().toUtf8().constData());
    const QByteArray author = textOf(files_.array, file, "WorkerKey");
    // An empty author is refused explicitly: if the user key were empty too, the comparison alone
    // would make a file without an author look like one's own.
    deleteFileButton->setEnabled(file && !author.isEmpty() && author == userKeyBytes());
}

// Saving needs just a selected file, so files of other authors and of deleted records can still be
// saved.
void LogBookWidget::updateFileSave() { saveFileButton->setEnabled(filesTable->currentItem() != nullptr); }

// ---------------------------------------------------------------- attaching

void LogBookWidget::createFileRequest()
{
    // The key is copied before the dialog opens, so the file goes to the record that was current
    // at the click, even if the selection moves meanwhile.
    const QByteArray recordKey = recordText(currentRecord(), "KeyLink");
    if (recordKey.isEmpty())
        return;
    const QString path = desktop_.openFileName(this, tr("Выбор файла"), desktopFolder());
    if (path.isEmpty())
        return;
    const QString error = tr("Ошибка");
    QByteArray data;
    // The file is read in full before any request is built, so a file that is too large or
    // unreadable leaves nothing to undo. The 5 in the message below is a literal, not taken from
    // kMaxSize, so the two have to be changed together.
    switch (Attachments::readFile(path, Attachments::kMaxSize, &data)) {
    case Attachments::ReadResult::TooLarge:
        showMsgBox(error,
                   QStringLiteral("<center>") + tr("Размер файла слишком большой!") + QStringLiteral("<br/><br/>") +
                       tr("Выберете файл с размером не более %1 МБ.").arg(5) + QStringLiteral("</center>"),
                   CPopMessageBox::ErrorIcon, CPopMessageBox::OkButtons, SLOT(closeMsgBox(QAbstractButton*)));
        return;
    case Attachments::ReadResult::Failed:
        qWarning().noquote() << Q_FUNC_INFO << QStringLiteral("could not open file %1 for read!").arg(path);
        // The text is shown as HTML, so the path is escaped; a name with "<" or "&" would
        // otherwise be taken as markup.
        showMsgBox(error,
                   QStringLiteral("<center>") + tr("Не удалось прочитать файл %1").arg(path.toHtmlEscaped()) +
                       QStringLiteral("</center>"),
                   CPopMessageBox::ErrorIcon, CPopMessageBox::OkButtons, SLOT(closeMsgBox(QAbstractButton*)));
        return;
    case Attachments::ReadResult::Ok:
        break;
    }
    // The record may have gone or been deleted while the dialog was open.
    const MDRData* record = recordByKeyLink(&records_, recordKey.constData());
    // Looked up by the saved key and not through currentRecord(), which may be another record by
    // now.
    if (!record || isRecordDeleted(record)) {
        showMsgBox(error, QStringLiteral("<center>") + tr("Запись удалена, файл не добавлен.") + QStringLiteral("</center>"),
                   CPopMessageBox::ErrorIcon, CPopMessageBox::OkButtons, SLOT(closeMsgBox(QAbstractButton*)));
        return;
    }
    // A name the code page cannot hold keeps its other characters: "_" stands for the rest.
    QString unsavable;
    const QString fileName = TextCheck::replaced(codec(), QFileInfo(path).fileName(), &unsavable);
    const QByteArray key = GenGuid32();
    ChangeRequest request(kFiles, files_.array);
    MDRData* row = request.addRow(MDR_FLAG_INSERT, key);
    const MDRField* nameField = MDRFldByName(request.array(), "fileName");
    request.setText(row, "WorkerKey", userKeyBytes());
    request.setText(row, "RecordKey", recordKey);
    // Cut to the width of the field, or to 100 when the field is missing or reports width 0: a
    // width of 60 gives 60, a width of 0 gives 100. The cut comes after the replacement, so it
    // works on the characters that will really be stored.
    const QByteArray storedName = Attachments::fitName(fileName, codec(), nameField && nameField->width ? nameField->width : 100);
    request.setText(row, "fileName", storedName);
    const MDRField* dataField = MDRFldByName(request.array(), "fileData");
    // The content bypasses setText() and is set on the row as a blob. Both data and blob are
    // locals of this method and so outlive the send() below.
    const MDRVar blob = MDRVar::Blob(data);
    MDRSetVal(dataField, row, &blob);
    MDRSetUser(dataField, row, 1);
    // Posted once all fields are set and before the request is sent.
    request.post(row);
    // The four values go through a single arg() call, which replaces all markers in one pass. A
    // file named "50%2.txt" therefore stays as it is in the log line; with chained calls its "%2"
    // would be taken for a marker.
    const bool sent =
        send(request, Q_FUNC_INFO,
             QStringLiteral("error save file in %1! Func SqlUpdate returned FALSE! Data: KeyLink(%2),recordKey(%3),fileName(%4)")
                 .arg(kFiles, QString::fromLatin1(key), QString::fromUtf8(recordKey), fileName),
             tr("Не удалось загрузить файл"));
    // Shown only after a successful send, because it says the file was saved. It decodes
    // storedName, not fileName, so the user sees the name after shortening as well.
    if (sent && !unsavable.isEmpty())
        showMsgBox(tr("Добавление файла"),
                   QStringLiteral("<center>") +
                       tr("Имя файла содержит символы, которые нельзя сохранить: %1").arg(TextCheck::listed(unsavable)) +
                       QStringLiteral("<br/>") + tr("Файл сохранён под именем «%1».")
                                                    .arg((codec() ? codec()->toUnicode(storedName) : QString::fromUtf8(storedName)).toHtmlEscaped()) +
                       QStringLiteral("</center>"),
                   CPopMessageBox::WarningIcon, CPopMessageBox::OkButtons, SLOT(closeMsgBox(QAbstractButton*)));
}

// ---------------------------------------------------------------- saving and opening

static bool copyCurrentFile(QTableWidget* table, const LogBookWidget* view, CModelTable* files, QTextCodec* codec,
                            FileCopy* copy)
{
    QTableWidgetItem* item = table->currentItem();
    // The key is set even when the function returns false, so the other fields mean something only
    // after true.
    copy->key = item ? item->data(Qt::UserRole).toString() : QString();
    const MDRData* row = copy->key.isEmpty() ? nullptr : view->recordByKeyLink(files, copy->key.toUtf8().constData());
    if (!row)
        return false;
    const MDRField* name = MDRFldByName(files->array, "fileName");
    const MDRField* data = MDRFldByName(files->array, "fileData");
    copy->nullName = !name || MDRIsNull(name, row);
    const QByteArray bytes = copy->nullName ? QByteArray() : MDRGetBytes(name, row);
    copy->name = codec ? codec->toUnicode(bytes) : QString::fromUtf8(bytes);
    // Null content becomes an empty array, so saving or opening such a row writes an empty file
    // instead of failing.
    copy->data = data && !MDRIsNull(data, row) ? MDRGetBytes(data, row) : QByteArray();
    return true;
}

void LogBookWidget::saveFileRequest()
{
    FileCopy file;
    // Name and content are copied before the dialog, so a change of selection or a reload while it
    // is open does not alter what gets written.
    if (!copyCurrentFile(filesTable, this, &files_, codec(), &file))
        return;
    const QString proposed = desktopFolder() + tr("/%1").arg(Attachments::baseName(file.name));
    const QString path = desktop_.saveFileName(this, tr("Сохранение файла"), proposed);
    const QString error = tr("Ошибка");
    if (path.isEmpty()) {
        showMsgBox(error, QStringLiteral("<center>") + tr("Некорректный путь для сохранения файла!") + QStringLiteral("</center>"),
                   CPopMessageBox::ErrorIcon, CPopMessageBox::OkButtons, SLOT(closeMsgBox(QAbstractButton*)));
        return;
    }
    if (!Attachments::writeFile(path, file.data)) {
        showMsgBox(error, QStringLiteral("<center>") + tr("Не удалось сохранить файл!") + QStringLiteral("</center>"),
                   CPopMessageBox::ErrorIcon, CPopMessageBox::OkButtons, SLOT(closeMsgBox(QAbstractButton*)));
        return;
    }
    // Stored before the question is shown, since the answer slot takes the path from here.
    setProperty(kSavedPath, path);
    showMsgBox(tr("Открытие файла"), tr("Открыть файл, который был сохранен?"), CPopMessageBox::QuestionIcon,
               CPopMessageBox::YesNoButtons, SLOT(openSavedFileAnswer(QAbstractButton*)));
}

void LogBookWidget::openSavedFileAnswer(QAbstractButton* clickedButton)
{
    // The question is closed first, because openLocalFile() may put up a box of its own.
    closeMsgBox(clickedButton);
    if (!clickedButton)
        return;
    const QString path = property(kSavedPath).toString();
    // Cleared whatever the answer, so a path serves one question only.
    setProperty(kSavedPath, QString());
    if (CPopMessageBox::ButtonRole(clickedButton) == 5)
        openLocalFile(path);
}

void LogBookWidget::openFileRequest()
{
    FileCopy file;
    if (!copyCurrentFile(filesTable, this, &files_, codec(), &file))
        return;
    // One folder per file key, the file under its own last name component: no
    // stored name reaches outside the view's own folder.
    if (!openedFiles_)
        openedFiles_ = std::make_unique<QTemporaryDir>();
    // The folder is kept in a member because QTemporaryDir by default removes its directory when
    // destroyed; a local one would take the file away from the program that opened it. If it could
    // not be created, folder stays empty.
    const QString folder = openedFiles_->isValid() ? openedFiles_->filePath(Attachments::keyFolder(file.key.toUtf8())) : QString();
    const QString path = folder + QLatin1Char('/') + Attachments::baseName(file.nullName ? QString() : file.name);
    // The order matters: with an empty folder the path would be "/name", at the file system root,
    // and the first test stops before anything is written there. mkpath() also succeeds when the
    // folder exists, so the same file can be opened again.
    if (folder.isEmpty() || !QDir().mkpath(folder) || !Attachments::writeFile(path, file.data)) {
        showMsgBox(tr("Ошибка"), QStringLiteral("<center>") + tr("Не удалось открыть файл!") + QStringLiteral("</center>"),
                   CPopMessageBox::ErrorIcon, CPopMessageBox::OkButtons, SLOT(closeMsgBox(QAbstractButton*)));
        return;
    }
    openLocalFile(path);
}

// Both the opening of a stored file and the opening after a save pass through here, so the
// question about files that may run a program is asked on either route.
void LogBookWidget::openLocalFile(const QString& path)
{
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        // The empty path makes launchFile() show its failure message, which keeps that message in
        // one place.
        launchFile(QString());
        return;
    }
    if (!Attachments::runsProgram(path)) {
        launchFile(path);
        return;
    }
    // Held until openRiskyFileAnswer(), which takes it and clears it.
    riskyPath_ = path;
    showMsgBox(tr("Открытие файла"),
               QStringLiteral("<center>") +
                   tr("Файл «%1» может запустить программу на этом компьютере.").arg(QFileInfo(path).fileName().toHtmlEscaped()) +
                   QStringLiteral("<br/>") + tr("Открыть его?") + QStringLiteral("</center>"),
               CPopMessageBox::WarningIcon, CPopMessageBox::YesNoButtons, SLOT(openRiskyFileAnswer(QAbstractButton*)));
}

void LogBookWidget::openRiskyFileAnswer(QAbstractButton* clickedButton)
{
    closeMsgBox(clickedButton);
    const QString path = riskyPath_;
    riskyPath_.clear();
    if (clickedButton && CPopMessageBox::ButtonRole(clickedButton) == 5)
        launchFile(path);
}

void LogBookWidget::launchFile(const QString& path)
{
    // Existence is tested again, since the file may have vanished while a question was open. Any
    // failed condition, a missing openUrl handler included, ends in the one message below.
    if (!path.isEmpty() && QFileInfo::exists(path) && desktop_.openUrl && desktop_.openUrl(QUrl::fromLocalFile(path)))
        return;
    showMsgBox(tr("Ошибка открытия файла"), QStringLiteral("<center>") + tr("Не удалось открыть файл!") + QStringLiteral("</center>"),
               CPopMessageBox::ErrorIcon, CPopMessageBox::OkButtons, SLOT(closeMsgBox(QAbstractButton*)));
}

// ---------------------------------------------------------------- deleting

void LogBookWidget::deleteFileRequest()
{
    // The file asked about is the one the answer deletes, wherever the selection goes.
    updateFileDelete();
    // The button has just been refreshed, so its state serves as the permission check and the rule
    // need not be repeated here.
    QTableWidgetItem* item = deleteFileButton->isEnabled() ? filesTable->currentItem() : nullptr;
    if (!item)
        return;
    pendingFileKey_ = item->data(Qt::UserRole).toString();
    showMsgBox(tr("Удаление файла"),
               QStringLiteral("<center>") + tr("Вы действительно хотите удалить файл?") + QStringLiteral("</center>"),
               CPopMessageBox::QuestionIcon, CPopMessageBox::YesNoButtons, SLOT(deleteFileAnswer(QAbstractButton*)));
}

void LogBookWidget::deleteFileAnswer(QAbstractButton* clickedButton)
{
    closeMsgBox(clickedButton);
    // Taken and cleared before any check, so a refusal leaves no key behind for a later answer.
    const QString key = pendingFileKey_;
    pendingFileKey_.clear();
    if (!clickedButton || CPopMessageBox::ButtonRole(clickedButton) != 5 || key.isEmpty())
        return;
    const MDRData* file = recordByKeyLink(&files_, key.toUtf8().constData());
    if (!file)
        return;
    // Still one's own file of a record that is not deleted.
    const QByteArray author = textOf(files_.array, file, "WorkerKey");
    // The record is found through the file's own RecordKey, not through currentRecord(). If the
    // user moved from record A to record B while the question was open, it is still A that must
    // exist and not be deleted.
    const MDRData* record = recordByKeyLink(&records_, textOf(files_.array, file, "RecordKey").constData());
    if (author.isEmpty() || author != userKeyBytes() || !record || isRecordDeleted(record))
        return;
    sendDelete(&files_, key, Q_FUNC_INFO,
               QStringLiteral("error delete file from %1! Func SqlUpdate returned FALSE! Data: KeyLink(%2)").arg(kFiles, key),
               tr("Не удалось удалить файл!"));
}
