// Two workstations on one database, each with a server object of its own as
// two processes have: blocks one after the other, a start beside an open
// block, and the shift blocks that read again what another workstation changed
// before its message arrived.
#include <HostLog.h>
#include <OrgStruct.h>
#include <TemplateFiller.h>

#include <dialogs/AppendWorkerDialog.h>
#include <dialogs/CloseWorkshiftDialog.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QThread>
#include <QToolButton>

#include <atomic>

#include "db_fixture.h"
#include "dialogs_fixture.h"
#include "story_fixture.h"
#include "view_fixture.h"

using namespace dialogsfixture;

namespace {

const char* CloseTemplate =
    "<!--orv-props:close_wshift=1-->Смену сдал. <a href=\"orv-param:name=remark&idx=0&locname=Замечания\">Замечания</a>";

// The view fixture with a second login: "colleague" is W3, listed in the open shift SO.
QByteArray data()
{
    QJsonObject doc = QJsonDocument::fromJson(viewfixture::fixture()).object();
    QJsonObject t = doc.value("tables").toObject();
    QJsonArray workers = t.value("Workers").toArray();
    for (int i = 0; i < workers.size(); ++i) {
        QJsonObject w = workers.at(i).toObject();
        if (w.value("KeyLink").toString() == "W3") {
            w.insert("UserKey", "U3");
            workers.replace(i, w);
        }
    }
    t.insert("Workers", workers);
    QJsonArray users = t.value("OrvUsers").toArray();
    users.append(viewfixture::row(
        {{"KeyLink", "U3"}, {"login", "colleague"}, {"DepartmentKey", "DEP1"}, {"OrganizationKey", "ORG1"}}));
    t.insert("OrvUsers", users);
    QJsonArray templates = t.value("LogbookTemplates").toArray();
    templates.append(viewfixture::row(
        {{"KeyLink", "TC"}, {"CategoryKey", "C1"}, {"nameLoc", "Сдача смены"}, {"html", CloseTemplate}}));
    t.insert("LogbookTemplates", templates);
    doc.insert("tables", t);
    return QJsonDocument(doc).toJson();
}

// One workstation: a server object of its own on the shared database.
struct Workstation {
    orv::OrvServer server;
    std::unique_ptr<COrvCliSes> ses;
    std::unique_ptr<COrvCliApp> app;
    std::unique_ptr<COrvLogBook> book;

    bool start(const QString& location, const char* login)
    {
        if (!server.open(location))
            return false;
        ses = std::make_unique<COrvCliSes>(&server, login);
        app = std::make_unique<COrvCliApp>(ses.get());
        book = std::make_unique<COrvLogBook>(app.get());
        if (!book->ModuleStart())
            return false;
        QObject::connect(ses.get(), &COrvCliSes::message, book.get(), &COrvLogBook::MessageData);
        return true;
    }
    ~Workstation()
    {
        book.reset();
        app.reset();
        ses.reset();
    }
    LogBookWidget* home() const { return book->form()->homeLogbook; }
    CPopMessageBox* box() const { return home()->messageBox(); }
    CloseWorkshiftDialog* closing() const { return home()->closeWorkshiftDialog(); }
    bool answer(QDialogButtonBox::ButtonRole role) const
    {
        for (QAbstractButton* b : box()->buttonBox()->buttons())
            if (box()->buttonBox()->buttonRole(b) == role) {
                QTest::mouseClick(b, Qt::LeftButton);
                return true;
            }
        return false;
    }
    // The closing dialog through the drafts question, its remark filled.
    void openClosing(QDialogButtonBox::ButtonRole drafts)
    {
        home()->closeWorkshiftRequest();
        QVERIFY(box()->isVisible());
        QVERIFY(answer(drafts));
        QVERIFY(closing()->isVisible());
        auto* filler = child<TemplateFiller>(closing(), "templateFiller");
        QCOMPARE(filler->countParameters(), 1);
        auto* edit = qobject_cast<QLineEdit*>(filler->editor(0));
        QVERIFY(edit);
        QTest::keyClicks(edit, QStringLiteral("ok"));
    }
    void clickClose() const
    {
        QTest::mouseClick(child<QPushButton>(closing(), "closeWorkshiftButton"), Qt::LeftButton);
    }
    // The writes this workstation's server was asked for while recording.
    QStringList writes() const
    {
        QStringList out;
        for (const auto& r : server.requests())
            if (r.kind == "SqlUpdate")
                out << r.table;
        return out;
    }
};

// Messages of another process come through the database server.
void deliver()
{
    QTest::qWait(testdb::onPostgres() ? 150 : 0);
    QCoreApplication::processEvents();
}

// An empty change request of a table, with every field.
DialogTools::ArrayPtr emptyOf(COrvCliSes* ses, const char* table)
{
    return DialogTools::ArrayPtr(ses->SqlRequest(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(table).toUtf8()));
}

}  // namespace

