// Record operations of the records view against a real server: what each one
// sends (the server's observer), its questions and errors, and what comes back
// through the notifications.
#include <HostLog.h>
#include <OrvCliApp.h>
#include <OrvCliSes.h>
#include <OrvServer.h>
#include <OrvTableTool.h>
#include <PopMessageBox.h>
#include <RecordCreatorDialog.h>
#include <TemplateFiller.h>
#include <TemplatesWidget.h>

#include <logbook/COrvLogBook.h>
#include <logbook/ChangeRequest.h>
#include <logbook/FieldLists.h>
#include <logbook/LocationInfo.h>
#include <logbook/LogBookWidget.h>
#include <dialogs/SecondMarkerDialog.h>
#include <dialogs/TimeExecutionDialog.h>

#include <QAction>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QScrollBar>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

#include <memory>

#include "book_fixture.h"
#include "view_fixture.h"

using namespace viewfixture;

namespace {

// Records with keys of the server's own form, beside the view fixture's.
const char* const kOther = "A0000000000000000000000000000001";    // approved, by W1, in the open shift
// Its shift is not the one on screen, so it can be reached only through the server. The origin and
// paste tests rely on that.
const char* const kClosed = "A0000000000000000000000000000002";   // approved, by W1, in the closed shift
const char* const kOpening = "A0000000000000000000000000000003";  // an opening record of the closed shift
// The pair kZero and kSet differs in the execution time alone, which is what decides whether an
// approval asks first.
const char* const kZero = "A0000000000000000000000000000010";     // draft, time_exec, executionTime 0
const char* const kSet = "A0000000000000000000000000000011";      // draft, time_exec, executionTime set
const char* const kNoHtml = "A0000000000000000000000000000012";   // draft without html
const char* const kTimed = "A0000000000000000000000000000013";    // approved, signed, time_exec, executionTime set

// Extends the shared fixture document with the rows these tests need. The Qt JSON types are
// values, so a changed array has to be written back into tables, and tables into the document, or
// the additions are lost.
QByteArray data()
{
    QJsonObject doc = QJsonDocument::fromJson(fixture()).object();
    QJsonObject tables = doc["tables"].toObject();
    QJsonArray records = tables["LogbookRecords"].toArray();
    // The time_exec property in the leading html comment is what makes a record take an execution
    // time.
    const QString exec = QStringLiteral("<!--orv-props:time_exec=1--><p>Работы</p>");
    // The origin of kOther lies in the closed shift, so following it from the open shift finds
    // nothing. Its time and receiver are there to be carried over by a paste.
    records << record(kOther, "SO", "W1", 0, T0 + 400, QStringLiteral("<p>Чужая</p>"),
                      {{"executionTime", T0 + 450}, {"ReceiverWorkerKey", "W4"}, {"OriginRecordKey", kClosed}})
            << record(kClosed, "SC", "W1", 0, T0 - 300, QStringLiteral("<p>Ночная</p>"), {{"OriginRecordKey", "RC"}})
            << record(kOpening, "SC", "W1", 0, T0 - 43000, QStringLiteral("<!--orv-props:open_wshift=1-->Принял"))
            << record(kZero, "SO", "W2", 1, T0 + 500, exec, {{"executionTime", 0}})
            << record(kSet, "SO", "W2", 1, T0 + 510, exec, {{"executionTime", T0 + 520}})
            << record(kTimed, "SO", "W2", 0, T0 + 540, exec,
                      {{"executionTime", T0 + 560}, {"VisaWorkerKey", "W3"}, {"ReceiverWorkerKey", "W4"}});
    // The html is set to null afterwards, because an empty string would be a different case from a
    // record with no text at all.
    QJsonObject noHtml = record(kNoHtml, "SO", "W3", 1, T0 + 530, QString());
    noHtml["html"] = QJsonValue::Null;
    records << noHtml;
    tables["LogbookRecords"] = records;
    // Comments on two drafts: one of the user's, one of another author's.
    QJsonArray comments = tables["LogbookComments"].toArray();
    // The comments cross over on purpose: CZ is W3's on a draft of W2, and CN is W2's on a draft
    // of W3. A deletion that went by the comment's author instead of the draft's would pick the
    // wrong one.
    comments << row({{"KeyLink", "CZ"}, {"WorkerKey", "W3"}, {"RecordKey", kZero}, {"commentTime", T0 + 505}, {"text_", "Уточнить"}})
             << row({{"KeyLink", "CN"}, {"WorkerKey", "W2"}, {"RecordKey", kNoHtml}, {"commentTime", T0 + 535}, {"text_", "Без текста"}});
    tables["LogbookComments"] = comments;
    QJsonArray templates = tables["LogbookTemplates"].toArray();
    // T2 has text around its parameter and a first marker, T3 opens a shift, and T4 is nothing but
    // one parameter. The dialog tests need all three kinds.
    templates << row({{"KeyLink", "T2"}, {"CategoryKey", "C1"}, {"nameLoc", "Отключение"},
                      {"html", QStringLiteral("<!--orv-props:first_mark=%3A%2Fmarkers%2Fthunder_red.png--><p>Отключена ") +
                                   param("line", "Линия") + QStringLiteral("</p>")}})
              << row({{"KeyLink", "T3"}, {"CategoryKey", "C1"}, {"nameLoc", "Приём"},
                      {"html", QStringLiteral("<!--orv-props:open_wshift=1-->Принял")}})
              << row({{"KeyLink", "T4"}, {"CategoryKey", "C1"}, {"nameLoc", "Произвольная запись"},
                      {"html", QStringLiteral("<p><a href=\"orv-param:name=text&idx=0&locname=Текст%20записи\">Текст записи</a></p>")}});
    tables["LogbookTemplates"] = templates;
    doc["tables"] = tables;
    return QJsonDocument(doc).toJson();
}

// Gives null when the box has no button of that role, which is how answer() notices that another
// kind of box is showing.
QAbstractButton* button(CPopMessageBox* box, QDialogButtonBox::ButtonRole role)
{
    for (QAbstractButton* b : box->buttonBox()->buttons())
        if (box->buttonBox()->buttonRole(b) == role)
            return b;
    return nullptr;
}

}  // namespace

// Every test gets a new database and a started book from init(). The session ses_ is the user's
// own, and other_ plays the colleague on the same server. A test selects a record, starts
// recording, acts, looks at the requests sent, and then calls deliver() to look at the local
// tables.
class TestRecords : public QObject, private BookFixture {
    Q_OBJECT
private:
    // Shared by the whole class. The database files in it are kept apart by their names.
    QTemporaryDir dir_;
    // Filled by onMessage() and emptied by init(), so a test finds the warnings of its own run
    // here.
    QStringList warnings_;

