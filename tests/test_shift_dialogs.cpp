// The shift dialogs of a records view against a real server: closing a shift,
// adding dispatchers, the shift information and the period and shift choosers.
#include <HtmlParser.h>
#include <OrgStruct.h>
#include <TemplateFiller.h>
#include <TemplatesWidget.h>

#include <dialogs/AppendWorkerDialog.h>
#include <dialogs/CloseWorkshiftDialog.h>
#include <dialogs/DateTimeRangeDialog.h>
#include <dialogs/OpenWorkshiftDialog.h>
#include <dialogs/WorkshiftInfoDialog.h>
#include <dialogs/WorkshiftsDialog.h>
#include <logbook/FieldLists.h>

#include <QClipboard>
#include <QApplication>
#include <QDateEdit>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTimeEdit>
#include <QToolButton>

#include "dialogs_fixture.h"
#include "view_fixture.h"

using namespace dialogsfixture;
using viewfixture::T0;

namespace {

// The leading close_wshift property is what puts this template in the closing dialog's list, and
// closingWritesOneBlock() finds the same mark in the saved record. Its one orv-param link gives
// the filler one editor, so fillRemark() can rely on index 0. With "ok" typed, the record holds
// "Смену сдал." followed by the remark in place of the link's caption.
const char* CloseTemplate = "<!--orv-props:close_wshift=1-->Смену сдал. <a href=\"orv-param:name=remark&idx=0&locname=Замечания\">Замечания</a>";

// What the other workstation adds before the log book starts: a closing
// template, a second role of W3, closed and open shifts of the third department.
void extraRows(COrvCliSes* s)
{
    // closingWritesOneBlock() expects TC to be the one template offered for closing, so another
    // row here with a close_wshift property would break that comparison.
    write(s, "LogbookTemplates", MDR_FLAG_INSERT, "TC",
          {{"CategoryKey", "C1"}, {"nameLoc", "Сдача смены"}, {"html", QByteArray(CloseTemplate)}});
    // Together with the two WorkerRoles rows this gives W3 two roles. The members tables must show
    // them in one cell, "Арбитр/Диспетчер", while W4 and W5 show an empty one.
    write(s, "Roles", MDR_FLAG_INSERT, "R2", {{"DepartmentKey", "DEP1"}, {"name_", "Арбитр"}});
    write(s, "WorkerRoles", MDR_FLAG_INSERT, "WR2", {{"WorkerKey", "W3"}, {"RoleKey", "R2"}});
    write(s, "WorkerRoles", MDR_FLAG_INSERT, "WR3", {{"WorkerKey", "W3"}, {"RoleKey", "R1"}});
    // Each tuple is key, start and closer. C3A and C3B are closed; C3E has an empty closer and so
    // counts as open and must stay out of the shift chooser. Each shift ends 600 after its start,
    // so C3B runs from T0 - 3600 to T0 - 3000, the text shiftChooser() expects first.
    for (const auto& shift : {std::make_tuple("C3A", T0 - 86400, QVariant("W3")), std::make_tuple("C3B", T0 - 3600, QVariant("W2")),
                              std::make_tuple("C3E", T0 - 1800, QVariant(""))})
        write(s, "LogbookWorkshifts", MDR_FLAG_INSERT, std::get<0>(shift),
              {{"DepartmentKey", "DEP3"}, {"OpenWorkerKey", "W2"}, {"CloseWorkerKey", std::get<2>(shift)},
               {"createdAt", std::get<1>(shift)}, {"startTime", std::get<1>(shift)}, {"endTime", std::get<1>(shift) + 600}});
}

// A row that only the view's local table holds: a record or member of another shift.
void addLocal(CModelTable* table, const char* key, std::initializer_list<QPair<const char*, QVariant>> values)
{
    // The record goes straight into the local array and nothing is sent to the server, so a test
    // can tell whether a dialog filters the view's rows by shift or takes whatever the table
    // holds.
    MDRData* r = MDARecNew(table->array);
    MDRSetText(MDRFldByName(table->array, "KeyLink"), r, key);
    for (const auto& v : values) {
        const MDRField* f = MDRFldByName(table->array, v.first);
        // The variant's type picks the setter: an int such as status 1 and a bool keep their type,
        // and everything else, a double included, is written as UTF-8 text. A new kind of value
        // needs its own branch if the field is not a text field.
        if (v.second.type() == QVariant::Int)
            MDRSetInt32(f, r, v.second.toInt());
        else if (v.second.type() == QVariant::Bool)
            MDRSetBool(f, r, v.second.toBool());
        else
            MDRSetText(f, r, v.second.toString().toUtf8());
    }
    // The record joins the array at this post, after its fields are set. A model showing the table
    // is not told from here; a caller that needs it told brackets the call with beginAppendRows()
    // and endAppendRows().
    MDARecPost(table->array, r);
}

// Rows naming the session's code page (read by init()).
void codePageRows()
{
    // Qt Test wants a column before it accepts rows, so this one exists only for that. The
    // information is in the row's tag, which init() reads.
    QTest::addColumn<int>("unused");
    QTest::newRow("UTF-8") << 0;
    QTest::newRow("Windows-1251") << 0;
}

QStringList column(const QTableWidget* t, int c)
{
    QStringList out;
    for (int r = 0; r < t->rowCount(); ++r)
        out << (t->item(r, c) ? t->item(r, c)->text() : QStringLiteral("<none>"));
    return out;
}

}  // namespace

// Each test, and each data row of a test, runs on a Module of its own, built in init() and dropped
// in cleanup(). The usual path is: open a dialog through home(), fill it with the helpers below,
// record or refuse the server's requests around one click, then check the requests, the stored
// rows and the message box. Changes from elsewhere are written through m_->other and reach the
// view with m_->deliver(). Dialogs are kept by the view and shown again, so several tests check
// that nothing is left over from an earlier showing.
class TestShiftDialogs : public QObject {
    Q_OBJECT
    std::unique_ptr<Module> m_;
    LogBookWidget* home() const { return m_->home(); }
    CloseWorkshiftDialog* closing() const { return home()->closeWorkshiftDialog(); }