class TestBlocks : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString location_;
    int counter_ = 0;

    // A fresh database with the data, made by a server that is closed again.
    void freshDatabase()
    {
        QString why;
        location_ = testdb::fresh(dir_, QStringLiteral("blocks-%1.sqlite").arg(++counter_), &why);
        QVERIFY2(!location_.isEmpty(), qPrintable(why));
        orv::OrvServer maker;
        QVERIFY2(maker.open(location_), qPrintable(maker.lastError()));
        QString error;
        QVERIFY2(maker.loadDemo(data(), &error), qPrintable(error));
    }

private slots:
    void initTestCase()
    {
        Q_INIT_RESOURCE(icons);
        SetOrvHostLogSink([](const QString&) {});
    }
    void init() { freshDatabase(); }

    // ---------------------------------------------------------------- the write lock

    // A block of another process waits for the open one and then sees what it wrote;
    // while it waits, neither its block nor a single change gets in.
    void blocksOfTwoProcessesAreSerial()
    {
        orv::OrvServer mine;
        mine.setBusyTimeout(300);
        QVERIFY(mine.open(location_));
        COrvCliSes ses(&mine, "dispatcher");
        orv::OrvServer other;
        other.setBusyTimeout(300);
        QVERIFY(other.open(location_));
        COrvCliSes theirs(&other, "colleague");

        QVERIFY(ses.BlockBeg());
        QVERIFY(write(&ses, "LogbookWorkshifts", MDR_FLAG_UPDATE, "SO", {{"CloseWorkerKey", "W2"}}));
        // A read inside the block keeps the lock.
        QCOMPARE(serverValue(&ses, "LogbookWorkshifts", "SO", "CloseWorkerKey").toString(), QStringLiteral("W2"));
        // Refused while the block is open, each leaving the database as it was.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("BlockBeg refused"));
        QVERIFY(!theirs.BlockBeg());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SqlUpdate refused"));
        QVERIFY(!write(&theirs, "LogbookRecords", MDR_FLAG_UPDATE, "RD", {{"status", 0}}));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SqlUpdate refused"));
        QVERIFY(!write(&theirs, "LogbookComments", MDR_FLAG_INSERT, "CX", {{"RecordKey", "RD"}}));
        QCOMPARE(serverValue(&theirs, "LogbookRecords", "RD", "status").toInt(), 1);
        QCOMPARE(serverCount(&theirs, "LogbookComments"), 1);
        QCOMPARE(serverValue(&theirs, "LogbookWorkshifts", "SO", "CloseWorkerKey").toString(), QString());

        // At the same moment from another thread: the second begins only after the first ended.
        std::atomic<bool> committed{false};
        std::atomic<int> seen{-1};
        const QString location = location_;
        QThread* t = QThread::create([&] {
            orv::OrvServer server;
            server.setBusyTimeout(20000);
            if (!server.open(location))
                return;
            COrvCliSes s(&server, "colleague");
            if (!s.BlockBeg())
                return;
            seen = committed ? 1 : 0;
            const QVariant closer = serverValue(&s, "LogbookWorkshifts", "SO", "CloseWorkerKey");
            if (closer.toString() != QLatin1String("W2"))
                seen = 2;
            s.BlockEnd(true, nullptr);
        });
        t->start();
        QTest::qWait(400);  // the thread is at its BlockBeg by now, or the order shows nothing
        committed = true;
        QVERIFY(ses.BlockEnd(true, nullptr));
        QVERIFY(t->wait(30000));
        delete t;
        QCOMPARE(seen.load(), 1);
    }

    // The connection of a block ended from outside: its lock and its writes go
    // with it, and the other workstation's block gets in.
    void aBlockWhoseConnectionIsEndedHoldsNothing()
    {
        if (!testdb::onPostgres())
            QSKIP("an embedded database has no connection to end from outside");
        orv::OrvServer mine;
        QVERIFY(mine.open(location_));
        COrvCliSes ses(&mine, "dispatcher");
        orv::OrvServer other;  // waits the default bound while the ended backend goes
        QVERIFY(other.open(location_));
        COrvCliSes theirs(&other, "colleague");
        QVERIFY(ses.BlockBeg());
        QVERIFY(write(&ses, "LogbookWorkshifts", MDR_FLAG_UPDATE, "SO", {{"CloseWorkerKey", "W2"}}));
        {
            QSqlDatabase db = other.database();
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_locks "
                                          "WHERE locktype = 'advisory' AND objid = 7310223 AND granted")));
            QVERIFY(q.next());
        }
        QVERIFY(theirs.BlockBeg());
        QCOMPARE(serverValue(&theirs, "LogbookWorkshifts", "SO", "CloseWorkerKey").toString(), QString());
        QVERIFY(write(&theirs, "LogbookWorkshifts", MDR_FLAG_UPDATE, "SO", {{"CloseWorkerKey", "W3"}}));
        QVERIFY(theirs.BlockEnd(true, nullptr));
        QVERIFY(!ses.BlockEnd(true, nullptr));
        QCOMPARE(serverValue(&theirs, "LogbookWorkshifts", "SO", "CloseWorkerKey").toString(), QStringLiteral("W3"));
    }

    // A workstation starts, attaches and reads while another holds a block that
    // wrote the tables the schema indexes: a current schema takes no lock.
    void startBesideAnOpenBlock()
    {
        orv::OrvServer first;
        QVERIFY(first.open(location_));
        COrvCliSes ses(&first, "dispatcher");
        QVERIFY(ses.BlockBeg());
        QVERIFY(write(&ses, "LogbookWorkshifts", MDR_FLAG_UPDATE, "SO", {{"endTime", viewfixture::T0 + 50000}}));
        QVERIFY(write(&ses, "LogbookRecords", MDR_FLAG_UPDATE, "RD", {{"status", 0}}));
        QVERIFY(write(&ses, "LogbookComments", MDR_FLAG_INSERT, "CX", {{"RecordKey", "RD"}}));

        // Every row of the schema's catalog as it was: its version changes with any DDL or grant.
        auto catalog = [&first] {
            QSqlQuery q(first.database());
            if (!q.exec(QStringLiteral("SELECT string_agg(relname || ':' || xmin::text || ':' || "
                                       "coalesce(relacl::text, ''), ',' ORDER BY relname) FROM pg_class WHERE "
                                       "relnamespace = (SELECT oid FROM pg_namespace WHERE nspname = current_schema())"))
                || !q.next())
                return QString();
            return q.value(0).toString();
        };
        const QString before = testdb::onPostgres() ? catalog() : QString();

        Workstation starting;
        starting.server.setBusyTimeout(300);
        QVERIFY2(starting.start(location_, "colleague"), qPrintable(starting.server.lastError()));
        QVERIFY(starting.home()->isEditableWorkshift());
        if (testdb::onPostgres()) {
            QVERIFY(!before.isEmpty());
            QCOMPARE(catalog(), before);
        }
        QCOMPARE(serverValue(starting.ses.get(), "LogbookRecords", "RD", "status").toInt(), 1);
        QVERIFY(ses.BlockEnd(true, nullptr));
        QCOMPARE(serverValue(starting.ses.get(), "LogbookRecords", "RD", "status").toInt(), 0);
    }

    // A statement that does not prepare names its own reason, not a later one.
    void unpreparedStatementGivesItsOwnError()
    {
        orv::OrvServer server;
        QVERIFY(server.open(location_));
        COrvCliSes ses(&server, "dispatcher");
        DialogTools::ArrayPtr comments = emptyOf(&ses, "LogbookComments");
        QVERIFY(comments);
        {
            QSqlDatabase db = server.database();
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("DROP TABLE LogbookComments")));
        }
        MDRData* row = DialogTools::newChangeRow(comments.get(), MDR_FLAG_INSERT);
        DialogTools::writeText(row, "KeyLink", "CY");
        DialogTools::writeText(row, "RecordKey", "RD");
        DialogTools::postRow(comments.get(), row);
        // SQLite prepares against the schema it read before and finds out when it runs.
        const QString step = testdb::onPostgres() ? QStringLiteral("cannot prepare the change of CY")
                                                  : QStringLiteral("insert of CY failed");
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("SqlUpdate refused: LogbookComments: " + step +
                                                    ": .*(no such table|does not exist)",
                                                QRegularExpression::CaseInsensitiveOption));
        QVERIFY(!ses.SqlUpdate(QStringLiteral("LogbookComments"), comments.get(), true, nullptr));
    }

    // ---------------------------------------------------------------- the shift blocks

    // Both close the open shift; the second has not had the first's message yet.
    void twoClosingsOfOneShift()
    {
        Workstation a, b;
        QVERIFY(a.start(location_, "dispatcher"));
        QVERIFY(b.start(location_, "colleague"));
        deliver();
        const int records = serverCount(a.ses.get(), "LogbookRecords WHERE ShiftKey = 'SO'");
        a.openClosing(QDialogButtonBox::NoRole);
        b.openClosing(QDialogButtonBox::NoRole);

        a.clickClose();
        QVERIFY(!a.closing()->isVisible());
        b.server.clearRequests();
        b.server.setRecording(true);
        b.clickClose();
        b.server.setRecording(false);
        QVERIFY(b.box()->isVisible());
        QCOMPARE(b.box()->title(), QStringLiteral("Ошибка закрытия смены"));
        QCOMPARE(b.box()->text(), QStringLiteral("Смена не найдена или уже закрыта!"));
        QCOMPARE(b.writes(), QStringList());
        storyfixture::shot(b.box(), QStringLiteral("blocks-closing-refused"));

        QCOMPARE(serverCount(a.ses.get(), "LogbookRecords WHERE ShiftKey = 'SO'"), records + 1);
        QCOMPARE(serverValue(a.ses.get(), "LogbookWorkshifts", "SO", "CloseWorkerKey").toString(), QStringLiteral("W2"));
        if (testdb::onPostgres()) {
            // The message arrives after all and closes the colleague's dialog.
            deliver();
            QVERIFY(!b.closing()->isVisible());
            QVERIFY(b.home()->isCloseWorkshift());
        }
    }

    // A draft deleted or approved elsewhere is left as it is by the closing's approval.
    void closingApprovesOnlyWhatIsStillADraft()
    {
        Workstation a, b;
        QVERIFY(a.start(location_, "dispatcher"));
        QVERIFY(b.start(location_, "colleague"));
        deliver();
        a.openClosing(QDialogButtonBox::YesRole);
        QVERIFY(write(b.ses.get(), "LogbookRecords", MDR_FLAG_UPDATE, "RD", {{"status", 2}}));
        a.server.clearRequests();
        a.server.setRecording(true);
        a.clickClose();
        a.server.setRecording(false);
        QVERIFY(!a.closing()->isVisible());
        QCOMPARE(serverValue(a.ses.get(), "LogbookRecords", "RD", "status").toInt(), 2);
        QCOMPARE(serverValue(a.ses.get(), "LogbookRecords", "RM", "status").toInt(), 0);
        QCOMPARE(serverValue(a.ses.get(), "LogbookWorkshifts", "SO", "CloseWorkerKey").toString(), QStringLiteral("W2"));
        for (const auto& r : a.server.requests())
            if (r.kind == "SqlUpdate" && r.table == "LogbookRecords")
                for (const auto& row : r.rows)
                    QVERIFY2(row.keyLink != "RD", "a record that is no draft was sent");
    }

    // "Утвердить все записи" after a draft was deleted elsewhere: that one stays deleted.
    void approvingDraftsDeletedElsewhere()
    {
        Workstation a, b;
        QVERIFY(a.start(location_, "dispatcher"));
        QVERIFY(b.start(location_, "colleague"));
        deliver();
        QVERIFY(a.home()->isExistDrafts());
        QVERIFY(write(b.ses.get(), "LogbookRecords", MDR_FLAG_UPDATE, "RD", {{"status", 2}}));
        a.server.clearRequests();
        a.server.setRecording(true);
        a.home()->approveAllRecordsRequest();
        a.server.setRecording(false);
        QVERIFY(!a.box()->isVisible());
        QCOMPARE(serverValue(a.ses.get(), "LogbookRecords", "RD", "status").toInt(), 2);
        QCOMPARE(serverValue(a.ses.get(), "LogbookRecords", "RM", "status").toInt(), 0);
        QStringList sent;
        for (const auto& r : a.server.requests())
            if (r.kind == "SqlUpdate")
                for (const auto& row : r.rows)
                    sent << row.keyLink;
        QCOMPARE(sent, QStringList{"RM"});
    }

    // Dispatchers added to a shift another workstation closed meanwhile: refused, nothing sent.
    void addingToAShiftClosedElsewhere()
    {
        Workstation a, b;
        QVERIFY(a.start(location_, "dispatcher"));
        QVERIFY(b.start(location_, "colleague"));
        deliver();
        a.home()->appendWorkerRequest();
        AppendWorkerDialog* d = a.home()->appendWorkerDialog();
        QVERIFY(d->isVisible());
        QTest::mouseClick(child<QToolButton>(d, "addButton"), Qt::LeftButton);
        QVERIFY(a.home()->orgStructDialog()->widget()->pickKey("W6"));
        auto* apply = child<QPushButton>(d, "applyButton");
        QVERIFY(apply->isEnabled());

        b.openClosing(QDialogButtonBox::NoRole);
        b.clickClose();
        QVERIFY(!b.closing()->isVisible());

        const int members = serverCount(a.ses.get(), "LogbookWorkersWorkshift WHERE WorkshiftKey = 'SO'");
        const int records = serverCount(a.ses.get(), "LogbookRecords WHERE ShiftKey = 'SO'");
        a.server.clearRequests();
        a.server.setRecording(true);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^void AppendWorkerDialog::apply\\(\\) the shift is closed "
                                                              "or gone on the server"));
        QTest::mouseClick(apply, Qt::LeftButton);
        a.server.setRecording(false);
        QCOMPARE(a.writes(), QStringList());
        QVERIFY(a.box()->isVisible());
        QCOMPARE(a.box()->title(), QStringLiteral("Ошибка добавления диспетчера"));
        storyfixture::shot(a.box(), QStringLiteral("blocks-adding-refused"));
        QCOMPARE(a.box()->text(), QStringLiteral("Смена не найдена или уже закрыта!"));
        QCOMPARE(serverCount(a.ses.get(), "LogbookWorkersWorkshift WHERE WorkshiftKey = 'SO'"), members);
        QCOMPARE(serverCount(a.ses.get(), "LogbookRecords WHERE ShiftKey = 'SO'"), records);
        QCOMPARE(serverValue(a.ses.get(), "LogbookWorkshifts", "SO", "CloseWorkerKey").toString(), QStringLiteral("W3"));
    }
};

QTEST_MAIN(TestBlocks)
#include "test_blocks.moc"