    // Fetched anew on each call, since the book and its widgets are built again for every test.
    LogBookWidget* view() const { return book_->form()->homeLogbook; }
    CPopMessageBox* box() const { return view()->messageBox(); }
    MDArray* records() const { return view()->table("LogbookRecords")->array; }
    // A pointer into the client's own table, or null when the record is not there. It shows what
    // the notifications have brought and not what the database holds.
    MDRData* local(const char* key) const { return view()->recordByKeyLink(view()->table("LogbookRecords"), key); }
    // An absent record and a null value both give an invalid QVariant. The field has to be one of
    // LogbookRecords, since only the record is tested for null.
    QVariant value(const char* key, const char* field) const
    {
        const MDRField* f = MDRFldByName(records(), field);
        MDRData* r = local(key);
        if (!r || MDRIsNull(f, r))
            return QVariant();
        if (f->type == MDR_INT32)
            return MDRGetAsInt32(f, r);
        if (f->type == MDR_TIME)
            return MDRGetAsDouble(f, r);
        return QString::fromUtf8(MDRGetBytes(f, r));
    }
    // The first test matters: for an unknown key both sides of the comparison could be null and
    // would count as equal.
    bool select(const char* key)
    {
        view()->tableTool()->setCurrentRecord(local(key));
        return view()->currentRecord() && view()->currentRecord() == local(key);
    }
    // The notifications wait in the event loop. Until this runs, the local tables still show the
    // state before the change, and several tests check exactly that.
    void deliver()
    {
        QTest::qWait(0);
        QCoreApplication::processEvents();
    }
    // The change requests sent since recording began.
    QVector<orv::ObservedRequest> updates() const
    {
        // Keeps the order of sending and leaves out the other kinds of request, such as the
        // beginning and end of a block. A test that has to prove that nothing at all was sent
        // looks at server_->requests() instead.
        QVector<orv::ObservedRequest> out;
        for (const auto& r : server_->requests())
            if (r.kind == QLatin1String("SqlUpdate"))
                out << r;
        return out;
    }
    // Clears before it records, so every count that follows starts from this point. Inside the
    // class this name hides the fixture function that builds a row, which data() can use because
    // it stands outside.
    void record()
    {
        server_->clearRequests();
        server_->setRecording(true);
    }
    // Answers the question on screen by the role of a button. A QVERIFY that fails in here leaves
    // this helper and not the test that called it, though the test is still marked as failed.
    void answer(QDialogButtonBox::ButtonRole role)
    {
        QVERIFY(box()->isVisible());
        QAbstractButton* b = button(box(), role);
        QVERIFY(b);
        b->click();
        QVERIFY(!box()->isVisible());
    }
    // A draft of the open shift written on another workstation.
    void insertElsewhere(const char* key)
    {
        std::unique_ptr<MDArray> a(MDACreate());
        MDAFldAdd(a.get(), "KeyLink", 32, MDR_TEXT);
        MDAFldAdd(a.get(), "ShiftKey", 32, MDR_TEXT);
        MDAFldAdd(a.get(), "WorkerKey", 32, MDR_TEXT);
        MDAFldAdd(a.get(), "status", 0, MDR_INT32);
        MDAFldAdd(a.get(), "recordTime", 0, MDR_TIME);
        MDRData* r = MDARecNew(a.get());
        MDRSetText(MDRFldByName(a.get(), "KeyLink"), r, key);
        MDRSetText(MDRFldByName(a.get(), "ShiftKey"), r, "SO");
        MDRSetText(MDRFldByName(a.get(), "WorkerKey"), r, "W3");
        MDRSetInt32(MDRFldByName(a.get(), "status"), r, 1);
        MDRSetDouble(MDRFldByName(a.get(), "recordTime"), r, T0 + 900);
        // The user value 1 marks a field as one to be written. All five are marked, as a new
        // record needs each of them.
        for (int i = 0; i < 5; ++i)
            MDRSetUser(MDRFldByNum(a.get(), i), r, 1);
        MDRSetFlags(r, MDR_FLAG_INSERT);
        MDARecPost(a.get(), r);
        // Sent through the colleague's session, so the record comes to this book as a notification
        // from elsewhere.
        QVERIFY(other_->SqlUpdate("LogbookRecords", a.get(), true, nullptr));
        deliver();
        QVERIFY(local(key));
    }
    // The change requests this workstation's own session sent since recording began.
    QVector<orv::ObservedRequest> mine() const
    {
        QVector<orv::ObservedRequest> out;
        // The server records the requests of all its sessions. Filtering by session id keeps the
        // colleague's change from being counted as the user's.
        for (const auto& r : updates())
            if (r.session == ses_->SessionId())
                out << r;
        return out;
    }
    // What a colleague does on another workstation to a record (or to the open shift).
    enum Colleague { Inserts, Deletes, Approves, MarksDeleted, ClosesShift };
    // Performs one change through the other session and delivers it. The key is ignored for an
    // insertion, which has a key of its own, and for the closing of the shift, which goes to "SO".
    void colleague(int what, const char* key)
    {
        if (what == Inserts)
            return insertElsewhere("A0000000000000000000000000000090");
        const bool shift = what == ClosesShift;
        ChangeRequest r(shift ? "LogbookWorkshifts" : "LogbookRecords", LogbookRecordFields, fieldCount(LogbookRecordFields));
        ChangeRequest s("LogbookWorkshifts", LogbookWorkshiftFields, fieldCount(LogbookWorkshiftFields));
        // Just one of the two requests is filled, posted and sent. The reference lets the rest of
        // the function treat both tables alike.
        ChangeRequest& request = shift ? s : r;
        MDRData* row = request.addRow(what == Deletes ? MDR_FLAG_DELETE : MDR_FLAG_UPDATE, shift ? "SO" : key);
        // The record keeps its row in both cases: status 0 approves it, and status 2 is the mark
        // that a deletion or a correction leaves on an approved record.
        if (what == Approves || what == MarksDeleted)
            request.setInt(row, "status", what == Approves ? 0 : 2);
        // A shift counts as closed once it names the worker who closed it.
        if (shift)
            request.setText(row, "CloseWorkerKey", "W3");
        request.post(row);
        QVERIFY(request.send(other_.get()));
        deliver();
    }
    void setClipboard(const QByteArray& payload)
    {
        auto* mime = new QMimeData;
        mime->setData(QStringLiteral("logbook_record"), payload);
        // The clipboard takes ownership of the data object, so it is not deleted here.
        QGuiApplication::clipboard()->setMimeData(mime);
    }

    // A Qt message handler is a plain function without a context argument, so it reaches the
    // running test through this pointer.
    static TestRecords* self_;
    static QtMessageHandler previous_;
    // Warnings are collected and not passed on, so that tests can look for their text. Messages of
    // other types go to the handler that was installed before.
    static void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (type == QtWarningMsg && self_)
            self_->warnings_ << text;
        else if (previous_)
            previous_(type, context, text);
    }