    // Opens the closing dialog through the drafts question, answering it.
    void openClosing(QDialogButtonBox::ButtonRole answer)
    {
        // The request shows the drafts question only when the shift holds drafts; the starting
        // data has two in SO, RD and RM. Tests that approve or lose them first must call
        // closeWorkshiftRequest() directly, since this helper insists on the question.
        home()->closeWorkshiftRequest();
        QVERIFY(m_->box()->isVisible());
        QCOMPARE(m_->box()->title(), QStringLiteral("Утверждение записей"));
        // The question itself, the text's last line, is in sight.
        QCoreApplication::processEvents();
        const auto* text = m_->box()->findChild<QLabel*>(QStringLiteral("messageText"));
        // heightForWidth() gives the height the wrapped text needs at the label's present width; a
        // lower label would cut off its last line. The sizes mean something only after the layout
        // has run, hence the processEvents() before it.
        QVERIFY(text && text->height() >= text->heightForWidth(text->width()));
        QVERIFY(!closing()->isVisible());
        QVERIFY(m_->answer(answer));
        QVERIFY(closing()->isVisible());
        // The answer decides just the approval flag, not whether the dialog opens: YesRole turns
        // it on, NoRole leaves it off.
        QCOMPARE(closing()->approveDraftRecords(), answer == QDialogButtonBox::YesRole);
    }
    void fillRemark(const QString& text)
    {
        // Needs the closing dialog with a one-parameter template already chosen, as CloseTemplate
        // is. The text is added at the cursor by key events, so a second call would add to the
        // first remark and not replace it.
        auto* filler = child<TemplateFiller>(closing(), "templateFiller");
        QCOMPARE(filler->countParameters(), 1);
        auto* edit = qobject_cast<QLineEdit*>(filler->editor(0));
        QVERIFY(edit);
        // Typed as a keyboard of any layout sends it: key events carrying the text.
        for (const QChar c : text) {
            QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            // sendEvent() delivers at once, so the editor's text and the state of the close button
            // are up to date when the loop ends, with no event loop run in between.
            QApplication::sendEvent(edit, &key);
        }
    }
    // The caller must first click the add button of the dialog that wants the worker, because that
    // opens the shared picker and ties the pick to the dialog. A successful pick closes the picker
    // by itself.
    void pick(const char* worker)
    {
        OrgStructDialog* picker = home()->orgStructDialog();
        QVERIFY(picker->isVisible());
        QVERIFY(picker->widget()->pickKey(worker));
        QVERIFY(!picker->isVisible());
    }

private slots:
    void initTestCase()
    {
        // Qt requires this explicit call for resources that sit in a static library; it has to run
        // before the widgets ask for their icons.
        Q_INIT_RESOURCE(icons);
        // As orvclient starts by default, whatever the machine's locale.
        QLocale::setDefault(QLocale(QStringLiteral("ru_RU")));
    }
    void init()
    {
        // A test with code-page rows runs in that code page.
        const QString codePage = QTest::currentDataTag() && QByteArray(QTest::currentDataTag()).startsWith("Windows")
                                     ? QString::fromLatin1(QTest::currentDataTag())
                                     : QStringLiteral("UTF-8");
        m_ = std::make_unique<Module>();
        // extraRows is handed to start() so that its rows are on the server before the log book
        // loads. Written later, they would reach the view only as changes from another
        // workstation.
        QVERIFY(m_->start(viewfixture::fixture(), extraRows, codePage));
        // The names are compared in lower case because the session may spell the code page
        // differently from the request. Without this check, a code page that was not taken over
        // would let the Windows-1251 rows pass while running in another one.
        QCOMPARE(m_->ses->CodePage().toLower(), codePage.toLower());
        // SO is the open shift the view starts in; the keys, counts and times expected below rest
        // on it.
        QCOMPARE(home()->workshiftKeyLink(), QStringLiteral("SO"));
    }

    // Dropping the Module also drops its server, so recorded requests, planned refusals and stored
    // rows do not reach the next test.
    void cleanup() { m_.reset(); }