private slots:
    void initTestCase()
    {
        Q_INIT_RESOURCE(icons);
        // Set before the handler is installed, so that no warning comes in while the pointer is
        // still null.
        self_ = this;
        previous_ = qInstallMessageHandler(onMessage);
    }

    void init()
    {
        SetOrvHostLogSink([](const QString&) {});
        warnings_.clear();
        // The function's name and the data tag give each run a database file of its own, so no row
        // of a table sees the changes of another. A tag therefore has to be usable in a file name.
        // Without test data the tag part is empty, as in records-visa-.sqlite.
        const QString error = startBook(
            dir_.filePath(QStringLiteral("records-%1-%2.sqlite").arg(QTest::currentTestFunction(), QTest::currentDataTag())),
            data(), "dispatcher");
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The operations below are allowed only in an editable shift, so a wrong start is reported
        // here and not as a puzzling failure later.
        QVERIFY(view()->isEditableWorkshift());
    }

    // Qt Test calls this after every test, also after one that failed, so the book is taken down
    // before init() starts the next.
    void cleanup() { stopBook(); }

    // ---------------------------------------------------------------- deletion

    void deleteApprovedAsksFirst()
    {
        // RA is approved and written by the user.
        QVERIFY(select("RA"));
        record();
        view()->deleteRecordRequest();
        QCOMPARE(box()->title(), QStringLiteral("Удаление утвержденной записи"));
        QCOMPARE(box()->iconType(), int(CPopMessageBox::QuestionIcon));
        // Refusing sends nothing, and the question can be asked again right after.
        answer(QDialogButtonBox::NoRole);
        QVERIFY(updates().isEmpty());

        view()->deleteRecordRequest();
        answer(QDialogButtonBox::YesRole);
        QCOMPARE(updates().size(), 1);
        const orv::ObservedRow row = updates().at(0).rows.value(0);
        // An update and not a deletion: an approved record is kept and marked. The status is the
        // only field marked for writing, so the rest of the row stays as it is.
        QCOMPARE(row.flag, int(MDR_FLAG_UPDATE));
        QCOMPARE(row.keyLink, QStringLiteral("RA"));
        QCOMPARE(row.marked, QStringList{"status"});
        QCOMPARE(row.values.value("status").toInt(), 2);
        // Nothing changes before the notification; then the row stays, deleted.
        QCOMPARE(value("RA", "status").toInt(), 0);
        // The request alone leaves the local table untouched. The new status comes back with the
        // notification, the same way as at any other desk.
        deliver();
        QCOMPARE(value("RA", "status").toInt(), 2);
    }

    // Goes through the three ways a deletion can end: a draft with a file, a draft with nothing
    // attached, and a record that is already deleted.
    void deleteDraftTakesItsFilesAlong()
    {
        // RD carries the file F1: the file and the draft go in one block.
        QVERIFY(select("RD"));
        record();
        view()->deleteRecordRequest();
        // Unlike an approved record, a draft is deleted without a question.
        QVERIFY(!box()->isVisible());
        QStringList kinds;
        for (const auto& r : server_->requests())
            kinds << r.kind + ":" + r.table;
        // The order matters: the file is deleted before the record it belongs to, and both lie
        // inside the block, so they succeed or fail together. The block requests name no table,
        // hence the bare colon.
        QCOMPARE(kinds, (QStringList{"BlockBeg:", "SqlUpdate:LogbookFiles", "SqlUpdate:LogbookRecords", "BlockEnd:"}));
        QCOMPARE(updates().at(0).rows.value(0).keyLink, QStringLiteral("F1"));
        QCOMPARE(updates().at(1).rows.value(0).flag, int(MDR_FLAG_DELETE));
        QCOMPARE(updates().at(1).rows.value(0).keyLink, QStringLiteral("RD"));
        deliver();
        QVERIFY(!local("RD"));
        // The file has to leave the local table along with its record, or the view would keep a
        // file that belongs to nothing.
        QCOMPARE(MDARecCount(view()->table("LogbookFiles")->array), 0);

        // A draft without annexes: one request, no block.
        QVERIFY(select("RM"));
        record();
        view()->deleteRecordRequest();
        // Counts all the requests and not only the changes, because the beginning of a block would
        // not show up in updates().
        QCOMPARE(server_->requests().size(), 1);
        QCOMPARE(updates().at(0).rows.value(0).keyLink, QStringLiteral("RM"));

        // A deleted record: nothing at all.
        QVERIFY(select("RX"));
        record();
        view()->deleteRecordRequest();
        // A record with status 2 cannot be deleted twice: neither a request nor a question comes
        // of it.
        QVERIFY(server_->requests().isEmpty());
        QVERIFY(!box()->isVisible());
    }

    // A draft goes with its comments and files in one block, alone or among the drafts deleted together.
    void draftsGoWithTheirComments_data()
    {
        // The slot is called by its name. The lists hold the keys of the comments and files that
        // have to go with the drafts.
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QStringList>("comments");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("refused");  // at the block's end
        QTest::newRow("one draft") << "deleteRecordRequest" << QStringList{"CZ"} << QStringList{} << false;
        // The author of the draft decides and not that of the comment: CZ goes although W3 wrote
        // it, and CN stays although the user wrote it.
        QTest::newRow("my drafts") << "deleteMyDraftsRequest" << QStringList{"CZ"} << QStringList{} << false;
        QTest::newRow("all drafts") << "deleteAllDraftsRequest" << QStringList{"CN", "CZ"} << QStringList{"F1"} << false;
        // The same deletion, but the end of the block fails. Everything sent before it has to be
        // undone.
        QTest::newRow("all drafts, refused") << "deleteAllDraftsRequest" << QStringList{"CN", "CZ"} << QStringList{"F1"} << true;
    }

    void draftsGoWithTheirComments()
    {
        QFETCH(QString, slot);
        QFETCH(QStringList, comments);
        QFETCH(QStringList, files);
        QFETCH(bool, refused);
        // Only the single deletion needs a selection. The other two slots gather their drafts
        // themselves.
        QVERIFY(select(kZero));
        record();
        if (refused)
            server_->failNext(1, 3);  // the three changes pass, the block's end fails
        // The call by name succeeds only if the name is known to the meta-object, so a renamed
        // slot fails here.
        QVERIFY(QMetaObject::invokeMethod(view(), slot.toLatin1().constData()));
        // The refusal is told at once, before any notification is delivered.
        QCOMPARE(box()->isVisible(), refused);
        QStringList kinds;
        for (const auto& r : server_->requests())
            kinds << r.kind + ":" + r.table;
        // Comments come first, then files if there are any, and the records last, so that what
        // hangs on a record goes before the record itself. A refused run sends the same sequence,
        // as only the end fails.
        QStringList expected{"BlockBeg:", "SqlUpdate:LogbookComments"};
        if (!files.isEmpty())
            expected << "SqlUpdate:LogbookFiles";
        expected << "SqlUpdate:LogbookRecords" << "BlockEnd:";
        QCOMPARE(kinds, expected);
        QStringList sent;
        const QVector<orv::ObservedRow> rows = updates().at(0).rows;
        for (const auto& row : rows) {
            QCOMPARE(row.flag, int(MDR_FLAG_DELETE));
            sent << row.keyLink;
        }
        // The order of the comments within the request is of no concern, so the keys are sorted
        // before they are compared.
        sent.sort();
        QCOMPARE(sent, comments);
        deliver();
        // Refused, nothing of it is gone; else the drafts and their comments are gone together.
        if (refused)
            QCOMPARE(box()->text(), QStringLiteral("<center>Не удалось удалить черновые записи!</center>"));
        // One flag covers both outcomes: the draft is still there exactly when the block was
        // refused.
        QCOMPARE(local(kZero) != nullptr, refused);
        for (const QString& c : comments) {
            // Asks the database directly, because the local table alone could not show whether the
            // deletion was really undone on the server. The line after it checks that the view
            // agrees.
            std::unique_ptr<MDArray> left(
                ses_->SqlRequest(QByteArray("SELECT KeyLink FROM LogbookComments WHERE KeyLink = ?"), {c}));
            QVERIFY(left);
            QCOMPARE(MDARecCount(left.get()), refused ? 1 : 0);
            QCOMPARE(view()->recordByKeyLink(view()->table("LogbookComments"), c.toUtf8().constData()) != nullptr, refused);
        }
        // The approved record's comment stays.
        QVERIFY(view()->recordByKeyLink(view()->table("LogbookComments"), "CM1"));
    }

    void deleteKey()
    {
        // The Delete key deletes the selected record when it may be deleted, and nothing else.
        QVERIFY(select("RX"));
        record();
        // The key goes to the view and not to the table, so the shortcut has to work for the view
        // as a whole.
        QTest::keyClick(view(), Qt::Key_Delete);
        QVERIFY(server_->requests().isEmpty());
        QVERIFY(select("RM"));
        QTest::keyClick(view(), Qt::Key_Delete);
        // Recording was not started again, so the single change also proves that the key press on
        // RX sent nothing.
        QCOMPARE(updates().size(), 1);
        QCOMPARE(updates().at(0).rows.value(0).keyLink, QStringLiteral("RM"));
        QCOMPARE(updates().at(0).rows.value(0).flag, int(MDR_FLAG_DELETE));
    }

    void failedDeleteIsShown()
    {
        QVERIFY(select("RM"));
        record();
        // Makes the next request fail on the server, while the client behaves as usual.
        server_->failNext(1);
        view()->deleteRecordRequest();
        QCOMPARE(box()->title(), QStringLiteral("Ошибка удаления записи"));
        QCOMPARE(box()->text(), QStringLiteral("<center>Не удалось удалить запись!</center>"));
        QCOMPARE(box()->iconType(), int(CPopMessageBox::ErrorIcon));
        // The log names the record, its status and the table. The text is compared literally, so
        // it has to be changed here and in the view together.
        QVERIFY(warnings_.join('\n').contains(
            "void LogBookWidget::deleteRecordRequest() failed delete record RM with status 1 from table LogbookRecords"));
        deliver();
        // Still there after the events have run: a failed deletion must not remove the row
        // locally.
        QVERIFY(local("RM"));
    }

    void bulkDeleteAndApprove_data()
    {
        // The slot, the flag its rows have to carry, and the keys it has to reach. The user's own
        // drafts are one list, and the drafts of all authors are the other.
        QTest::addColumn<QString>("slot");
        QTest::addColumn<int>("flag");
        QTest::addColumn<QStringList>("keys");
        // Drafts by W2 (the user): RM, kZero, kSet; by others: RD (W1), kNoHtml (W3).
        const QStringList mine{"RM", kZero, kSet};
        // Adds the drafts of W1 and W3 to the user's own. Approved and deleted records are in
        // neither list, so a slot that touched one would fail the comparison.
        const QStringList all{"RD", "RM", kZero, kSet, kNoHtml};
        QTest::newRow("delete mine") << "deleteMyDraftsRequest" << int(MDR_FLAG_DELETE) << mine;
        QTest::newRow("delete all") << "deleteAllDraftsRequest" << int(MDR_FLAG_DELETE) << all;
        QTest::newRow("approve mine") << "approveMyRecordsRequest" << int(MDR_FLAG_UPDATE) << mine;
        QTest::newRow("approve all") << "approveAllRecordsRequest" << int(MDR_FLAG_UPDATE) << all;
    }

    void bulkDeleteAndApprove()
    {
        QFETCH(QString, slot);
        QFETCH(int, flag);
        QFETCH(QStringList, keys);
        record();
        QVERIFY(QMetaObject::invokeMethod(view(), slot.toLatin1().constData()));
        QVector<orv::ObservedRequest> sent = updates();
        // The records are in the last change. A bulk deletion sends the comments and files first,
        // and an approval has nothing before it.
        const orv::ObservedRequest& records = sent.last();
        QCOMPARE(records.table, QStringLiteral("LogbookRecords"));
        QStringList got;
        for (const auto& row : records.rows) {
            QCOMPARE(row.flag, flag);
            // An approval is an update to status 0. A deletion carries no status worth looking at,
            // so it is checked by its flag.
            if (flag == MDR_FLAG_UPDATE)
                QCOMPARE(row.values.value("status").toInt(), 0);
            got << row.keyLink;
        }
        got.sort();
        keys.sort();
        QCOMPARE(got, keys);
        deliver();
        // A deleted draft has to be gone from the local table, while an approved one stays there
        // with status 0.
        for (const QString& k : keys)
            QVERIFY(flag == MDR_FLAG_DELETE ? !local(k.toUtf8()) : value(k.toUtf8(), "status").toInt() == 0);

        // Nothing left to do: nothing sent, nothing shown.
        record();
        // The first call has used up the drafts. The second must not even open an empty block,
        // which is why all the requests are looked at.
        QVERIFY(QMetaObject::invokeMethod(view(), slot.toLatin1().constData()));
        QVERIFY(server_->requests().isEmpty());
        QVERIFY(!box()->isVisible());
    }

    // ---------------------------------------------------------------- approval and visa

    void approveWarning_data()
    {
        // The question comes when the template takes an execution time and none is set. A time of
        // 0 counts as none, and a record without html has no such property to read.
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("asks");
        QTest::newRow("time_exec, no time") << "RD" << true;
        QTest::newRow("time_exec, time 0") << kZero << true;
        QTest::newRow("time_exec, time set") << kSet << false;
        QTest::newRow("no time_exec") << "RM" << false;
        QTest::newRow("no html") << kNoHtml << false;
    }

    void approveWarning()
    {
        QFETCH(QString, key);
        QFETCH(bool, asks);
        QVERIFY(select(key.toUtf8()));
        record();
        view()->approveRecordRequest();
        // Where nothing is asked, the approval has already been sent at this point, and the checks
        // on the request below apply straight away.
        QCOMPARE(box()->isVisible(), asks);
        if (asks) {
            QCOMPARE(box()->iconType(), int(CPopMessageBox::WarningIcon));
            QCOMPARE(box()->title(), QStringLiteral("Утверждение записи"));
            QVERIFY(updates().isEmpty());
            // Tried with both answers: No leaves the draft alone, and the second request with Yes
            // sends the approval.
            answer(QDialogButtonBox::NoRole);
            QVERIFY(updates().isEmpty());
            view()->approveRecordRequest();
            answer(QDialogButtonBox::YesRole);
        }
        QCOMPARE(updates().size(), 1);
        const orv::ObservedRow row = updates().at(0).rows.value(0);
        QCOMPARE(row.keyLink, key);
        // Nothing but the status is written, so approving cannot overwrite a text that was changed
        // elsewhere in the meantime.
        QCOMPARE(row.marked, QStringList{"status"});
        QCOMPARE(row.values.value("status").toInt(), 0);
        deliver();
        QCOMPARE(value(key.toUtf8(), "status").toInt(), 0);
    }

    void approveOnlyDrafts()
    {
        // Reached directly it never asks, and never brings a deleted record back.
        for (const char* key : {"RX", "RA"}) {
            QVERIFY(select(key));
            record();
            // The direct call, which skips the warning of approveRecordRequest(). The check on the
            // status still has to hold in it: without that check RX, with status 2, would come
            // back as an approved record.
            view()->approveRecord();
            QVERIFY(server_->requests().isEmpty());
        }
        QVERIFY(select("RD"));
        view()->approveRecord();
        // RD takes an execution time and has none, so the request form would have asked here. The
        // direct form goes through at once.
        QVERIFY(!box()->isVisible());
        QCOMPARE(updates().size(), 1);

        // A failed approval is told to the user and logged with the table and the key of the
        // record.
        server_->failNext(1);
        QVERIFY(select(kZero));
        view()->approveRecord();
        QCOMPARE(box()->text(), QStringLiteral("<center>Не удалось утвердить запись!</center>"));
        QVERIFY(warnings_.join('\n').contains(QStringLiteral(
            "void LogBookWidget::approveRecord() error approve record! Data: Table(LogbookRecords), KeyLink(%1)").arg(kZero)));
    }

    void visa()
    {
        // The user's own record, a draft and a deleted record take no visa.
        for (const char* key : {"RA", "RD", "RX"}) {
            // RA is the user's own, RD is a draft and RX is deleted. Each one is refused without a
            // request.
            QVERIFY(select(key));
            record();
            view()->signRecordRequest();
            QVERIFY(server_->requests().isEmpty());
        }
        QVERIFY(select(kOther));
        view()->signRecordRequest();
        // The recording begun in the loop is still running, and the loop sent nothing, so this one
        // change is the signature of kOther.
        QCOMPARE(updates().size(), 1);
        orv::ObservedRow row = updates().at(0).rows.value(0);
        QCOMPARE(row.keyLink, QString(kOther));
        QCOMPARE(row.marked, QStringList{"VisaWorkerKey"});
        // The visa names the signed-in user and not the author of the record.
        QCOMPARE(row.values.value("VisaWorkerKey").toString(), QStringLiteral("W2"));
        deliver();
        QCOMPARE(value(kOther, "VisaWorkerKey").toString(), QStringLiteral("W2"));

        // All signable records: the other authors' approved ones, signed again or not.
        record();
        // Picks by author and status alone. The visa that kOther has just received does not take
        // it off the list, while the user's own approved RA and kTimed are left out.
        view()->signAllRecordsRequest();
        QStringList keys;
        const QVector<orv::ObservedRow> rows = updates().value(0).rows;
        for (const auto& r : rows)
            keys << r.keyLink;
        // Compared without sorting, so the order of the rows in the request is checked as well.
        QCOMPARE(keys, (QStringList{"RO", kOther}));
    }

    // ---------------------------------------------------------------- execution time, marker, origin

    void correctionCopy()
    {
        // A fixed time in place of the current one, so that the stored value can be compared
        // exactly.
        const QDateTime when = KelTime_to_DateTime(T0 + 3600, -1);
        QVERIFY(select("RA"));
        record();
        view()->setTimeExecRequest(when);
        // The old record and its copy travel in one request. Sent apart, a failure between them
        // could leave the record marked as deleted with nothing to replace it.
        QCOMPARE(updates().size(), 1);
        const QVector<orv::ObservedRow> rows = updates().at(0).rows;
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).flag, int(MDR_FLAG_UPDATE));
        QCOMPARE(rows.at(0).keyLink, QStringLiteral("RA"));
        QCOMPARE(rows.at(0).marked, QStringList{"status"});
        QCOMPARE(rows.at(0).values.value("status").toInt(), 2);
        const orv::ObservedRow& copy = rows.at(1);
        QCOMPARE(copy.flag, int(MDR_FLAG_INSERT));
        // The whole set of fields is written, as the copy is a new row. Pasting a record marks the
        // same number.
        QCOMPARE(copy.marked.size(), 15);
        const QString newKey = copy.values.value("KeyLink").toString();
        QCOMPARE(newKey.size(), 32);
        QCOMPARE(copy.values.value("status").toInt(), 0);
        QCOMPARE(copy.values.value("OriginRecordKey").toString(), QStringLiteral("RA"));
        // A visa belongs to the record that was signed, so the copy starts without one.
        QVERIFY(copy.values.value("VisaWorkerKey").isNull());
        QCOMPARE(copy.values.value("executionTime").toDouble(), T0 + 3600);
        QCOMPARE(copy.values.value("html").toString(), value("RA", "html").toString());
        // The copy keeps the time of the original, T0 + 60, and so stays in its place among the
        // records. Only the execution time is new.
        QCOMPARE(copy.values.value("recordTime").toDouble(), T0 + 60);
        QCOMPARE(copy.values.value("WorkerKey").toString(), QStringLiteral("W2"));

        deliver();
        QCOMPARE(value("RA", "status").toInt(), 2);
        // The key was made on this side and sent with the row, so the copy can be found under it
        // once the notification is in.
        const QByteArray k = newKey.toUtf8();
        QCOMPARE(value(k, "status").toInt(), 0);
        QVERIFY(value(k, "VisaWorkerKey").isNull());

        // The copy leads back to the record it replaced.
        QVERIFY(select(k));
        view()->goToOriginRecord();
        QCOMPARE(view()->currentRecord(), local("RA"));

        // A copy of the copy names the copy.
        QVERIFY(select(k));
        record();
        view()->setTimeExecRequest(when.addSecs(60));
        // The links form a chain and do not all point at the first record: the second copy names
        // the first copy, and the first copy names RA.
        QCOMPARE(updates().at(0).rows.at(1).values.value("OriginRecordKey").toString(), newKey);
        // Read while the recorded request is still there, for the failure case below.
        const QByteArray second = updates().at(0).rows.at(1).values.value("KeyLink").toString().toUtf8();

        // A failed request writes neither row.
        deliver();
        const int before = MDARecCount(records());
        QVERIFY(select(second));
        server_->failNext(1);
        view()->setTimeExecRequest(when);
        QCOMPARE(box()->text(), QStringLiteral("<center>Не удалось установить время выполнения!</center>"));
        deliver();
        // An equal count shows that no copy came in, and the status on the next line shows that
        // the original was not marked either. Half of the pair would be the worst outcome.
        QCOMPARE(MDARecCount(records()), before);
        QCOMPARE(value(second, "status").toInt(), 0);
    }

    // Shows both ways of changing the time: a draft is updated in place, and an approved record is
    // replaced by a copy.
    void draftTimeInPlace()
    {
        const QDateTime when = KelTime_to_DateTime(T0 + 7200, -1);
        QVERIFY(select("RD"));
        record();
        view()->setTimeExecRequest(when);
        QCOMPARE(updates().size(), 1);
        // One row with one marked field, in contrast to the two rows that an approved record
        // needs.
        QCOMPARE(updates().at(0).rows.size(), 1);
        QCOMPARE(updates().at(0).rows.at(0).marked, QStringList{"executionTime"});
        deliver();
        QCOMPARE(value("RD", "executionTime").toDouble(), T0 + 7200);

        // A draft's time is cleared in place.
        record();
        view()->removeTimeExecRequest();
        QCOMPARE(updates().at(0).rows.size(), 1);
        QCOMPARE(updates().at(0).rows.at(0).marked, QStringList{"executionTime"});
        // Clearing has to mark the field and send a null. An unmarked field would simply be left
        // as it was.
        QVERIFY(updates().at(0).rows.at(0).values.value("executionTime").isNull());
        deliver();
        QVERIFY(value("RD", "executionTime").isNull());

        // Clearing the time of an approved record replaces it as setting one does:
        // marked deleted, and an approved copy without a visa and without the time.
        QVERIFY(select(kTimed));
        // Makes sure that there is a time to clear, or the null checked further down would prove
        // nothing.
        QVERIFY(value(kTimed, "executionTime").toDouble() > 0);
        record();
        view()->removeTimeExecRequest();
        QCOMPARE(updates().size(), 1);
        const QVector<orv::ObservedRow> rows = updates().at(0).rows;
        // The same pair as when a time is set: the old row goes to status 2, and the new row takes
        // its place.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).keyLink, QString(kTimed));
        QCOMPARE(rows.at(0).marked, QStringList{"status"});
        QCOMPARE(rows.at(0).values.value("status").toInt(), 2);
        QCOMPARE(rows.at(1).flag, int(MDR_FLAG_INSERT));
        QCOMPARE(rows.at(1).values.value("OriginRecordKey").toString(), QString(kTimed));
        QCOMPARE(rows.at(1).values.value("status").toInt(), 0);
        QVERIFY(rows.at(1).values.value("executionTime").isNull());
        // Everything but the visa and the time is carried over, and the receiver stands for the
        // fields that are easily forgotten.
        QCOMPARE(rows.at(1).values.value("ReceiverWorkerKey").toString(), QStringLiteral("W4"));
        deliver();
        QCOMPARE(value(kTimed, "status").toInt(), 2);
        const QByteArray copy = rows.at(1).values.value("KeyLink").toString().toUtf8();
        QCOMPARE(value(copy, "status").toInt(), 0);
        QVERIFY(value(copy, "executionTime").isNull());
        // The selection moves from the replaced record to its copy, so the user goes on with the
        // valid one.
        QCOMPARE(view()->currentRecord(), local(copy));

        // A record whose template takes no execution time gets none.
        QVERIFY(select("RM"));
        record();
        view()->setTimeExecRequest(when);
        // RM has no time_exec property, and its being a draft does not help: the template decides.
        QVERIFY(server_->requests().isEmpty());
    }

    void secondMarker()
    {
        const QDateTime when = KelTime_to_DateTime(T0 + 1800, -1);
        // RD is W1's draft: the marker names the user who set it.
        QVERIFY(select("RD"));
        record();
        view()->setSecondMarkRequest(when);
        QCOMPARE(updates().size(), 1);
        orv::ObservedRow row = updates().at(0).rows.at(0);
        // The marker and the record have different authors here, W2 and W1, so a mix-up of the two
        // would show.
        QCOMPARE(row.values.value("SecondMarkWorkerKey").toString(), QStringLiteral("W2"));
        QCOMPARE(row.values.value("secondMarkTime").toDouble(), T0 + 1800);
        record();
        // Follows without a deliver() in between, so the removal does not wait for the first
        // change to come back.
        view()->removeSecondMarkRequest();
        row = updates().at(0).rows.at(0);
        // The worker and the time of the marker are one piece of information and are cleared
        // together.
        QCOMPARE(row.marked, (QStringList{"SecondMarkWorkerKey", "secondMarkTime"}));
        QVERIFY(row.values.value("SecondMarkWorkerKey").isNull());

        // An approved record, or one without a second marker, is refused.
        for (const char* key : {"RA", kZero}) {
            // RA fails for being approved. kZero is a draft, but its template has no second
            // marker.
            QVERIFY(select(key));
            record();
            view()->setSecondMarkRequest(when);
            view()->removeSecondMarkRequest();
            QVERIFY(server_->requests().isEmpty());
        }
    }

    void originNotLoaded()
    {
        QVERIFY(select("RO"));
        view()->goToOriginRecord();
        // RO is a correction of RA, and both are in the shift on screen, so the jump just moves
        // the selection.
        QCOMPARE(view()->currentRecord(), local("RA"));
        // kOther corrects a record of the closed shift, which this view has not loaded.
        QVERIFY(select(kOther));
        record();
        view()->goToOriginRecord();
        // When the origin cannot be found, the selection stays where it was and a message explains
        // why.
        QCOMPARE(view()->currentRecord(), local(kOther));
        QCOMPARE(box()->title(), QStringLiteral("Ошибка поиска записи"));
        QCOMPARE(box()->text(), QStringLiteral("<center>Не удалось найти первичную запись!</center>"));
        // The view looks among the records it has loaded and does not ask the server for the
        // missing one.
        QVERIFY(server_->requests().isEmpty());
    }

    // ---------------------------------------------------------------- questions and the menu keep their record

    void notificationBetweenQuestionAndAnswer()
    {
        QVERIFY(select("RA"));
        view()->deleteRecordRequest();
        // A record written elsewhere arrives; the selection stays, then the user moves it.
        insertElsewhere("A0000000000000000000000000000099");
        // The first half of the case: an insertion from elsewhere does not move the selection
        // while the question is open.
        QCOMPARE(view()->currentRecord(), local("RA"));
        QVERIFY(select("A0000000000000000000000000000099"));
        record();
        // By now another record is selected. The question has to remember the record it was asked
        // about, or Yes would delete the wrong one.
        answer(QDialogButtonBox::YesRole);
        QCOMPARE(updates().size(), 1);
        QCOMPARE(updates().at(0).rows.at(0).keyLink, QStringLiteral("RA"));

        // The same for the approval warning, and for an action of the record menu.
        QVERIFY(select("RD"));
        view()->approveRecordRequest();
        insertElsewhere("A0000000000000000000000000000098");
        record();
        answer(QDialogButtonBox::YesRole);
        QCOMPARE(updates().at(0).rows.at(0).keyLink, QStringLiteral("RD"));

        QVERIFY(select(kOther));
        view()->showRecordMenu(QPoint(2, 2));
        // The menu is hidden without a choice, and its action is triggered later. Like a question,
        // it has to keep the record it was opened on.
        view()->recordMenu()->hide();
        insertElsewhere("A0000000000000000000000000000097");
        record();
        view()->findChild<QAction*>("signAction")->trigger();
        QCOMPARE(updates().at(0).rows.at(0).keyLink, QString(kOther));

        // A question whose record is gone meanwhile gives way to a notice, and writes nothing.
        QVERIFY(select(kZero));
        view()->approveRecordRequest();
        QVERIFY(box()->isVisible());
        std::unique_ptr<MDArray> del(MDACreate());
        // A deletion needs no more than the key and the flag, so the array has a single field.
        MDAFldAdd(del.get(), "KeyLink", 32, MDR_TEXT);
        MDRData* r = MDARecNew(del.get());
        MDRSetText(MDRFldByName(del.get(), "KeyLink"), r, kZero);
        MDRSetFlags(r, MDR_FLAG_DELETE);
        MDARecPost(del.get(), r);
        QVERIFY(other_->SqlUpdate("LogbookRecords", del.get(), true, nullptr));
        deliver();
        // The box is the same, but its content has changed from a question to a notice.
        QCOMPARE(box()->text(), QStringLiteral("<center>Запись удалена на другом рабочем месте.<br/>Изменение не сохранено.</center>"));
        record();
        // The notice has a button of the accept role instead of Yes and No. Pressing it must not
        // carry out the approval that was pending.
        answer(QDialogButtonBox::AcceptRole);
        QVERIFY(server_->requests().isEmpty());
    }

    // ---------------------------------------------------------------- races with a colleague

    void racesWithAColleague_data()
    {
        // Each row pairs a window the user has open with a change made by the colleague. If the
        // change leaves the record usable, the window stays and its result is saved. Otherwise it
        // gives way to a message, and a text being written goes to the clipboard.
        QTest::addColumn<QString>("open");      // what the user has open on the record
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("colleague");
        QTest::addColumn<QString>("told");      // the view's box says; empty: the user's window stays
        QTest::addColumn<QString>("clipboard");  // what was being written, put on the clipboard
        const QString gone = QStringLiteral("Запись удалена на другом рабочем месте.");
        const QString replaced = QStringLiteral("Запись удалена или исправлена на другом рабочем месте.");
        const QString closed = QStringLiteral("Смена закрыта на другом рабочем месте");
        QTest::newRow("time editor, insert") << "time" << "RD" << int(Inserts) << "" << "";
        QTest::newRow("time editor, approval") << "time" << "RD" << int(Approves)
                                               << "Запись утверждена на другом рабочем месте." << "";
        // RA is approved, so this is the row in which the confirmed time leads to a correction
        // copy.
        QTest::newRow("time editor on an approved record, insert") << "time" << "RA" << int(Inserts) << "" << "";
        QTest::newRow("time editor, deletion") << "time" << "RD" << int(Deletes) << gone << "";
        // RA goes by a mark and not by a real deletion, so the message speaks of a record deleted
        // or corrected.
        QTest::newRow("time editor, correction") << "time" << "RA" << int(MarksDeleted) << replaced << "";
        QTest::newRow("time editor, shift closed") << "time" << "RD" << int(ClosesShift) << closed << "";
        // The marker rows use the draft RD alone, since an approved record takes no second marker.
        QTest::newRow("marker editor, insert") << "marker" << "RD" << int(Inserts) << "" << "";
        QTest::newRow("marker editor, approval") << "marker" << "RD" << int(Approves)
                                                 << "Запись утверждена на другом рабочем месте." << "";
        QTest::newRow("marker editor, deletion") << "marker" << "RD" << int(Deletes) << gone << "";
        QTest::newRow("delete question, insert") << "delete" << "RA" << int(Inserts) << "" << "";
        QTest::newRow("delete question, correction") << "delete" << "RA" << int(MarksDeleted) << replaced << "";
        QTest::newRow("delete question, shift closed") << "delete" << "RA" << int(ClosesShift) << closed << "";
        QTest::newRow("approve question, insert") << "approve" << "RD" << int(Inserts) << "" << "";
        QTest::newRow("approve question, approval") << "approve" << "RD" << int(Approves)
                                                    << "Запись утверждена на другом рабочем месте." << "";
        QTest::newRow("approve question, deletion") << "approve" << "RD" << int(Deletes) << gone << "";
        // There is no row for an approval, because the dialog does not close then but turns
        // read-only, as recordDialogFollowsItsRecord() shows.
        QTest::newRow("record dialog, insert") << "dialog" << "RD" << int(Inserts) << "" << "";
        QTest::newRow("record dialog, deletion") << "dialog" << "RD" << int(Deletes) << gone << "Л-36";
        QTest::newRow("record dialog, shift closed") << "dialog" << "RD" << int(ClosesShift) << closed << "Л-36";
    }

    // Opens the window, lets the colleague act, and then takes one of two paths: a notice that
    // ends the work, or a confirmation that has to land on the chosen record.
    void racesWithAColleague()
    {
        QFETCH(QString, open);
        QFETCH(QString, key);
        QFETCH(int, colleague);
        QFETCH(QString, told);
        QFETCH(QString, clipboard);
        const QByteArray k = key.toUtf8();
        QVERIFY(select(k));
        QWidget* window = nullptr;
        if (open == "time") {
            view()->changeTimeExecRequest();
            window = view()->timeExecutionDialog();
        } else if (open == "marker") {
            // This editor is reached through the record menu, so the menu is set up for the record
            // first and then hidden.
            view()->showRecordMenu(QPoint(2, 2));
            view()->recordMenu()->hide();
            view()->findChild<QAction*>("secondMarkAction")->trigger();
            window = view()->secondMarkerDialog();
        } else if (open == "dialog") {
            view()->editRecordRequest();
            window = view()->recordCreatorDialog();
            // Gives the dialog a text that is not saved yet, which is what has to be rescued when
            // the dialog closes.
            QVERIFY(view()->recordCreatorDialog()->templateFiller()->setParameterValue(0, "Л-36", QString()));
        } else {
            open == "delete" ? view()->deleteRecordRequest() : view()->approveRecordRequest();
            // For the two questions the window is the message box itself, which matters below: a
            // notice shows up in the same box.
            window = box();
        }
        QVERIFY(window->isVisible());
        // Emptied so that a text left by an earlier row cannot pass for a rescued one.
        QGuiApplication::clipboard()->clear();
        // Written with this because the local variable of the same name hides the method.
        this->colleague(colleague, k.constData());
        // The user's choice stays where it was.
        if (colleague == Inserts)
            QCOMPARE(view()->currentRecord(), local(k));
        // Started after the colleague's change, so what is counted from here on comes from the
        // user's answer.
        record();
        if (!told.isEmpty()) {
            // An editor or a dialog has to close. The box stays visible in either case, so for the
            // questions it is told apart by its icon and text.
            if (window != box())
                QVERIFY(!window->isVisible());
            QVERIFY(box()->isVisible());
            QCOMPARE(box()->iconType(), int(CPopMessageBox::ErrorIcon));
            QVERIFY2(box()->text().contains(told), qPrintable(box()->text()));
            // Every text contains the empty string, so this line has force only in the rows that
            // expect a rescued text.
            QCOMPARE(QGuiApplication::clipboard()->text().contains(clipboard), true);
            if (!clipboard.isEmpty())
                QVERIFY(!QGuiApplication::clipboard()->text().isEmpty());
            // The notice takes the question's place: its OK writes nothing.
            answer(QDialogButtonBox::AcceptRole);
            // Closing the notice must not send what the question or the editor had pending.
            QVERIFY(mine().isEmpty());
            return;
        }
        // Still open: what the user confirms lands on the record chosen, and nothing else is written.
        QVERIFY(window->isVisible());
        // Each window is confirmed in its own way: the dialog saves, the question gets a Yes, and
        // an editor has its apply button pressed.
        if (open == "dialog") {
            QVERIFY(view()->recordCreatorDialog()->save());
        } else if (window == box()) {
            answer(QDialogButtonBox::YesRole);
        } else {
            window->findChild<QPushButton*>("applyButton")->click();
        }
        QVERIFY(!window->isVisible());
        QCOMPARE(mine().size(), 1);
        // For the correction copy too, the first row is the record that was chosen, as the mark on
        // the old record comes before the copy.
        QCOMPARE(mine().at(0).rows.at(0).keyLink, key);
        // An approved record is replaced by its correction copy.
        QCOMPARE(mine().at(0).rows.size(), open == "time" && key == "RA" ? 2 : 1);
    }

    void colleagueInsertKeepsTheView()
    {
        // Shown small, so that the records scroll.
        book_->resize(900, 420);
        book_->show();
        QVERIFY(QTest::qWaitForWindowExposed(book_.get()));
        QTableView* table = view()->form()->recordsTable;
        // Low enough to show just part of the records, so that the table has something to scroll.
        table->resize(table->width(), 140);
        QVERIFY(select(kSet));
        table->scrollTo(table->currentIndex(), QAbstractItemView::PositionAtTop);
        QScrollBar* bar = table->verticalScrollBar();
        // Without a range to scroll, the checks on the position would pass without meaning
        // anything.
        QVERIFY(bar->maximum() > 0);
        // The record in the topmost visible row. It is remembered as a record and not as a row
        // number, since an insertion above shifts the numbers.
        MDRData* top = view()->tableTool()->recordByIndex(table->indexAt(QPoint(0, 0)));
        QVERIFY(top);
        const int value = bar->value();
        // A colleague's record sorts in above what is shown, another one below.
        for (double time : {T0 + 5, T0 + 9000}) {
            // Written through the colleague's session and approved. T0 + 5 sorts in above the
            // visible rows, and T0 + 9000 below them.
            ChangeRequest r("LogbookRecords", LogbookRecordFields, fieldCount(LogbookRecordFields));
            MDRData* row = r.addRow(MDR_FLAG_INSERT, GenGuid32());
            r.setText(row, "ShiftKey", "SO");
            r.setText(row, "WorkerKey", "W2");
            r.setInt(row, "status", 0);
            r.setTime(row, "recordTime", time);
            r.post(row);
            QVERIFY(r.send(other_.get()));
            deliver();
            QCOMPARE(view()->currentRecord(), local(kSet));
            // Exactly one selected row, and it is still kSet. An insertion must neither widen the
            // selection nor let it slip to the neighbouring row.
            QCOMPARE(table->selectionModel()->selectedRows().size(), 1);
            QCOMPARE(view()->tableTool()->recordByIndex(table->selectionModel()->selectedRows().at(0)), local(kSet));
            // The same record stays at the top edge, so to the reader the table stands still
            // although a row was added above it.
            QCOMPARE(view()->tableTool()->recordByIndex(table->indexAt(QPoint(0, 0))), top);
        }
        // Keeping the picture still means scrolling on by the row inserted above, so the value may
        // grow but must not fall.
        QVERIFY(bar->value() >= value);
        // A record written here becomes current.
        ChangeRequest r("LogbookRecords", LogbookRecordFields, fieldCount(LogbookRecordFields));
        const QByteArray own = GenGuid32();
        MDRData* row = r.addRow(MDR_FLAG_INSERT, own);
        r.setText(row, "ShiftKey", "SO");
        r.setText(row, "WorkerKey", "W2");
        r.setInt(row, "status", 1);
        r.setTime(row, "recordTime", T0 + 9500);
        r.post(row);
        // Sent through the user's own session this time. The origin of the change is what makes
        // the difference: one's own new record is selected, and a colleague's is not.
        QVERIFY(r.send(ses_.get()));
        deliver();
        QCOMPARE(view()->currentRecord(), local(own));
    }

    void editorsKeepTheirRecord()
    {
        // The toolbar opens the execution-time editor on the selected draft...
        QVERIFY(select("RD"));
        // Looked up in the toolbar, because the dialogs have buttons of the same names.
        auto* timeButton = book_->toolBar()->findChild<QToolButton*>("timeExecButton");
        QVERIFY(timeButton->isEnabled());
        timeButton->click();
        QWidget* timeEditor = view()->timeExecutionDialog();
        QVERIFY(timeEditor->isVisible());
        // ...a record written elsewhere takes the selection, and the time still goes to the draft.
        insertElsewhere("A0000000000000000000000000000096");
        record();
        // The editor was opened on RD, and the time has to go there whatever is selected at this
        // moment.
        timeEditor->findChild<QPushButton*>("applyButton")->click();
        QVERIFY(!timeEditor->isVisible());
        QCOMPARE(updates().size(), 1);
        QCOMPARE(updates().at(0).rows.at(0).keyLink, QStringLiteral("RD"));
        // Just the execution time is written, so nothing else of the draft can be overwritten.
        QCOMPARE(updates().at(0).rows.at(0).marked, QStringList{"executionTime"});

        // The same for the second marker opened from the record menu.
        QVERIFY(select("RD"));
        view()->showRecordMenu(QPoint(2, 2));
        view()->recordMenu()->hide();
        // Opened through the menu action and not the toolbar, so the record comes to the editor by
        // the other path.
        view()->findChild<QAction*>("secondMarkAction")->trigger();
        QWidget* markEditor = view()->secondMarkerDialog();
        QVERIFY(markEditor->isVisible());
        insertElsewhere("A0000000000000000000000000000095");
        record();
        markEditor->findChild<QPushButton*>("applyButton")->click();
        QCOMPARE(updates().size(), 1);
        QCOMPARE(updates().at(0).rows.at(0).keyLink, QStringLiteral("RD"));
        // The marker takes the name of the signed-in user, though RD was written by W1.
        QCOMPARE(updates().at(0).rows.at(0).values.value("SecondMarkWorkerKey").toString(), QStringLiteral("W2"));
    }

    // ---------------------------------------------------------------- the record dialog

    void recordDialogWritesADraft_data()
    {
        QTest::addColumn<QString>("codePage");
        // Both code pages can hold the Cyrillic texts used here, so the outcome has to be the
        // same.
        QTest::newRow("UTF-8") << "UTF-8";
        QTest::newRow("Windows-1251") << "Windows-1251";
    }

    void recordDialogWritesADraft()
    {
        // The texts the dialog reads and writes pass through the session's code page.
        QFETCH(QString, codePage);
        // Set before the dialog is opened, so that the templates it reads already pass through
        // this code page.
        QVERIFY(ses_->SetCodePage(codePage));
        RecordCreatorDialog* dialog = view()->recordCreatorDialog();
        auto* add = book_->toolBar()->findChild<QToolButton*>("addButton");
        QVERIFY(add->isEnabled());
        add->click();
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isReadOnly());
        // The shift dialogs' templates are not offered here.
        QCOMPARE(dialog->templatesWidget()->templateKeys(), (QStringList{"T1", "T2", "T4"}));
        // Nothing has been chosen yet, so there is nothing to save. After a template is chosen,
        // its empty parameter keeps the button disabled.
        QVERIFY(!dialog->saveButton()->isEnabled());
        QVERIFY(dialog->templatesWidget()->selectTemplate("T2"));
        TemplateFiller* filler = dialog->templateFiller();
        QCOMPARE(filler->countParameters(), 1);
        QVERIFY(!dialog->saveButton()->isEnabled());
        auto* edit = qobject_cast<QLineEdit*>(filler->editor(0));
        QVERIFY(edit);
        // Typed as key events with the letter as their text, so that the field reports its changes
        // as it does for a user.
        for (const QChar c : QStringLiteral("Л-10")) {
            QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &key);
        }
        QVERIFY(dialog->saveButton()->isEnabled());

        // The clock is fixed just for the moment of saving, so that the times in the row can be
        // compared exactly.
        ses_->SetClock(T0 + 1000);
        record();
        dialog->saveButton()->click();
        ses_->SetClock(0);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(updates().size(), 1);
        const orv::ObservedRow row = updates().at(0).rows.at(0);
        QCOMPARE(row.flag, int(MDR_FLAG_INSERT));
        QCOMPARE(row.values.value("ShiftKey").toString(), QStringLiteral("SO"));
        QCOMPARE(row.values.value("WorkerKey").toString(), QStringLiteral("W2"));
        QCOMPARE(row.values.value("status").toInt(), 1);
        // Record, event and first marker all take the moment of saving. The marker has a time
        // because T2 carries the first_mark property.
        QCOMPARE(row.values.value("recordTime").toDouble(), T0 + 1000);
        QCOMPARE(row.values.value("eventTime").toDouble(), T0 + 1000);
        QCOMPARE(row.values.value("firstMarkTime").toDouble(), T0 + 1000);
        const QString html = row.values.value("html").toString();
        // The typed value has replaced the parameter's placeholder, and the template's properties
        // have come along into the record.
        QVERIFY2(html.contains("Л-10") && html.contains("first_mark"), qPrintable(html));
        deliver();
        const QByteArray key = row.values.value("KeyLink").toString().toUtf8();
        // The key from the request finds the record in the local table, and one's own new record
        // is the selected one.
        QCOMPARE(view()->currentRecord(), local(key));

        // The draft opens for editing with its text; a save updates its html in place.
        view()->editRecordRequest();
        QVERIFY(dialog->isVisible() && !dialog->isReadOnly());
        // The text of a record is already bound to its template, so no other can be chosen while
        // it is edited.
        QVERIFY(!dialog->templatesWidget()->isVisible());
        // The value is read back out of the stored html, so the parameter has to survive the
        // saving as a parameter and not as plain text.
        QCOMPARE(filler->parameterValue(0), QStringLiteral("Л-10"));
        QVERIFY(filler->setParameterValue(0, "Л-20", QString()));
        record();
        QVERIFY(dialog->save());
        QCOMPARE(updates().size(), 1);
        QCOMPARE(updates().at(0).rows.at(0).flag, int(MDR_FLAG_UPDATE));
        QCOMPARE(updates().at(0).rows.at(0).keyLink, QString(key));
        // The times and the author stay as they were when the draft was written.
        QCOMPARE(updates().at(0).rows.at(0).marked, QStringList{"html"});
        QVERIFY(updates().at(0).rows.at(0).values.value("html").toString().contains("Л-20"));
    }

    void freeFormRecord()
    {
        // Shown, so that the focus can be seen where the typing goes.
        book_->show();
        RecordCreatorDialog* dialog = view()->recordCreatorDialog();
        view()->createRecordRequest();
        // Qt reports a focus widget only for the active window, so the focus checks below have to
        // wait for this.
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        TemplateFiller* filler = dialog->templateFiller();
        // The preview shows the result and takes nothing from the user.
        auto* preview = filler->findChild<QTextBrowser*>(QStringLiteral("templatePreview"));
        QVERIFY(preview);
        QCOMPARE(preview->focusPolicy(), Qt::NoFocus);
        QCOMPARE(preview->textInteractionFlags(), Qt::NoTextInteraction);

        // A template with more than its parameter keeps one-line fields; the first one takes the focus.
        QVERIFY(dialog->templatesWidget()->selectTemplate("T2"));
        QVERIFY(!filler->isMultiLine(0));
        // The kind of editor follows from the template: a parameter inside a sentence gets a
        // single line.
        QVERIFY(qobject_cast<QLineEdit*>(filler->editor(0)));
        // The focus may be set by a later event, so the comparison is repeated until it holds or
        // times out.
        QTRY_COMPARE(QApplication::focusWidget(), filler->editor(0));

        // The free-form record: its one parameter is the whole text, typed in several lines.
        QVERIFY(dialog->templatesWidget()->selectTemplate("T4"));
        QCOMPARE(filler->countParameters(), 1);
        QVERIFY(filler->isMultiLine(0));
        auto* lines = qobject_cast<QPlainTextEdit*>(filler->editor(0));
        QVERIFY(lines);
        QTRY_COMPARE(QApplication::focusWidget(), lines);
        QVERIFY(!dialog->saveButton()->isEnabled());
        // Only the line break carries a key code. The other strings are sent whole, as the text of
        // one event.
        for (const QString& c : {QStringLiteral("Первая строка"), QStringLiteral("\n"), QStringLiteral("вторая")}) {
            QKeyEvent key(QEvent::KeyPress, c == "\n" ? Qt::Key_Return : 0, Qt::NoModifier, c);
            QApplication::sendEvent(lines, &key);
        }
        QCOMPARE(lines->toPlainText(), QStringLiteral("Первая строка\nвторая"));
        QVERIFY(dialog->saveButton()->isEnabled());
        // The preview follows the typing before anything is saved.
        QVERIFY(preview->toPlainText().contains(QStringLiteral("Первая строка")));
        record();
        dialog->saveButton()->click();
        QCOMPARE(mine().size(), 1);
        const QString html = mine().at(0).rows.at(0).values.value("html").toString();
        // In the visible text the line break has become a space. The placeholder is looked for
        // with the "<" after it, as it stands in the link, because its words may still occur in
        // the parameter's own attributes.
        QVERIFY2(html.contains(QStringLiteral("Первая строка вторая")) && !html.contains(QStringLiteral("Текст записи<")),
                 qPrintable(html));
        deliver();
        // The draft opens again with its lines.
        view()->editRecordRequest();
        QVERIFY(dialog->isVisible());
        // The break comes back although the visible text has a space there, so the parameter has
        // to keep it apart from what is shown.
        QCOMPARE(filler->parameterValue(0), QStringLiteral("Первая строка\nвторая"));
        QCOMPARE(qobject_cast<QPlainTextEdit*>(filler->editor(0))->toPlainText(), QStringLiteral("Первая строка\nвторая"));
    }

    void recordDialogRefusesUnsavableText()
    {
        // This code page has the Cyrillic letters but neither of the two signs used below.
        QVERIFY(ses_->SetCodePage(QStringLiteral("Windows-1251")));
        RecordCreatorDialog* dialog = view()->recordCreatorDialog();
        view()->createRecordRequest();
        QVERIFY(dialog->templatesWidget()->selectTemplate("T2"));
        // Mixes characters that can be saved with two that cannot. The digit and the letter must
        // not turn up in the complaint.
        QVERIFY(dialog->templateFiller()->setParameterValue(0, QStringLiteral("≤ 5 ✓ Ж"), QString()));
        record();
        QVERIFY(!dialog->save());
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->messageBox()->isVisible());
        // Names the characters at fault and each of them once, so that the user can find them in
        // the text.
        QVERIFY2(dialog->messageBox()->text().contains(QStringLiteral("Текст содержит символы, которые нельзя сохранить: ≤ ✓")),
                 qPrintable(dialog->messageBox()->text()));
        // The text is checked before anything is sent. The dialog stays open with the text
        // untouched, so that it can be mended.
        QVERIFY(server_->requests().isEmpty());
        QCOMPARE(dialog->templateFiller()->parameterValue(0), QStringLiteral("≤ 5 ✓ Ж"));
        // Mended, it is written as typed.
        QVERIFY(dialog->templateFiller()->setParameterValue(0, QStringLiteral("не более 5 Ж"), QString()));
        QVERIFY(dialog->save());
        QVERIFY(mine().at(0).rows.at(0).values.value("html").toString().contains(QStringLiteral("не более 5 Ж")));
    }

    void recordDialogFollowsItsRecord()
    {
        RecordCreatorDialog* dialog = view()->recordCreatorDialog();
        // An approved record opens read-only.
        QVERIFY(select("RA"));
        // The same request serves for looking and for editing, and the status of the record
        // decides which it becomes.
        view()->editRecordRequest();
        QVERIFY(dialog->isVisible() && dialog->isReadOnly());
        QVERIFY(!dialog->saveButton()->isVisible());
        dialog->close();

        // A draft approved elsewhere turns read-only; deleted elsewhere, the dialog closes.
        QVERIFY(select("RM"));
        view()->editRecordRequest();
        // RM is still a draft at this point, which the colleague's approval is about to change.
        QVERIFY(!dialog->isReadOnly());
        QVERIFY(select("RD"));  // the selection moves on meanwhile
        std::unique_ptr<MDArray> a(MDACreate());
        MDAFldAdd(a.get(), "KeyLink", 32, MDR_TEXT);
        MDAFldAdd(a.get(), "status", 0, MDR_INT32);
        MDRData* r = MDARecNew(a.get());
        MDRSetText(MDRFldByName(a.get(), "KeyLink"), r, "RM");
        MDRSetInt32(MDRFldByName(a.get(), "status"), r, 0);
        // Only the status is marked for writing. The key just says which record is meant.
        MDRSetUser(MDRFldByName(a.get(), "status"), r, 1);
        MDRSetFlags(r, MDR_FLAG_UPDATE);
        MDARecPost(a.get(), r);
        QVERIFY(other_->SqlUpdate("LogbookRecords", a.get(), true, nullptr));
        deliver();
        // Follows RM although RD is selected by now: the dialog is tied to the record it was
        // opened on.
        QVERIFY(dialog->isVisible() && dialog->isReadOnly());
        record();
        // Even a direct call to save() is refused, so the lock does not rest on the hidden button
        // alone.
        QVERIFY(!dialog->save());
        QVERIFY(updates().isEmpty());
        dialog->close();

        // The earlier selection of RD is still in force, so this opens the other draft.
        view()->editRecordRequest();  // RD, a draft
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->templateFiller()->setParameterValue(0, "Л-36", QString()));
        QGuiApplication::clipboard()->clear();
        // The row used for the approval is turned into a deletion: the flag and the key change,
        // and the array stays the same.
        MDRSetFlags(r, MDR_FLAG_DELETE);
        MDRSetText(MDRFldByName(a.get(), "KeyLink"), r, "RD");
        QVERIFY(other_->SqlUpdate("LogbookRecords", a.get(), true, nullptr));
        deliver();
        // With its record gone the dialog has nothing to save to, so it closes and hands the text
        // over to the clipboard.
        QVERIFY(!dialog->isVisible());
        // Said, and what was being written is on the clipboard.
        QVERIFY(box()->isVisible());
        QVERIFY2(box()->text().contains(QStringLiteral("Запись удалена на другом рабочем месте.")), qPrintable(box()->text()));
        QVERIFY(box()->text().contains(QStringLiteral("буфер обмена")));
        QVERIFY2(QGuiApplication::clipboard()->text().contains(QStringLiteral("Л-36")),
                 qPrintable(QGuiApplication::clipboard()->text()));
    }

    void recordDialogInAShiftClosedElsewhere()
    {
        // A new record being written when the shift is closed on another workstation.
        RecordCreatorDialog* dialog = view()->recordCreatorDialog();
        // A new record has no row on the server yet, so here it is the shift and not the record
        // whose change ends the work.
        view()->createRecordRequest();
        QVERIFY(dialog->templatesWidget()->selectTemplate("T2"));
        QVERIFY(dialog->templateFiller()->setParameterValue(0, "Л-10", QString()));
        QGuiApplication::clipboard()->clear();
        std::unique_ptr<MDArray> a(MDACreate());
        MDAFldAdd(a.get(), "KeyLink", 32, MDR_TEXT);
        MDAFldAdd(a.get(), "CloseWorkerKey", 32, MDR_TEXT);
        MDRData* r = MDARecNew(a.get());
        // "SO" is the open shift of the fixture. Naming a closing worker in it is what closes it.
        MDRSetText(MDRFldByName(a.get(), "KeyLink"), r, "SO");
        MDRSetText(MDRFldByName(a.get(), "CloseWorkerKey"), r, "W3");
        MDRSetUser(MDRFldByName(a.get(), "CloseWorkerKey"), r, 1);
        MDRSetFlags(r, MDR_FLAG_UPDATE);
        MDARecPost(a.get(), r);
        QVERIFY(other_->SqlUpdate("LogbookWorkshifts", a.get(), true, nullptr));
        deliver();
        // The dialog closes although no record of its own was touched, because a closed shift
        // takes no new records.
        QVERIFY(!dialog->isVisible());
        QVERIFY(box()->isVisible());
        QVERIFY2(box()->text().contains(QStringLiteral("Смена закрыта на другом рабочем месте: запись не сохранена.")),
                 qPrintable(box()->text()));
        QVERIFY(box()->text().contains(QStringLiteral("буфер обмена")));
        QVERIFY2(QGuiApplication::clipboard()->text().contains(QStringLiteral("Л-10")),
                 qPrintable(QGuiApplication::clipboard()->text()));

        // A record only looked at: told why, nothing copied.
        box()->close();
        QVERIFY(select("RA"));
        view()->editRecordRequest();
        QVERIFY(dialog->isVisible() && dialog->isReadOnly());
        // A dialog opened read-only has nothing to lose, so a message about the shift would find
        // no text to copy.
        QVERIFY(dialog->unsavedText().isEmpty());
    }

    void recordDialogNeedsAShift()
    {
        RecordCreatorDialog* dialog = view()->recordCreatorDialog();
        // Reached with no current shift (a period is shown), the insert is refused.
        view()->uploadRecordsIn(KelTime_to_DateTime(T0 - 50000, -1), KelTime_to_DateTime(T0, -1));
        // Showing a period leaves the view without a current shift, so a new record would have no
        // shift to belong to.
        QVERIFY(view()->workshiftKeyLink().isEmpty());
        view()->createRecordRequest();
        QVERIFY(dialog->templatesWidget()->selectTemplate("T1"));
        record();
        // Refused on this side, before any request. The dialog stays open and gives the reason in
        // its own message box.
        QVERIFY(!dialog->save());
        QVERIFY(server_->requests().isEmpty());
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->messageBox()->isVisible());

        // A template written elsewhere shows up in the open dialog.
        std::unique_ptr<MDArray> a(MDACreate());
        MDAFldAdd(a.get(), "KeyLink", 32, MDR_TEXT);
        MDAFldAdd(a.get(), "CategoryKey", 32, MDR_TEXT);
        MDAFldAdd(a.get(), "nameLoc", 100, MDR_TEXT);
        MDAFldAdd(a.get(), "html", 0, MDR_MEMO);
        MDRData* r = MDARecNew(a.get());
        // Fills and marks the four fields in one go, as a new template needs all of them written.
        for (const auto& v : {QPair<const char*, const char*>{"KeyLink", "T9"}, {"CategoryKey", "C1"},
                              {"nameLoc", "Новый"}, {"html", "<p>Новый</p>"}}) {
            MDRSetText(MDRFldByName(a.get(), v.first), r, v.second);
            MDRSetUser(MDRFldByName(a.get(), v.first), r, 1);
        }
        MDRSetFlags(r, MDR_FLAG_INSERT);
        MDARecPost(a.get(), r);
        QVERIFY(other_->SqlUpdate("LogbookTemplates", a.get(), true, nullptr));
        deliver();
        // The dialog was neither closed nor opened again, so its list follows the notifications by
        // itself.
        QVERIFY(dialog->templatesWidget()->templateKeys().contains("T9"));
    }

    // ---------------------------------------------------------------- copy and paste

    void copyPutsAReference()
    {
        QVERIFY(select(kOther));
        view()->copyRecordRequest();
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        // No plain text is offered along with it, so the reference cannot end up in a text field
        // by mistake.
        QCOMPARE(mime->formats(), QStringList{"logbook_record"});
        // The table's name and the record's key with a semicolon between them. The content of the
        // record is not copied, so a paste has to look it up.
        QCOMPARE(mime->data("logbook_record"), QByteArray("LogbookRecords;") + kOther);
    }

    void paste_data()
    {
        // Three outcomes: the record is inserted, a well-formed reference is refused with a
        // message, or a malformed one is passed over with nothing but a warning in the log.
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("inserted");
        QTest::addColumn<bool>("shown");
        const QByteArray head("LogbookRecords;");
        QTest::newRow("loaded") << head + kOther << true << false;
        // The closed shift is not loaded in the view, so this record has to be fetched by its key.
        QTest::newRow("from the server") << head + kClosed << true << false;
        // The length is given because a plain literal would end at the zero byte. What follows
        // that byte must not count as part of the key.
        QTest::newRow("nul ends it") << head + kOther + QByteArray("\0junk", 5) << true << false;
        QTest::newRow("empty key") << head << false << false;
        QTest::newRow("three parts") << head + kOther + ";x" << false << false;
        QTest::newRow("wrong case") << QByteArray("logbookrecords;") + kOther << false << false;
        QTest::newRow("a quote") << head + QByteArray("A000000000000000000000000000'001") << false << false;
        QTest::newRow("lower-case key") << head + QByteArray(kOther).toLower() << false << false;
        // Has the right form but belongs to no record, so the user is told. The same goes for the
        // opening record and the draft below, which exist but may not be pasted.
        QTest::newRow("unknown key") << head + "B0000000000000000000000000000001" << false << true;
        QTest::newRow("opening record") << head + kOpening << false << true;
        QTest::newRow("draft") << head + kZero << false << true;
    }

    void paste()
    {
        QFETCH(QByteArray, payload);
        QFETCH(bool, inserted);
        QFETCH(bool, shown);
        setClipboard(payload);
        record();
        view()->pasteRecordRequest();
        QCOMPARE(box()->isVisible(), shown);
        if (shown)
            QCOMPARE(box()->text(), QStringLiteral("<center>Не удалось вставить запись!</center>"));
        // Looks at the text of every request, the lookup of the source included. This row matters
        // most for the key with a quote in it.
        for (const auto& r : server_->requests())
            QVERIFY2(!r.sql.contains('\''), qPrintable(r.sql));  // the key is bound, never spliced
        QCOMPARE(updates().size(), inserted ? 1 : 0);
        if (!inserted) {
            // Every refusal leaves a trace in the log, including the ones that show nothing on
            // screen.
            QVERIFY(!warnings_.isEmpty());
            return;
        }
        const orv::ObservedRow row = updates().at(0).rows.at(0);
        // The prefix "LogbookRecords;" is 15 characters long and the key 32, so this takes the key
        // out and drops what follows the zero byte.
        const QByteArray source = payload.mid(15, 32);
        QCOMPARE(row.flag, int(MDR_FLAG_INSERT));
        QCOMPARE(row.marked.size(), 15);
        // The new record belongs to the open shift and to the user, whatever shift and author the
        // source had. It is a draft again, although the source was approved.
        QCOMPARE(row.values.value("ShiftKey").toString(), QStringLiteral("SO"));
        QCOMPARE(row.values.value("WorkerKey").toString(), QStringLiteral("W2"));
        QCOMPARE(row.values.value("status").toInt(), 1);
        QVERIFY(row.values.value("VisaWorkerKey").isNull());
        const QString key = row.values.value("KeyLink").toString();
        // A key of its own keeps the paste from colliding with the record it was taken from.
        QVERIFY(key.size() == 32 && key != QString(source));
        deliver();
        MDRData* draft = local(key.toUtf8());
        QVERIFY(draft);
        // Only kOther has a time and a receiver in the test data, so only for it can the carrying
        // over be checked.
        if (source == kOther) {
            QCOMPARE(value(key.toUtf8(), "executionTime").toDouble(), T0 + 450);
            QCOMPARE(value(key.toUtf8(), "ReceiverWorkerKey").toString(), QStringLiteral("W4"));
        }
        // The origin is copied from the source as it stands: kOther passes on kClosed, and kClosed
        // passes on "RC". A correction copy differs in that it names the record it was made from.
        QCOMPARE(value(key.toUtf8(), "OriginRecordKey").toString(), QString(source == kOther ? kClosed : "RC"));
    }

    void pasteNeedsAnEditableShift()
    {
        setClipboard(QByteArray("LogbookRecords;") + kOther);
        // Shows the closed shift, where nothing may be written, though the reference on the
        // clipboard is a good one.
        view()->uploadRecordsIn(QStringLiteral("SC"));
        record();
        view()->pasteRecordRequest();
        QVERIFY(updates().isEmpty());
        // Twice in the open shift: two drafts with their own keys.
        view()->uploadRealTimeWorkshift();
        record();
        // Pasted twice without a deliver() in between, so the second key cannot depend on having
        // seen the first record arrive.
        view()->pasteRecordRequest();
        view()->pasteRecordRequest();
        QCOMPARE(updates().size(), 2);
        QVERIFY(updates().at(0).rows.at(0).keyLink != updates().at(1).rows.at(0).keyLink);
    }
};

// Static members need a definition outside the class. Both are null until initTestCase() sets
// them, and onMessage() checks for that.
TestRecords* TestRecords::self_ = nullptr;
QtMessageHandler TestRecords::previous_ = nullptr;

// Supplies the application object that the widgets and the clipboard need. The moc file is
// included after it because the class is defined in this source file.
QTEST_MAIN(TestRecords)
#include "test_records.moc"