    // Approval asked: this shift's drafts (not another shift's), the record at
    // the chosen time, the closer, the accepting worker, all in one block.
    void closingWritesOneBlock_data() { codePageRows(); }
    void closingWritesOneBlock()
    {
        // The record is put into the array behind the model's back, so the model has to be told
        // before and after. RZ is a draft (status 1) of shift SX; the approval further down must
        // list RD and RM and leave it out.
        home()->tableTool()->model()->beginAppendRows(1);
        addLocal(home()->table("LogbookRecords"), "RZ", {{"ShiftKey", "SX"}, {"status", 1}});
        home()->tableTool()->model()->endAppendRows();
        openClosing(QDialogButtonBox::YesRole);
        auto* close = child<QPushButton>(closing(), "closeWorkshiftButton");
        QVERIFY(!close->isEnabled());  // the template is not filled yet
        QCOMPARE(child<TemplatesWidget>(closing(), "templatesWidget")->templateKeys(), QStringList{"TC"});
        fillRemark("ok");
        QVERIFY(close->isEnabled());
        // The click opens the picker that pick() expects to find visible.
        QTest::mouseClick(child<QToolButton>(closing(), "addWorkerButton"), Qt::LeftButton);
        pick("W6");
        auto* workers = child<QTableWidget>(closing(), "workersTable");
        QCOMPARE(column(workers, 0), QStringList{"ФамилияW6 Иван Петрович"});
        QVERIFY(child<QToolButton>(closing(), "removeWorkerButton")->isEnabled());
        const QDateTime event(QDate(2026, 12, 26), QTime(19, 45));
        child<QDateEdit>(closing(), "eventDateEdit")->setDate(event.date());
        QCOMPARE(child<QDateEdit>(closing(), "eventDateEdit")->text(), QStringLiteral("26.12.2026"));
        // The seconds are set on purpose: 19:45:31 is entered, and both times of the record must
        // equal 19:45:00, the value in event. The dialog saves to the minute shown.
        child<QTimeEdit>(closing(), "eventTimeEdit")->setTime(QTime(19, 45, 31));

        // Recording is switched on just before the click and off right after it, so that writes()
        // and updates() hold the closing's own requests and not those of opening the dialog or
        // picking the worker.
        m_->server->clearRequests();
        m_->server->setRecording(true);
        QTest::mouseClick(close, Qt::LeftButton);
        m_->server->setRecording(false);
        QVERIFY(!closing()->isVisible());
        // Each entry is a table and the number of rows sent in one request: two drafts approved,
        // one closing record, the shift, one accepting worker. The block markers around them are
        // what lets a refusal undo the earlier steps, which closingFailure() checks.
        QCOMPARE(m_->writes(), (QStringList{"BlockBeg", "LogbookRecords:2", "LogbookRecords:1", "LogbookWorkshifts:1",
                                            "LogbookWorkersWorkshift:1", "BlockEnd"}));
        // LogbookRecords is written twice in the block. Index 0 is the approval of the drafts and
        // index 1 the new closing record, in the order they were sent.
        const auto records = m_->updates("LogbookRecords");
        QStringList approved;
        for (const auto& row : records.at(0).rows) {
            QCOMPARE(row.flag, int(MDR_FLAG_UPDATE));
            // Only the status is marked for writing, so an approval cannot overwrite a text or
            // time that somebody else has changed in the draft since the view loaded it. Status 1
            // is a draft and 0 an approved record.
            QCOMPARE(row.marked, QStringList{"status"});
            QCOMPARE(row.values.value("status").toInt(), 0);
            approved << row.keyLink;
        }
        QCOMPARE(approved, (QStringList{"RD", "RM"}));
        const orv::ObservedRow rec = records.at(1).rows.at(0);
        // The count covers each field the new record sends. A field added to or dropped from the
        // record changes the 14, and OriginRecordKey must stay out because this record replaces no
        // other.
        QCOMPARE(rec.marked.size(), 14);
        QVERIFY(!rec.marked.contains("OriginRecordKey"));
        QCOMPARE(rec.values.value("ShiftKey").toString(), QStringLiteral("SO"));
        QCOMPARE(rec.values.value("WorkerKey").toString(), QStringLiteral("W2"));
        // Both times come from the dialog's date and time editors and not from the clock at the
        // moment of the click.
        QCOMPARE(rec.values.value("recordTime").toDouble(), DateTime_To_KelTime(event));
        QCOMPARE(rec.values.value("eventTime").toDouble(), DateTime_To_KelTime(event));
        QCOMPARE(rec.values.value("status").toInt(), 0);
        QVERIFY(rec.values.value("html").toString().contains("close_wshift"));
        QVERIFY(rec.values.value("html").toString().contains("Смену сдал."));
        QVERIFY(rec.values.value("html").toString().contains("ok"));
        const orv::ObservedRow shift = m_->updates("LogbookWorkshifts").at(0).rows.at(0);
        QCOMPARE(shift.keyLink, QStringLiteral("SO"));
        // The shift's row sends its closer and nothing else. That is why the end time read back
        // below is still T0 + 43200, although the event lies at the time chosen in the dialog.
        QCOMPARE(shift.marked, QStringList{"CloseWorkerKey"});
        const orv::ObservedRow accepting = m_->updates("LogbookWorkersWorkshift").at(0).rows.at(0);
        QCOMPARE(accepting.values.value("WorkerKey").toString(), QStringLiteral("W6"));
        QCOMPARE(accepting.values.value("WorkshiftKey").toString(), QStringLiteral("SO"));
        // The opening flag tells the two uses of this table apart: false for a worker who accepts
        // the shift at its closing, true for one added to it in appending().
        QCOMPARE(accepting.values.value("opening").toBool(), false);

        QCOMPARE(serverValue(m_->ses.get(), "LogbookWorkshifts", "SO", "endTime").toDouble(), T0 + 43200);
        // The view learns of the closing through the delivered changes, and isCloseWorkshift()
        // turns true only with them. With RD and RM approved there is nothing left to ask, so the
        // next request opens the dialog without the question.
        m_->deliver();
        QVERIFY(home()->isCloseWorkshift());
        // Reopened after a closing: approval off, no workers left over.
        home()->closeWorkshiftRequest();
        QVERIFY(closing()->isVisible());
        QVERIFY(!closing()->approveDraftRecords());
        // The table pointer taken before the closing is still good, because the view shows the
        // same dialog object again. It has to be emptied on each showing, or W6 would be sent as
        // accepting worker once more.
        QCOMPARE(workers->rowCount(), 0);
    }

    // "No" still opens the dialog; without drafts to approve and without
    // accepting workers those requests are not sent at all.
    void closingWithoutApprovalOrWorkers()
    {
        openClosing(QDialogButtonBox::NoRole);
        fillRemark("x");
        m_->server->clearRequests();
        m_->server->setRecording(true);
        QTest::mouseClick(child<QPushButton>(closing(), "closeWorkshiftButton"), Qt::LeftButton);
        m_->server->setRecording(false);
        // Compared with the block in closingWritesOneBlock(), the "LogbookRecords:2" and
        // "LogbookWorkersWorkshift:1" entries are gone, and no empty request takes their place.
        // The one record left is the closing record.
        QCOMPARE(m_->writes(), (QStringList{"BlockBeg", "LogbookRecords:1", "LogbookWorkshifts:1", "BlockEnd"}));
        QCOMPARE(serverValue(m_->ses.get(), "LogbookRecords", "RD", "status").toInt(), 1);
    }

    // Approval asked with no draft left in the shift: no approval request, no question.
    void approvalWithoutDrafts()
    {
        // The drafts are approved through the other session, so the view has to take the change in
        // with deliver() before it decides that there is nothing to ask about.
        for (const char* key : {"RD", "RM"})
            QVERIFY(write(m_->other.get(), "LogbookRecords", MDR_FLAG_UPDATE, key, {{"status", 0}}));
        m_->deliver();
        home()->closeWorkshiftRequest();
        QVERIFY(!m_->box()->isVisible());
        QVERIFY(closing()->isVisible());
        // The question that would set this flag was never shown, so it is set by hand. The block
        // must still find no drafts and send no approval.
        closing()->setApproveDraftRecords(true);
        fillRemark("x");
        m_->server->clearRequests();
        m_->server->setRecording(true);
        QTest::mouseClick(child<QPushButton>(closing(), "closeWorkshiftButton"), Qt::LeftButton);
        m_->server->setRecording(false);
        QCOMPARE(m_->writes(), (QStringList{"BlockBeg", "LogbookRecords:1", "LogbookWorkshifts:1", "BlockEnd"}));
    }

    void closingFailure_data()
    {
        // The step is the number of requests let through before the refused one. Within the block
        // they run: 0 shift read, 1 drafts read, 2 approval, 3 closing record, 4 shift, 5 workers,
        // 6 block end. The start of the block has no number of its own. A request added to apply()
        // shifts the steps after it.
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("warning");
        const QString internal = QStringLiteral("Произошла внутренняя ошибка при закрытии смены!");
        // The block reads the shift and its drafts again before it writes.
        QTest::newRow("shift re-read") << 0 << internal
                                       << "failed closing workshift! The shift could not be read: "
                                          "Data: Table[LogbookWorkshifts],KeyLink[SO]";
        QTest::newRow("drafts re-read") << 1 << internal
                                        << "failed approving draft records! The drafts could not be read: "
                                           "Data: Table[LogbookRecords]";
        QTest::newRow("approval") << 2 << "Не удалось утвердить черновые записи смены!"
                                  << "failed approving draft records! SqlUpdate returned FALSE! Data: Table[LogbookRecords]";
        // The warning stops at "KeyLink[" because the new record's key is made at run time. That
        // is enough, as the pattern is tied to the start of the message and leaves its end open.
        QTest::newRow("record") << 3 << "Не удалось создать запись о закрытии смены!"
                                << "error create record about closing workshift! SqlUpdate returned FALSE! "
                                   "Data: Table[LogbookRecords],KeyLink[";
        QTest::newRow("shift") << 4 << internal
                               << "failed closing workshift! SqlUpdate returned FALSE! "
                                  "Data: Table[LogbookWorkshifts],KeyLink[SO],CloseWorkerKey[W2]";
        QTest::newRow("workers") << 5 << internal
                                 << "failed closing workshift! SqlUpdate returned FALSE! Data: Table[LogbookWorkersWorkshift]";
        QTest::newRow("block end") << 6 << internal << "failed closing workshift! BlockEnd returned FALSE!";
    }

    // A refusal at any step leaves the server as it was, is shown, and keeps the dialog open.
    void closingFailure()
    {
        QFETCH(int, step);
        QFETCH(QString, message);
        // The text is matched literally, so it is escaped first: its brackets and parentheses
        // would otherwise be read as pattern syntax. An announced message that does not come fails
        // the test, which makes ignoreMessage() a check and not just a filter.
        QFETCH(QString, warning);
        // The number is taken before anything is done and compared after the refusal, so a closing
        // record left behind by the undone block would show up even though its key is unknown.
        const int records = serverCount(m_->ses.get(), "LogbookRecords");
        openClosing(QDialogButtonBox::YesRole);
        fillRemark("x");
        QTest::mouseClick(child<QToolButton>(closing(), "addWorkerButton"), Qt::LeftButton);
        pick("W6");
        // Armed only now, after the dialog is open and W6 is picked, so that the step counts from
        // the first request of the click. One request is refused and the rest go through.
        m_->server->failNext(1, step);
        // The developer log names the step, led by the slot's signature.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(
            "^" + QRegularExpression::escape("void CloseWorkshiftDialog::apply() " + warning)));
        QTest::mouseClick(child<QPushButton>(closing(), "closeWorkshiftButton"), Qt::LeftButton);
        QVERIFY(closing()->isVisible());
        QVERIFY(m_->box()->isVisible());
        QCOMPARE(m_->box()->title(), QStringLiteral("Ошибка закрытия смены"));
        QCOMPARE(m_->box()->text(), message);
        QCOMPARE(m_->box()->iconType(), int(CPopMessageBox::ErrorIcon));
        // These reads cover what each step could have left behind: the new record, the approved
        // draft, the closer and the accepting worker. For the late steps they prove that writes
        // already accepted were taken back.
        QCOMPARE(serverCount(m_->ses.get(), "LogbookRecords"), records);
        QCOMPARE(serverValue(m_->ses.get(), "LogbookRecords", "RD", "status").toInt(), 1);
        // An SQL NULL and an empty text both read as an empty string here, and either means an
        // open shift.
        QCOMPARE(serverValue(m_->ses.get(), "LogbookWorkshifts", "SO", "CloseWorkerKey").toString(), QString());
        QCOMPARE(serverCount(m_->ses.get(), "LogbookWorkersWorkshift WHERE WorkerKey = 'W6'"), 0);
    }

    // The shift closed on another workstation while the drafts question was open: the question
    // gives way to the notice, and no closing window follows.
    void answerAfterClosedElsewhere()
    {
        home()->closeWorkshiftRequest();
        QCOMPARE(m_->box()->title(), QStringLiteral("Утверждение записей"));
        // The change is written while the question is still waiting for an answer; the view
        // notices it only at deliver().
        QVERIFY(write(m_->other.get(), "LogbookWorkshifts", MDR_FLAG_UPDATE, "SO", {{"CloseWorkerKey", "W3"}}));
        m_->deliver();
        QVERIFY(m_->box()->isVisible());
        QVERIFY2(m_->box()->text().contains(QStringLiteral("Смена закрыта на другом рабочем месте.")),
                 qPrintable(m_->box()->text()));
        // answer() returns false for a button the box does not offer. The question's Yes is gone,
        // and the notice has just its accepting button, so a late answer cannot start the closing.
        QVERIFY(!m_->answer(QDialogButtonBox::YesRole));
        QVERIFY(m_->answer(QDialogButtonBox::AcceptRole));
        QVERIFY(!closing()->isVisible());
    }

    // The closing, adding and information dialogs of a shift close when it is closed
    // elsewhere, say why, and hand over what was typed and picked.
    void dialogsCloseWithTheirShift()
    {
        openClosing(QDialogButtonBox::NoRole);
        // The closing dialog is hidden so that the other requests can be made, and gets its shift
        // set again before it is shown. The remark is typed after that, so it belongs to this
        // showing.
        closing()->hide();  // several at once only for the test: they are modal to the module
        closing()->setCurrentWorkshift(home()->currentWorkshift());
        closing()->show();
        fillRemark(QStringLiteral("Замечаний нет"));
        home()->appendWorkerRequest();
        QTest::mouseClick(child<QToolButton>(home()->appendWorkerDialog(), "addButton"), Qt::LeftButton);
        pick("W6");
        home()->showWorkshiftInfoDialog();
        QWidget* dialogs[] = {closing(), home()->appendWorkerDialog(), home()->workshiftInfoDialog()};
        for (QWidget* d : dialogs)
            QVERIFY(d->isVisible());
        // A change that leaves the shift open closes nothing.
        QVERIFY(write(m_->other.get(), "LogbookWorkshifts", MDR_FLAG_UPDATE, "SO", {{"endTime", T0 + 50000}}));
        m_->deliver();
        for (QWidget* d : dialogs)
            QVERIFY(d->isVisible());
        QVERIFY(!m_->box()->isVisible());
        // Cleared so that the text found later can come only from the dialogs that closed.
        QGuiApplication::clipboard()->clear();
        m_->server->clearRequests();
        m_->server->setRecording(true);
        QVERIFY(write(m_->other.get(), "LogbookWorkshifts", MDR_FLAG_UPDATE, "SO", {{"CloseWorkerKey", "W3"}}));
        m_->deliver();
        for (QWidget* d : dialogs)
            QVERIFY(!d->isVisible());
        QVERIFY(m_->box()->isVisible());
        QCOMPARE(m_->box()->iconType(), int(CPopMessageBox::ErrorIcon));
        // The dialogs share one box, so its text has to carry the reason, the note about the
        // copied text and the names that were not added together. It is read once, before the box
        // is closed.
        const QString said = m_->box()->text();
        QVERIFY2(said.contains(QStringLiteral("Смена закрыта на другом рабочем месте.")), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("Текст записи скопирован в буфер обмена.")), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("Диспетчеры не добавлены: ФамилияW6 И. П.")), qPrintable(said));
        // What is copied is the filled template as plain text: the fixed "Смену сдал. " and the
        // typed remark in place of the link, without the markup or the property comment.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Смену сдал. Замечаний нет"));
        // Nothing of this workstation was written.
        for (const auto& r : m_->server->requests())
            QVERIFY(r.kind != "SqlUpdate" || r.session != m_->ses->SessionId());
        m_->box()->close();

        // A shift removed elsewhere closes its information window too, saying so; nothing typed, nothing copied.
        QVERIFY(write(m_->other.get(), "LogbookWorkshifts", MDR_FLAG_UPDATE, "SO", {{"CloseWorkerKey", QVariant()}}));
        m_->deliver();
        home()->showWorkshiftInfoDialog();
        QVERIFY(home()->workshiftInfoDialog()->isVisible());
        QVERIFY(write(m_->other.get(), "LogbookWorkshifts", MDR_FLAG_DELETE, "SO", {}));
        m_->deliver();
        QVERIFY(!home()->workshiftInfoDialog()->isVisible());
        QVERIFY(m_->box()->text().contains(QStringLiteral("Смена удалена на другом рабочем месте.")));
        // The information dialog takes no input, so the notice must not claim that something was
        // copied.
        QVERIFY(!m_->box()->text().contains(QStringLiteral("буфер обмена")));
    }

    // A remark the session's code page cannot hold is refused before anything is written, and stays.
    void closingRefusesUnsavableText_data()
    {
        // There is no UTF-8 row because that code page can hold any character and nothing would be
        // refused. The tag makes init() start the session in Windows-1251.
        QTest::addColumn<int>("unused");
        QTest::newRow("Windows-1251") << 0;
    }
    void closingRefusesUnsavableText()
    {
        openClosing(QDialogButtonBox::YesRole);
        // Two of the four visible characters, ≤ and ✓, are missing from Windows-1251, while 5 and
        // Ж are in it. The message must name just those two, in the order they were typed.
        fillRemark(QStringLiteral("≤ 5 ✓ Ж"));
        m_->server->clearRequests();
        m_->server->setRecording(true);
        QTest::mouseClick(child<QPushButton>(closing(), "closeWorkshiftButton"), Qt::LeftButton);
        QVERIFY(closing()->isVisible());
        QVERIFY(m_->box()->isVisible());
        QVERIFY2(m_->box()->text().contains(QStringLiteral("Текст содержит символы, которые нельзя сохранить: ≤ ✓")),
                 qPrintable(m_->box()->text()));
        // No request that writes and no start of a block may have been sent, so the text is
        // checked before the block is opened and nothing has to be undone.
        QVERIFY(m_->writes().isEmpty());
        auto* filler = child<TemplateFiller>(closing(), "templateFiller");
        // The remark stays in the editor as typed, unsavable characters included, so that the user
        // can correct it.
        QCOMPARE(filler->parameterValue(0), QStringLiteral("≤ 5 ✓ Ж"));
        // Mended, it closes the shift.
        m_->box()->close();
        QVERIFY(filler->setParameterValue(0, QStringLiteral("не более 5 Ж"), QString()));
        QTest::mouseClick(child<QPushButton>(closing(), "closeWorkshiftButton"), Qt::LeftButton);
        QVERIFY(!closing()->isVisible());
        QVERIFY(m_->box()->isHidden());
        m_->deliver();
        QCOMPARE(serverValue(m_->ses.get(), "LogbookWorkshifts", "SO", "CloseWorkerKey").toString(), QStringLiteral("W2"));
    }

    void closingStaysWithAnotherShiftsPicker()
    {
        // The picker's pick reaches only the dialog that asked for it.
        openClosing(QDialogButtonBox::NoRole);
        QTest::mouseClick(child<QToolButton>(closing(), "addWorkerButton"), Qt::LeftButton);
        // Closing the picker without a pick has to end the closing dialog's claim on it. Shown
        // again by somebody else, the picker still accepts W6, but the closing dialog's table must
        // not get it.
        home()->orgStructDialog()->close();  // closed without a pick
        m_->deliver();
        home()->orgStructDialog()->show();
        QVERIFY(home()->orgStructDialog()->widget()->pickKey("W6"));
        QCOMPARE(child<QTableWidget>(closing(), "workersTable")->rowCount(), 0);
    }

    // ---------------------------------------------------------------- adding dispatchers

    void hardTemplate()
    {
        // hardTemplate() builds the record's text for a number of workers: nothing for 0, the
        // singular wording with one link for 1, the plural wording with links joined by ", " for
        // 2. Each link carries its own idx, counted from 0, which ties it to one worker.
        AppendWorkerDialog* d = home()->appendWorkerDialog();
        QCOMPARE(d->hardTemplate(0), QString());
        const QString one = d->hardTemplate(1);
        QVERIFY(one.startsWith("В смену дополнительно добавлен диспетчер: <a href=\"orv-param:name=employee_fio&idx=0&locname="));
        QCOMPARE(one.count("<a "), 1);
        const QString two = d->hardTemplate(2);
        QVERIFY(two.startsWith("В смену дополнительно добавлены диспетчеры: "));
        QCOMPARE(two.count("<a "), 2);
        QVERIFY(two.contains("ФИО</a>, <a href=\"orv-param:name=employee_fio&idx=1&"));
    }

    void appending_data() { codePageRows(); }
    void appending()
    {
        // The view holds another shift's member too: it is not listed and not a duplicate.
        addLocal(home()->table("LogbookWorkersWorkshift"), "WWX", {{"WorkshiftKey", "SX"}, {"WorkerKey", "W6"}});
        home()->appendWorkerRequest();
        AppendWorkerDialog* d = home()->appendWorkerDialog();
        QSignalSpy errors(d, &AppendWorkerDialog::error);
        auto* table = child<QTableWidget>(d, "workersTable");
        auto* apply = child<QPushButton>(d, "applyButton");
        auto* label = child<QLabel>(d, "templateLabel");
        // The three members of SO, by short name. W6 is missing although the local table has a row
        // for it, since that row belongs to SX.
        QCOMPARE(column(table, 0), (QStringList{"ФамилияW3 И. П.", "ФамилияW4 И. П.", "ФамилияW5 И. П."}));
        QCOMPARE(column(table, 1), (QStringList{"Арбитр/Диспетчер", "", ""}));
        QVERIFY(!apply->isEnabled());

        auto* add = child<QToolButton>(d, "addButton");
        QTest::mouseClick(add, Qt::LeftButton);
        pick("W3");  // a member already
        // Members and earlier picks count as duplicates alike. The table goes from 3 rows to 5
        // with W6 and W1, while the picks of W3 and the second W6 add nothing, so pending() holds
        // 2 records.
        QCOMPARE(table->rowCount(), 3);
        QVERIFY(label->text().isEmpty());
        QTest::mouseClick(add, Qt::LeftButton);
        pick("W6");
        QVERIFY(apply->isEnabled());
        QVERIFY(label->text().startsWith("В смену дополнительно добавлен диспетчер: "));
        QVERIFY(label->text().contains(">ФамилияW6 И. П.</a>"));
        QTest::mouseClick(add, Qt::LeftButton);
        pick("W1");
        QTest::mouseClick(add, Qt::LeftButton);
        pick("W6");  // picked before
        QCOMPARE(table->rowCount(), 5);
        QCOMPARE(MDARecCount(d->pending().array), 2);
        const QString text = label->text();
        QVERIFY(text.startsWith("В смену дополнительно добавлены диспетчеры: "));
        // The names stand in the order of picking, W6 before W1, and are not sorted. The link test
        // below relies on it.
        QVERIFY(text.indexOf("ФамилияW6") < text.indexOf("ФамилияW1"));

        // A click on a name's link selects that worker's row.
        HtmlParser parser(text.toUtf8());
        // Row 0 is selected first so that the jump can only come from the link. Link 0 is the
        // first picked worker, W6, and the picks follow the three members at rows 0 to 2, which
        // makes it row 3.
        table->selectRow(0);
        emit label->linkActivated(QString::fromStdString(parser.parameterLink(0)));
        QCOMPARE(table->currentRow(), 3);

        // A refused block: shown, nothing stays on the server, the picks stay for another try.
        m_->server->failNext(1, 2);  // after the shift's re-read and the members
        QTest::ignoreMessage(QtWarningMsg,
                             "void AppendWorkerDialog::apply() fail request COrvCliSes::SqlUpdate update LogbookRecords!");
        QTest::mouseClick(apply, Qt::LeftButton);
        QVERIFY(d->isVisible());
        QCOMPARE(errors.count(), 1);
        QVERIFY(m_->box()->isVisible());
        // The members' request was accepted before the record was refused, so a count of 3 proves
        // that the block took the two new members back.
        QCOMPARE(serverCount(m_->ses.get(), "LogbookWorkersWorkshift WHERE WorkshiftKey = 'SO'"), 3);
        QCOMPARE(MDARecCount(d->pending().array), 2);

        m_->server->clearRequests();
        m_->server->setRecording(true);
        QTest::mouseClick(apply, Qt::LeftButton);
        m_->server->setRecording(false);
        QVERIFY(!d->isVisible());
        // The members go first and the record that reports them second, in one block, so neither
        // can be stored without the other.
        QCOMPARE(m_->writes(), (QStringList{"BlockBeg", "LogbookWorkersWorkshift:2", "LogbookRecords:1", "BlockEnd"}));
        const auto added = m_->updates("LogbookWorkersWorkshift");
        for (const auto& row : added.at(0).rows) {
            QCOMPARE(row.values.value("WorkshiftKey").toString(), QStringLiteral("SO"));
            QCOMPARE(row.values.value("opening").toBool(), true);
        }
        const orv::ObservedRow rec = m_->updates("LogbookRecords").at(0).rows.at(0);
        // One field more than the 14 of a closing record; the number has to follow any change in
        // what the dialog writes.
        QCOMPARE(rec.marked.size(), 15);
        // The saved text is exactly what the label showed, links included, so the preview and the
        // record must be built from the same source.
        QCOMPARE(rec.values.value("html").toString(), text);
        QCOMPARE(rec.values.value("recordTime"), rec.values.value("eventTime"));
        m_->deliver();
        // The next showing starts afresh from the members, the new ones among them.
        home()->appendWorkerRequest();
        // The five rows are now all members: three old and the two just added. Nothing is pending,
        // which is why the button is off and the label is empty.
        QCOMPARE(table->rowCount(), 5);
        QVERIFY(!apply->isEnabled());
        QVERIFY(label->text().isEmpty());
    }

    // A refusal at the shift-worker step or at the block's end: shown, nothing stays, the picks stay.
    void appendingFailure_data()
    {
        // As in closingFailure_data(), the step counts the requests let through: 0 shift read, 1
        // members, 2 record, 3 block end. Step 2 has no row here because appending() covers it.
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("warning");
        // The block reads the shift again before it writes.
        QTest::newRow("shift re-read") << 0
                                       << "the shift is unreadable on the server: Data: Table[LogbookWorkshifts],KeyLink[SO]";
        QTest::newRow("shift workers") << 1 << "fail request COrvCliSes::SqlUpdate update LogbookWorkersWorkshift!";
        QTest::newRow("block end") << 3 << "fail request COrvCliSes::BlockEnd!";
    }
    void appendingFailure()
    {
        QFETCH(int, step);
        QFETCH(QString, warning);
        const int records = serverCount(m_->ses.get(), "LogbookRecords");
        home()->appendWorkerRequest();
        AppendWorkerDialog* d = home()->appendWorkerDialog();
        QSignalSpy errors(d, &AppendWorkerDialog::error);
        QTest::mouseClick(child<QToolButton>(d, "addButton"), Qt::LeftButton);
        pick("W6");
        m_->server->failNext(1, step);
        // Given as a plain string, the expected message must match in full, unlike the pattern in
        // closingFailure(), which fixes only its beginning.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("void AppendWorkerDialog::apply() ") + warning));
        QTest::mouseClick(child<QPushButton>(d, "applyButton"), Qt::LeftButton);
        QVERIFY(d->isVisible());
        QCOMPARE(errors.count(), 1);
        QVERIFY(m_->box()->isVisible());
        QCOMPARE(m_->box()->title(), QStringLiteral("Ошибка добавления диспетчера"));
        QVERIFY(m_->box()->text().contains(QStringLiteral("Не удалось добавить диспетчеров в смену!")));
        QCOMPARE(serverCount(m_->ses.get(), "LogbookWorkersWorkshift WHERE WorkshiftKey = 'SO'"), 3);
        QCOMPARE(serverCount(m_->ses.get(), "LogbookRecords"), records);
        // The refusal empties nothing in the dialog. W6 is still pending, so the next click sends
        // it without another pick, and the single refusal planned above is already used up.
        QCOMPARE(MDARecCount(d->pending().array), 1);
        // The same picks go through on the next try.
        QTest::mouseClick(child<QPushButton>(d, "applyButton"), Qt::LeftButton);
        QVERIFY(!d->isVisible());
        // Three members and W6 make 4, with one record for the addition: the failed try has left
        // no second copy of either.
        QCOMPARE(serverCount(m_->ses.get(), "LogbookWorkersWorkshift WHERE WorkshiftKey = 'SO'"), 4);
        QCOMPARE(serverCount(m_->ses.get(), "LogbookRecords"), records + 1);
    }

    void appendingWithoutShift()
    {
        AppendWorkerDialog* d = home()->appendWorkerDialog();
        // A null record is a valid state meaning no shift: the dialog can be shown, lists no
        // members, offers no adding and still closes with Escape.
        d->setWorkshiftRecord(nullptr);
        d->show();
        QVERIFY(!child<QToolButton>(d, "addButton")->isEnabled());
        QCOMPARE(child<QTableWidget>(d, "workersTable")->rowCount(), 0);
        QTest::keyClick(d, Qt::Key_Escape);
        QVERIFY(!d->isVisible());
    }

    // A burst of template changes from another workstation while both shift
    // dialogs are hidden: each offers exactly the server's templates of its kind
    // when it is shown, and a visible one follows a further change at once.
    void templateListsAfterABurst()
    {
        QStringList closingKeys, openingKeys;
        for (int i = 0; i < 40; ++i) {
            // Keys are padded to two digits, TB00 to TB39, so that their order of creation is also
            // their text order. Unpadded, TB10 would sort before TB2 and the expected lists would
            // not match the sorted ones from keysOf().
            const QByteArray key = QByteArray("TB") + QByteArray::number(i).rightJustified(2, '0');
            const bool closes = i % 2 == 0;
            QVERIFY(write(m_->other.get(), "LogbookTemplates", MDR_FLAG_INSERT, key,
                          {{"CategoryKey", "C1"}, {"nameLoc", QString("Шаблон %1").arg(i)},
                           {"html", QByteArray(closes ? "<!--orv-props:close_wshift=1-->Сдал" : "<!--orv-props:open_wshift=1-->Принял")}}));
            (closes ? closingKeys : openingKeys) << key;
        }
        // TC is removed so that the closing list holds burst templates alone. TB00 keeps its row
        // but loses its property, so it must leave the list just as a deleted one would. Of the 20
        // even keys 19 remain.
        QVERIFY(write(m_->other.get(), "LogbookTemplates", MDR_FLAG_DELETE, "TC", {}));
        QVERIFY(write(m_->other.get(), "LogbookTemplates", MDR_FLAG_UPDATE, "TB00", {{"html", QByteArray("Без свойств")}}));
        closingKeys.removeAll("TB00");
        m_->deliver();
        QVERIFY(!closing()->isVisible() && !home()->openWorkshiftDialog()->isVisible());

        openClosing(QDialogButtonBox::NoRole);
        // The keys are sorted because only the set of templates is compared, not the order in
        // which the widget shows them.
        auto keysOf = [](QWidget* dialog) {
            QStringList keys = child<TemplatesWidget>(dialog, "templatesWidget")->templateKeys();
            keys.sort();
            return keys;
        };
        QCOMPARE(keysOf(closing()), closingKeys);
        // This time the dialog is visible, so the list has to change on delivery, without another
        // showing: 18 keys are left.
        QVERIFY(write(m_->other.get(), "LogbookTemplates", MDR_FLAG_DELETE, "TB02", {}));
        m_->deliver();
        closingKeys.removeAll("TB02");
        QCOMPARE(keysOf(closing()), closingKeys);
        closing()->close();

        OpenWorkshiftDialog* opening = home()->openWorkshiftDialog();
        opening->show();
        // The dialog was hidden during the whole burst, and its 20 odd keys must be there on the
        // first showing, without any closing template among them.
        QCOMPARE(keysOf(opening), openingKeys);
        opening->close();
    }

    // ---------------------------------------------------------------- information

    void information()
    {
        // A member of another shift, present only locally. The table below must still list just
        // the three workers of SO.
        addLocal(home()->table("LogbookWorkersWorkshift"), "WWX", {{"WorkshiftKey", "SX"}, {"WorkerKey", "W6"}});
        home()->showWorkshiftInfoDialog();
        WorkshiftInfoDialog* d = home()->workshiftInfoDialog();
        const auto text = [d](const char* name) { return child<QLabel>(d, name)->text(); };
        // isVisible() is true only if the parent is shown too, so this lambda says something about
        // a label only while the dialog is open.
        const auto shown = [d](const char* name) { return child<QLabel>(d, name)->isVisible(); };
        const QString format = QStringLiteral("dd.MM.yyyy hh:mm");
        QCOMPARE(text("startValue"), m_->ses->KelTimeToSesTime(T0).toString(format));
        QCOMPARE(text("endValue"), m_->ses->KelTimeToSesTime(T0 + 43200).toString(format));
        QCOMPARE(text("openValue"), QStringLiteral("ФамилияW2 Иван Петрович"));
        // An empty closer is an open shift: no closer shown.
        QVERIFY(shown("openLabel") && !shown("closeLabel") && !shown("closeValue"));
        auto* table = child<QTableWidget>(d, "workersTable");
        QCOMPARE(column(table, 0), (QStringList{"ФамилияW3 И. П.", "ФамилияW4 И. П.", "ФамилияW5 И. П."}));
        QCOMPARE(column(table, 1), (QStringList{"Арбитр/Диспетчер", "", ""}));
        // Enter must not close the window, while Escape must; the dialog therefore may not have a
        // default button that takes Enter.
        QTest::keyClick(d, Qt::Key_Enter);
        QVERIFY(d->isVisible());
        QTest::keyClick(d, Qt::Key_Escape);
        QVERIFY(!d->isVisible());

        // A closed shift: both names.
        home()->uploadRecordsIn(QStringLiteral("SC"));
        home()->showWorkshiftInfoDialog();
        QVERIFY(shown("closeLabel"));
        QCOMPARE(text("closeValue"), QStringLiteral("ФамилияW3 Иван Петрович"));
        // A later change of a closed shift does not close its information.
        QVERIFY(write(m_->other.get(), "LogbookWorkshifts", MDR_FLAG_UPDATE, "SC", {{"endTime", T0 + 60}}));
        m_->deliver();
        QVERIFY(d->isVisible());
        QCOMPARE(table->rowCount(), 0);
        QTest::mouseClick(child<QPushButton>(d, "closeButton"), Qt::LeftButton);
        QVERIFY(!d->isVisible());

        // No shift: everything empty.
        d->setWorkshiftRecord(nullptr);
        d->show();
        QCOMPARE(text("startValue"), QString());
        QCOMPARE(table->rowCount(), 0);
    }

    // ---------------------------------------------------------------- choosers

    void periodChooser()
    {
        QSignalSpy loaded(home(), &LogBookWidget::statusChanged);
        // The chooser is opened and closed several times before the real choice. If each showing
        // connected the view to the dialog again, the one choice below would load the records four
        // times; loaded must count 1.
        for (int i = 0; i < 3; ++i) {
            home()->showDateTimeDialog();
            home()->dateTimeRangeDialog()->close();
        }
        DateTimeRangeDialog* d = home()->dateTimeRangeDialog();
        home()->showDateTimeDialog();
        auto* apply = child<QPushButton>(d, "applyButton");
        auto* startDate = child<QDateEdit>(d, "startDateEdit");
        auto* startTime = child<QTimeEdit>(d, "startTimeEdit");
        auto* endDate = child<QDateEdit>(d, "endDateEdit");
        auto* endTime = child<QTimeEdit>(d, "endTimeEdit");
        const QDate today = QDate::currentDate();
        // Bounds: no end after now.
        QCOMPARE(endDate->maximumDate(), today);
        // The date is past the maximum, and the editor pulls it back to today.
        endDate->setDate(today.addDays(3));
        QCOMPARE(endDate->date(), today);
        // Compared with <= because the clock has moved on since the limit was set.
        QVERIFY(endTime->maximumTime() <= QTime::currentTime());
        endDate->setDate(today.addDays(-1));
        // With yesterday as the end date the limit of the present time no longer applies, so 23:30
        // is taken at whatever hour the test runs.
        endTime->setTime(QTime(23, 30));
        QCOMPARE(endTime->time(), QTime(23, 30));
        // Equal ends keep apply disabled; one minute more enables it.
        startDate->setDate(today.addDays(-1));
        startTime->setTime(QTime(23, 30));
        QCOMPARE(startDate->text(), today.addDays(-1).toString(QStringLiteral("dd.MM.yyyy")));
        QVERIFY(!apply->isEnabled());
        QTest::keyClick(d, Qt::Key_Enter);
        QVERIFY(d->isVisible());
        startTime->setTime(QTime(23, 29));
        QVERIFY(apply->isEnabled());
        // The button is enabled at this point, so what keeps the dialog open is the key: Return
        // does not apply. Enter with the keypad modifier, sent below, does.
        QTest::keyClick(d, Qt::Key_Return);
        QVERIFY(d->isVisible());

        QSignalSpy chosen(d, &DateTimeRangeDialog::rangeSelected);
        QTest::keyClick(d, Qt::Key_Enter, Qt::KeypadModifier);
        QVERIFY(!d->isVisible());
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.at(0).at(0).toDateTime(), QDateTime(today.addDays(-1), QTime(23, 29)));
        QCOMPARE(loaded.count(), 1);
        // Mode 2 is what the view reports after a period is chosen; shiftChooser() expects 3 after
        // a shift is chosen.
        QCOMPARE(home()->mode(), 2);
        QCOMPARE(home()->displayedPeriodEnd(), QDateTime(today.addDays(-1), QTime(23, 30)));

        // Reopened: the last period, apply disabled until a change.
        home()->showDateTimeDialog();
        QCOMPARE(startTime->time(), QTime(23, 29));
        QVERIFY(!apply->isEnabled());
        QTest::mouseClick(child<QPushButton>(d, "cancelButton"), Qt::LeftButton);
        // The spy still counts the one earlier choice, so cancelling sent no range.
        QCOMPARE(chosen.count(), 1);
    }

    void shiftChooser()
    {
        WorkshiftsDialog* d = home()->workshiftsDialog();
        auto* list = child<QListWidget>(d, "workshiftsList");
        auto* apply = child<QPushButton>(d, "applyButton");
        // Another department's closed shifts, newest first; open ones (closer NULL or empty) left out.
        d->setDepartmentKey("DEP3");
        // The list is read from the server when the dialog is shown, so show() is the one call
        // that has to be recorded to see the query.
        m_->server->clearRequests();
        m_->server->setRecording(true);
        d->show();
        m_->server->setRecording(false);
        QStringList keys;
        for (int i = 0; i < list->count(); ++i)
            keys << list->item(i)->data(Qt::UserRole).toString();
        // C3B starts at T0 - 3600 and C3A at T0 - 86400, so the newer comes first. C3E is the
        // newest of the three but has an empty closer and is left out.
        QCOMPARE(keys, (QStringList{"C3B", "C3A"}));
        const QString format = QStringLiteral("dd.MM.yyyy hh:mm");
        QCOMPARE(list->item(0)->text(), m_->ses->KelTimeToSesTime(T0 - 3600).toString(format) + " - " +
                                            m_->ses->KelTimeToSesTime(T0 - 3000).toString(format));
        // The department is bound, never spliced into the statement.
        const auto asked = m_->server->requests();
        QVERIFY(std::any_of(asked.begin(), asked.end(),
                            [](const orv::ObservedRequest& r) { return r.params == QVariantList{"DEP3"} && !r.sql.contains("DEP3"); }));
        // The first row is selected at once, which is why the button is enabled without a click
        // and keypad Enter can choose later.
        QCOMPARE(list->currentRow(), 0);
        QVERIFY(apply->isEnabled());
        QTest::keyClick(d, Qt::Key_Return);
        QVERIFY(d->isVisible());
        QTest::keyClick(d, Qt::Key_Escape);
        QVERIFY(!d->isVisible());

        // Through the view: its department; one choice, one load of that shift.
        QSignalSpy loaded(home(), &LogBookWidget::statusChanged);
        // Shown, closed and shown again before the choice, for the same reason as in
        // periodChooser(): a single choice must lead to a single load. The view sets its own
        // department, replacing DEP3 from above.
        home()->showWorkshiftsDialog();
        home()->workshiftsDialog()->close();
        home()->showWorkshiftsDialog();
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->item(0)->data(Qt::UserRole).toString(), QStringLiteral("SC"));
        QTest::keyClick(d, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(home()->mode(), 3);
        QCOMPARE(home()->workshiftKeyLink(), QStringLiteral("SC"));

        // No closed shifts: nothing to apply.
        d->setDepartmentKey("DEP2");
        d->show();
        QCOMPARE(list->count(), 0);
        QVERIFY(!apply->isEnabled());
        d->setDepartmentKey(QString());
        d->show();
        QCOMPARE(list->count(), 0);
    }
};

// This macro builds a QApplication, which the widgets and the clipboard need, and runs the private
// slots as tests. The .moc include has to follow because the Q_OBJECT class is defined in this
// source and not in a header.
QTEST_MAIN(TestShiftDialogs)
#include "test_shift_dialogs.moc"
