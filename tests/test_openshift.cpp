// Opening a shift: the opening dialog's interval, composition, autofill and
// enabling rules, the rows it writes in one block, its failures, and the
// dispatcher's road from the toolbar on the demo data.
#include <HostLog.h>
#include <OrgStruct.h>
#include <OrvCliApp.h>
#include <OrvCliSes.h>
#include <OrvServer.h>
#include <PopMessageBox.h>
#include <TemplateFiller.h>
#include <TemplatesWidget.h>

#include <dialogs/OpenWorkshiftDialog.h>
#include <logbook/COrvLogBook.h>
#include <logbook/LogBookWidget.h>

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QToolButton>
#include <QtTest>

#include <memory>

#include "db_fixture.h"
#include "view_fixture.h"

using viewfixture::row;

namespace {

// Times in the tables are seconds, so offsets read as hours: T0 + 12 * H is 20:00 on the same day.
// The expected texts and QDateTime values are local times, so they hold where local time is UTC+3.
constexpr double H = 3600;
constexpr double T0 = 1777957200;  // 2026-05-05 08:00 Moscow
constexpr double kClock = T0 + H + 17;  // 09:00:17: seconds the editors must drop

QString param(const char* name, int idx)
{
    // Builds one parameter link of a template. The name fills every %1 at once: the key, the shown
    // name and the link's text. The index tells the parameters of one template apart, so each call
    // within a template passes a different one.
    return QStringLiteral("<a href=\"orv-param:name=%1&idx=%2&locname=%1\">%1</a>").arg(QLatin1String(name)).arg(idx);
}

// DEP1 has day and night definitions and a closed shift ending today at 08:00;
// DEP2 has neither definitions nor shifts.
QByteArray fixture()
{
    QJsonObject t;
    t["OrgTypes"] = QJsonArray{row({{"KeyLink", "OT1"}, {"name_", "Сетевая компания"}})};
    t["Organizations"] = QJsonArray{row({{"KeyLink", "ORG1"}, {"name_", "Энергосеть"}, {"OrgTypeKey", "OT1"}})};
    t["Departments"] = QJsonArray{
        row({{"KeyLink", "DEP1"}, {"name_", "Диспетчерская служба"}, {"OrganizationKey", "ORG1"}}),
        row({{"KeyLink", "DEP2"}, {"name_", "Служба без смен"}, {"OrganizationKey", "ORG1"}}),
    };
    // Three logins for three situations: "me" has worker W1 and a department with shifts, "seven"
    // is W2 with an unusual safety group in the same department, and "fresh" is W4 in a department
    // with no shifts.
    t["OrvUsers"] = QJsonArray{
        row({{"KeyLink", "U1"}, {"login", "me"}, {"DepartmentKey", "DEP1"}, {"OrganizationKey", "ORG1"}}),
        row({{"KeyLink", "U2"}, {"login", "fresh"}, {"DepartmentKey", "DEP2"}, {"OrganizationKey", "ORG1"}}),
        row({{"KeyLink", "U3"}, {"login", "seven"}, {"DepartmentKey", "DEP1"}, {"OrganizationKey", "ORG1"}}),
    };
    auto worker = [](const char* key, const char* user, const char* dep, const char* last, const char* first,
                     const char* patronymic, int group) {
        // A null user becomes a JSON null, which gives a worker without a login, such as W5. The
        // patronymic is tested by its first character, so pass an empty string and not a null
        // pointer when there is none; the field is then left out.
        QJsonObject w = row({{"KeyLink", key}, {"UserKey", user ? QJsonValue(user) : QJsonValue()},
                             {"DepartmentKey", dep}, {"lastName", last}, {"firstName", first}, {"safetyGroup", group}});
        if (*patronymic)
            w.insert("patronymicName", patronymic);
        return w;
    };
    // The groups 4, 7 and 0 feed the three ways of showing a group that autofill() checks.
    t["Workers"] = QJsonArray{
        worker("W1", "U1", "DEP1", "Петров", "Иван", "Сергеевич", 4),
        worker("W2", "U3", "DEP1", "Сидоров", "Олег", "", 7),
        worker("W4", "U2", "DEP2", "Новиков", "Павел", "Олегович", 0),
        worker("W5", nullptr, "DEP2", "Зайцева", "Анна", "Юрьевна", 3),
        // A worker without any name part: not added to a shift.
        row({{"KeyLink", "W3"}, {"DepartmentKey", "DEP1"}}),
    };
    t["Roles"] = QJsonArray{row({{"KeyLink", "R1"}, {"DepartmentKey", "DEP1"}, {"name_", "Диспетчер"}}),
                            row({{"KeyLink", "R2"}, {"DepartmentKey", "DEP1"}, {"name_", "Старший диспетчер"}})};
    t["WorkerRoles"] = QJsonArray{row({{"KeyLink", "WR1"}, {"WorkerKey", "W1"}, {"RoleKey", "R1"}}),
                                  row({{"KeyLink", "WR2"}, {"WorkerKey", "W1"}, {"RoleKey", "R2"}}),
                                  row({{"KeyLink", "WR3"}, {"WorkerKey", "W2"}, {"RoleKey", "R1"}})};
    // The night definition is written first although its key sorts second, so that
    // shiftDefinitions() can tell sorting by key from the order of storage. The times are seconds
    // from midnight: 28800 is 08:00 and 72000 is 20:00.
    t["Shifts"] = QJsonArray{
        row({{"KeyLink", "SH2"}, {"DepartmentKey", "DEP1"}, {"name_", "Ночная"}, {"startTime", 72000}, {"endTime", 28800}}),
        row({{"KeyLink", "SH1"}, {"DepartmentKey", "DEP1"}, {"name_", "Дневная"}, {"startTime", 28800}, {"endTime", 72000}}),
    };
    // The leading comment marks the template as one for opening a shift. The text holds all six
    // parameters the dialog fills by itself, so one left unfilled is enough to keep the apply
    // button off.
    const QString all = QStringLiteral("<!--orv-props:open_wshift=1--><p>Смену на %1 принял %2 (%3, %4): %5; %6</p>")
                            .arg(param("interval", 0), param("employee_fio", 1), param("department", 2),
                                 param("organization", 3), param("shift_workers", 4), param("shift_workers_groups", 5));
    t["LogbookCatsTemplate"] = QJsonArray{
        row({{"KeyLink", "C1"}, {"DepartmentKey", "DEP1"}, {"nameLoc", "Смена"}}),
        row({{"KeyLink", "C2"}, {"DepartmentKey", "DEP2"}, {"nameLoc", "Смена"}}),
    };
    // T2 has no mark and must not be offered. T1 and T3 share a text but belong to categories of
    // different departments, so each department gets one usable template.
    t["LogbookTemplates"] = QJsonArray{
        row({{"KeyLink", "T1"}, {"CategoryKey", "C1"}, {"nameLoc", "Приём смены"}, {"html", all}}),
        row({{"KeyLink", "T2"}, {"CategoryKey", "C1"}, {"nameLoc", "Запись"}, {"html", "<p>не для смены</p>"}}),
        row({{"KeyLink", "T3"}, {"CategoryKey", "C2"}, {"nameLoc", "Приём"}, {"html", all}}),
    };
    // SC has a closing worker, so it does not count as open. Its end, T0, is the earliest start
    // allowed for the next shift of DEP1.
    t["LogbookWorkshifts"] = QJsonArray{
        row({{"KeyLink", "SC"}, {"DepartmentKey", "DEP1"}, {"OpenWorkerKey", "W1"}, {"CloseWorkerKey", "W1"},
             {"createdAt", T0 - 12 * H}, {"startTime", T0 - 12 * H}, {"endTime", T0}}),
    };
    return QJsonDocument(QJsonObject{{"tables", t}}).toJson();
}

// A started log-book window of one user, receiving its session's notifications.
struct Book {
    // Each of the three holds on to the one before it. Members are destroyed in reverse order, so
    // the window goes first, then the application, then the session.
    std::unique_ptr<COrvCliSes> ses;
    std::unique_ptr<COrvCliApp> app;
    std::unique_ptr<COrvLogBook> book;

    // Brings up a window as the program would, but on a fixed clock. The clock is set before the
    // window exists, so every time the window takes from the session is 09:00:17.
    Book(orv::OrvServer* server, const QString& login, const QString& codePage = "UTF-8")
    {
        ses = std::make_unique<COrvCliSes>(server, login, codePage);
        ses->SetClock(kClock);
        app = std::make_unique<COrvCliApp>(ses.get());
        book = std::make_unique<COrvLogBook>(app.get());
        // Notifications are connected once the start has succeeded. After a failed start the
        // window is dropped, so a test has to check that book is set before it calls home() or a
        // helper built on it.
        if (book->ModuleStart())
            QObject::connect(ses.get(), &COrvCliSes::message, book.get(), &COrvLogBook::MessageData);
        else
            book.reset();
    }
    LogBookWidget* home() const { return book->form()->homeLogbook; }
    OpenWorkshiftDialog* dialog() const { return home()->openWorkshiftDialog(); }
    // Finds widgets by their object names, which must match those in the dialog. findChild()
    // returns null for a name it does not know, and the helpers below use the result directly.
    template <typename T>
    T* child(const char* name) const
    {
        return dialog()->findChild<T*>(QLatin1String(name));
    }
    TemplateFiller* filler() const { return child<TemplateFiller>("templateFiller"); }
    QTableWidget* workers() const { return child<QTableWidget>("workersTable"); }
    bool canApply() const { return child<QPushButton>("applyButton")->isEnabled(); }
    // Tells a parameter that the template does not contain from one that is there but empty: the
    // first gives "(absent)", the second an empty string. Where a parameter occurs more than once,
    // the first occurrence counts.
    QString value(const char* parameter) const
    {
        const QList<int> found = filler()->findParameter(QLatin1String(parameter));
        return found.isEmpty() ? QStringLiteral("(absent)") : filler()->parameterValue(found.first());
    }
    void open()
    {
        // Triggers the window's own action and not the dialog directly, so the tests go through
        // the same path as the toolbar command.
        book->findChild<QAction*>(QStringLiteral("openWorkshiftAction"))->trigger();
    }
    // Picks a worker in the org-structure picker as the user does after "add".
    void addWorker(const char* key)
    {
        // The wait lets queued events run, so that the composition can be read as soon as this
        // returns. The checks here return from this helper alone when they fail: the test is
        // marked as failed but its next lines still run.
        QTest::mouseClick(child<QToolButton>("addWorkerButton"), Qt::LeftButton);
        QVERIFY(home()->orgStructDialog()->isVisible());
        QVERIFY(home()->orgStructDialog()->widget()->pickKey(QLatin1String(key)));
        QTest::qWait(0);
    }
    QStringList composition() const
    {
        // The worker's key is stored as user data in the first column. Comparing keys keeps these
        // tests independent of how names are displayed.
        QStringList keys;
        for (int r = 0; r < workers()->rowCount(); ++r)
            keys << workers()->item(r, 0)->data(Qt::UserRole).toString();
        return keys;
    }
};

void deliver()
{
    // The view learns of the server's changes when its events are handled. The second pass picks
    // up events that were posted while the first one ran.
    QTest::qWait(0);
    QCoreApplication::processEvents();
}

}  // namespace

// Unlike the windows, the server and its database are made anew by init() for every test and every
// data row. A test may therefore write freely and need not restore anything.
class TestOpenShift : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void intervalRule_data();
    void intervalRule();
    void shiftDefinitions();
    void composition();
    void pickerConnectionIsTheDialogs();
    void autofill_data();
    void autofill();
    void autofillNeedsTheUsersOwnItem();
    void enablingRule();
    void writesOneBlock();
    void writesInTheSessionsCodePage();
    void failureLeavesNothing_data();
    void failureLeavesNothing();
    void shiftOpenedMeanwhileLimitsTheStart();
    void uncheckedStartIsTold_data();
    void uncheckedStartIsTold();
    void closesWhenTheShiftOpensElsewhere();
    void templateReloadKeepsTheDialogWorking();
    void userStoryOnDemoData();

private:
    // An open shift of DEP1 written by another workstation.
    bool insertShift(const char* key, double end)
    {
        // Columns are addressed by position: 0 to 2 are the texts, 3 to 5 the times, so the
        // creation and start times get T0 and column 5 gets the given end. No closing worker is
        // written, which is what makes this shift an open one.
        std::unique_ptr<MDArray> a(MDACreate());
        for (const char* f : {"KeyLink", "DepartmentKey", "OpenWorkerKey"})
            MDAFldAdd(a.get(), f, 32, MDR_TEXT);
        for (const char* f : {"createdAt", "startTime", "endTime"})
            MDAFldAdd(a.get(), f, 0, MDR_TIME);
        MDRData* r = MDARecNew(a.get());
        const char* texts[] = {key, "DEP1", "W2"};
        for (int i = 0; i < 3; ++i)
            MDRSetText(MDRFldByNum(a.get(), i), r, texts[i]);
        for (int i = 3; i < 6; ++i)
            MDRSetDouble(MDRFldByNum(a.get(), i), r, i == 5 ? end : T0);
        for (int i = 0; i < 6; ++i)
            MDRSetUser(MDRFldByNum(a.get(), i), r, 1);
        MDRSetFlags(r, MDR_FLAG_INSERT);
        MDARecPost(a.get(), r);
        return probe_->SqlUpdate("LogbookWorkshifts", a.get(), true, nullptr);
    }
    int count(const char* table) const
    {
        // Returns -1 when the request fails, so a failure cannot pass for an empty table. The
        // count is itself a request to the server: call it before failNext() and not between
        // failNext() and the step that is meant to fail.
        std::unique_ptr<MDArray> a(probe_->SqlRequest(QStringLiteral("SELECT * FROM %1").arg(table)));
        return a ? MDARecCount(a.get()) : -1;
    }

    // The order matters on destruction: the probe session uses the server, and the server has its
    // database in the directory.
    QTemporaryDir dir_;
    std::unique_ptr<orv::OrvServer> server_;
    std::unique_ptr<COrvCliSes> probe_;
};

void TestOpenShift::init()
{
    Q_INIT_RESOURCE(icons);
    SetOrvHostLogSink([](const QString&) {});
    server_ = std::make_unique<orv::OrvServer>();
    QString where;
    // The name contains the test function and the data row, so each row works on a database of its
    // own. The text returned in "where" explains a failure in the check below.
    const QString location = testdb::fresh(
        dir_, QStringLiteral("open-%1-%2.sqlite").arg(QTest::currentTestFunction(), QTest::currentDataTag()), &where);
    QVERIFY2(!location.isEmpty(), qPrintable(where));
    QVERIFY2(server_->open(location), qPrintable(server_->lastError()));
    QString error;
    QVERIFY2(server_->loadDemo(fixture(), &error), qPrintable(error));
    // A second session of the same server, apart from the window under test. It plays the other
    // workstation and counts rows in the tables.
    probe_ = std::make_unique<COrvCliSes>(server_.get(), "me");
}

void TestOpenShift::cleanup()
{
    // The session goes before the server it points to.
    probe_.reset();
    server_.reset();
    SetKelClock(0);
}

void TestOpenShift::intervalRule_data()
{
    // Start and end come as plain seconds, as in the shift definitions, and the date must come
    // from the session's clock, which stands at 5 May 2026.
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("end");
    QTest::addColumn<QString>("interval");
    QTest::newRow("day") << 28800.0 << 72000.0 << "05.05.2026 08:00 - 05.05.2026 20:00";
    // The end, 08:00, is earlier in the day than the start, 20:00, so it is moved to the next day:
    // twelve hours, and not minus twelve.
    QTest::newRow("night ends the next day") << 72000.0 << 28800.0 << "05.05.2026 20:00 - 06.05.2026 08:00";
    // An end equal to the start also moves to the next day, which gives a full day instead of an
    // empty interval.
    QTest::newRow("equal ends: 24 hours") << 28800.0 << 28800.0 << "05.05.2026 08:00 - 06.05.2026 08:00";
    // Negative values carry times of the day; only those count.
    QTest::newRow("times of the day") << -4.0 * H << -11.0 * H << "05.05.2026 23:00 - 06.05.2026 16:00";
    // Compared as times of the day, not as numbers (Moscow, UTC+3: -1 h is 02:00, -5 h is 22:00).
    QTest::newRow("02:00 - 22:00 as times of the day") << -1.0 * H << -5.0 * H << "05.05.2026 02:00 - 05.05.2026 22:00";
    // Here -5 h is 19:00 UTC, or 22:00 local, and -1 h is 02:00 local. As numbers the end is the
    // larger one, yet as a time of the day it is earlier, so it falls on 6 May.
    QTest::newRow("22:00 - 02:00 as times of the day") << -5.0 * H << -1.0 * H << "05.05.2026 22:00 - 06.05.2026 02:00";
    // -5 h and -29 h are exactly a day apart, so both mean 22:00. Their dates are ignored and the
    // rule for equal ends applies.
    QTest::newRow("equal times of the day, other dates") << -5.0 * H << -29.0 * H << "05.05.2026 22:00 - 06.05.2026 22:00";
}

void TestOpenShift::intervalRule()
{
    QFETCH(double, start);
    QFETCH(double, end);
    QFETCH(QString, interval);
    Book b(server_.get(), "me");
    QVERIFY(b.book);
    QDateTime from, to;
    b.dialog()->toCurrentInterval(start, end, from, to);
    const QString format = QStringLiteral("dd.MM.yyyy hh:mm");
    QCOMPARE(from.toString(format) + " - " + to.toString(format), interval);
}

void TestOpenShift::shiftDefinitions()
{
    Book b(server_.get(), "me");
    QVERIFY(b.book);
    b.open();
    QVERIFY(b.dialog()->isVisible());
    QCOMPARE(b.dialog()->size(), QSize(1200, 600));
    auto* shifts = b.child<QTableWidget>("shiftsTable");
    // Ordered by the definitions' keys; the first one is chosen.
    QCOMPARE(shifts->rowCount(), 2);
    // The definition with the key SH1 comes first although the fixture stores SH2 before it.
    QCOMPARE(shifts->item(0, 0)->text(), QString("Дневная"));
    QCOMPARE(shifts->item(0, 1)->text(), QString("05.05 08:00 - 05.05 20:00"));
    QCOMPARE(shifts->item(1, 1)->text(), QString("05.05 20:00 - 06.05 08:00"));
    QCOMPARE(b.dialog()->chosenStart(), QDateTime(QDate(2026, 5, 5), QTime(8, 0)));
    shifts->setCurrentCell(1, 0);
    QCOMPARE(b.dialog()->chosenEnd(), QDateTime(QDate(2026, 5, 6), QTime(8, 0)));
    // Choosing a row sets the editors, and through them the template's interval parameter, which
    // has a wording of its own, different from the table's.
    QCOMPARE(b.value("interval"), QString("с 05.05.2026 20:00 по 06.05.2026 08:00"));

    // Unchecked, the interval parameter stays; checked again, it follows at once.
    auto* check = b.child<QCheckBox>("changeTemplateCheck");
    check->click();
    // Just the time of the end changes; its date stays 6 May from the night shift chosen above.
    // That is why the text after the second click reads 09:30 on the sixth.
    b.child<QTimeEdit>("endTimeEdit")->setTime(QTime(9, 30));
    QCOMPARE(b.value("interval"), QString("с 05.05.2026 20:00 по 06.05.2026 08:00"));
    check->click();
    QCOMPARE(b.value("interval"), QString("с 05.05.2026 20:00 по 06.05.2026 09:30"));

    // No definitions: now (without its seconds) to an hour later.
    Book fresh(server_.get(), "fresh");
    QVERIFY(fresh.book);
    fresh.open();
    QCOMPARE(fresh.child<QTableWidget>("shiftsTable")->rowCount(), 0);
    // The clock stands at 09:00:17. The seconds are dropped before the hour is added, so the end
    // is 10:00 exactly.
    QCOMPARE(fresh.dialog()->chosenStart(), QDateTime(QDate(2026, 5, 5), QTime(9, 0)));
    QCOMPARE(fresh.dialog()->chosenEnd(), QDateTime(QDate(2026, 5, 5), QTime(10, 0)));
}

void TestOpenShift::composition()
{
    Book b(server_.get(), "me");
    QVERIFY(b.book);
    b.open();
    auto* remove = b.child<QToolButton>("removeWorkerButton");
    auto* clear = b.child<QToolButton>("clearWorkersButton");
    // The user's own worker is in the list from the start. The row has no item flags, so the user
    // cannot select it, but setCurrentCell() can still make it current, as the steps below do.
    QCOMPARE(b.composition(), QStringList({"W1"}));
    QCOMPARE(b.workers()->item(0, 0)->text(), QString("Петров Иван Сергеевич"));
    QCOMPARE(b.workers()->item(0, 1)->text(), QString("Диспетчер/Старший диспетчер"));
    QCOMPARE(b.workers()->item(0, 0)->flags(), Qt::NoItemFlags);
    QVERIFY(!remove->isEnabled());
    QVERIFY(!clear->isEnabled());

    // The user, a nameless worker and one already listed add nothing.
    b.addWorker("W1");
    b.addWorker("W3");
    b.addWorker("W2");
    b.addWorker("W2");
    QCOMPARE(b.composition(), QStringList({"W1", "W2"}));
    // The current row is still the user's own, so there is nothing to remove; clearing is possible
    // because another worker is now listed.
    QCOMPARE(b.workers()->currentRow(), 0);
    QVERIFY(!remove->isEnabled());
    QVERIFY(clear->isEnabled());

    // The own row survives a remove; an added one goes.
    b.workers()->setCurrentCell(0, 0);
    // With row 0 current the button is disabled, and a click on a disabled button does nothing.
    QTest::mouseClick(remove, Qt::LeftButton);
    QCOMPARE(b.composition(), QStringList({"W1", "W2"}));
    b.workers()->setCurrentCell(1, 0);
    QVERIFY(remove->isEnabled());
    QTest::mouseClick(remove, Qt::LeftButton);
    QCOMPARE(b.composition(), QStringList({"W1"}));

    b.addWorker("W2");
    // Clearing takes out the added workers and keeps the user's own row, after which there is
    // nothing left to clear.
    QTest::mouseClick(clear, Qt::LeftButton);
    QCOMPARE(b.composition(), QStringList({"W1"}));
    QVERIFY(!clear->isEnabled());

    // Closing resets the composition for the next showing.
    b.addWorker("W2");
    b.dialog()->close();
    b.open();
    QCOMPARE(b.composition(), QStringList({"W1"}));
}

// The picker belongs to the view and is shared, so the dialog may listen to it just for as long as
// its own "add" is pending. If the connection outlived a cancel, a pick made for another purpose
// would put W2 into the shift.
void TestOpenShift::pickerConnectionIsTheDialogs()
{
    Book b(server_.get(), "me");
    QVERIFY(b.book);
    b.open();
    OrgStructDialog* picker = b.home()->orgStructDialog();
    QTest::mouseClick(b.child<QToolButton>("addWorkerButton"), Qt::LeftButton);
    QVERIFY(picker->isVisible());
    picker->close();  // cancelled
    deliver();
    // A pick the picker makes later, for someone else, is not this dialog's.
    picker->show();
    // Set by hand because the picker is shown here without the "add" button. The pick of a worker
    // has to succeed, or the check of the composition would prove nothing.
    picker->widget()->setSelectionType(OrgStruct::Worker);
    QVERIFY(picker->widget()->pickKey("W2"));
    deliver();
    QCOMPARE(b.composition(), QStringList({"W1"}));
}

void TestOpenShift::autofill_data()
{
    // The same worker appears in three forms. Group 4 is written as the Roman IV, 7 stays a plain
    // digit, and 0 adds no group at all. Without a patronymic, the short name has a single
    // initial.
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("fio");
    QTest::addColumn<QString>("shortName");
    QTest::addColumn<QString>("groups");
    QTest::newRow("group IV") << "me" << "Петров Иван Сергеевич" << "Петров И. С." << "Петров И. С. гр.IV";
    QTest::newRow("group 7, no patronymic") << "seven" << "Сидоров Олег" << "Сидоров О." << "Сидоров О. гр.7";
    QTest::newRow("no group") << "fresh" << "Новиков Павел Олегович" << "Новиков П. О." << "Новиков П. О.";
}

void TestOpenShift::autofill()
{
    QFETCH(QString, login);
    QFETCH(QString, fio);
    QFETCH(QString, shortName);
    QFETCH(QString, groups);
    Book b(server_.get(), login);
    QVERIFY(b.book);
    b.open();
    QCOMPARE(b.value("employee_fio"), fio);
    QCOMPARE(b.value("shift_workers"), shortName);
    QCOMPARE(b.value("shift_workers_groups"), groups);
    QCOMPARE(b.value("organization"), QString("Энергосеть"));
    const QList<int> dep = b.filler()->findParameter("department");
    // A filled parameter carries both the text shown and a key behind it. The key must be that of
    // the dialog's department, and below that of its worker, not merely a matching name.
    QCOMPARE(b.filler()->parameterData(dep.first()), b.dialog()->departmentKey());
    const QList<int> fioAt = b.filler()->findParameter("employee_fio");
    QCOMPARE(b.filler()->parameterData(fioAt.first()), b.dialog()->workerKey());
    // Only templates marked for opening a shift are offered.
    QVERIFY(!b.child<TemplatesWidget>("templatesWidget")->templateKeys().contains("T2"));
}

void TestOpenShift::autofillNeedsTheUsersOwnItem()
{
    Book b(server_.get(), "me");
    QVERIFY(b.book);
    // The shared picker shows another department while the dialog fills itself.
    OrgStructWidget* w = b.home()->orgStructDialog()->widget();
    // Points the shared picker at W5 in DEP2 before the dialog opens, so the user's own worker is
    // not its current item when the dialog fills the list of workers.
    w->setRootDepartment("DEP2");
    w->setSelectionType(OrgStruct::Worker);
    w->setCurrectItem(OrgStruct::Worker, "W5");
    // The expected message has to be announced before the step that causes it. Qt Test also fails
    // the test if the message does not come, so this line is a check as well.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("can not auto fill shift_workers: full name is empty!"));
    b.open();
    // Just the list of workers depends on the picker. The user's full name is still filled in, and
    // the one empty parameter is enough to keep the button off.
    QCOMPARE(b.value("shift_workers"), QString());
    QCOMPARE(b.value("employee_fio"), QString("Петров Иван Сергеевич"));
    QVERIFY(!b.canApply());
}

void TestOpenShift::enablingRule()
{
    Book b(server_.get(), "me");
    QVERIFY(b.book);
    b.open();
    auto* startTime = b.child<QTimeEdit>("startTimeEdit");
    // The newest shift ended at 08:00: a start then is allowed, a minute earlier not.
    QCOMPARE(b.dialog()->lastWorkshiftEnd(), QDateTime(QDate(2026, 5, 5), QTime(8, 0)));
    QVERIFY(b.canApply());
    // Tests the limit from both sides: 07:59 is before the last shift's end and 08:00 equals it.
    // The comparison must let equality pass here, while the end of the new shift has to be
    // strictly later than its start.
    startTime->setTime(QTime(7, 59));
    QVERIFY(!b.canApply());
    startTime->setTime(QTime(8, 0));
    QVERIFY(b.canApply());
    // An end not after the start.
    b.child<QTimeEdit>("endTimeEdit")->setTime(QTime(8, 0));
    QVERIFY(!b.canApply());
    b.child<QTimeEdit>("endTimeEdit")->setTime(QTime(20, 0));
    QVERIFY(b.canApply());
    // An unfilled parameter.
    b.filler()->setParameterValue(b.filler()->findParameter("organization").first(), QString(), QString());
    QVERIFY(!b.canApply());

    // Without any shift of the department nothing limits the start.
    Book fresh(server_.get(), "fresh");
    QVERIFY(fresh.book);
    fresh.open();
    // An invalid date means that the department has no shift so far, and the dialog then sets no
    // lower limit.
    QVERIFY(!fresh.dialog()->lastWorkshiftEnd().isValid());
    QVERIFY(fresh.canApply());
}

void TestOpenShift::writesOneBlock()
{
    Book b(server_.get(), "me");
    QVERIFY(b.book);
    b.open();
    b.addWorker("W2");
    // Recording starts after the dialog has opened and the worker was added, so the list holds the
    // requests of applying and what follows, not those made earlier.
    server_->setRecording(true);
    QTest::mouseClick(b.child<QPushButton>("applyButton"), Qt::LeftButton);
    QVERIFY(!b.dialog()->isVisible());
    QStringList kinds;
    QVector<orv::ObservedRequest> writes;
    for (const orv::ObservedRequest& r : server_->requests()) {
        if (r.kind == "SqlRequest")
            continue;
        // Updates are listed by their table and other requests by their kind, so one list shows
        // the order of the whole block. Plain reads are left out.
        kinds << (r.kind == "SqlUpdate" ? r.table : r.kind);
        if (r.kind == "SqlUpdate")
            writes << r;
    }
    // The end of the last shift is asked before the block begins. Inside it the shift comes first,
    // because the rows of workers and the record refer to its key. This check also ensures that
    // the three entries of writes used below exist.
    QCOMPARE(kinds, QStringList({"CalcExec", "BlockBeg", "LogbookWorkshifts", "LogbookWorkersWorkshift",
                                 "LogbookRecords", "BlockEnd"}));
    const orv::ObservedRow shift = writes[0].rows.value(0);
    QCOMPARE(shift.marked.size(), 7);
    const QString key = shift.values["KeyLink"].toString();
    QCOMPARE(key.size(), 32);
    QCOMPARE(shift.values["DepartmentKey"].toString(), QString("DEP1"));
    QCOMPARE(shift.values["OpenWorkerKey"].toString(), QString("W1"));
    QVERIFY(shift.values["CloseWorkerKey"].isNull());
    // The creation time keeps the clock's seconds, 09:00:17, while the start and end come from the
    // editors and fall on whole minutes.
    QCOMPARE(shift.values["createdAt"].toDouble(), kClock);
    QCOMPARE(shift.values["startTime"].toDouble(), T0);
    QCOMPARE(shift.values["endTime"].toDouble(), T0 + 12 * H);

    QCOMPARE(writes[1].rows.size(), 2);
    QStringList workers;
    for (const orv::ObservedRow& r : writes[1].rows) {
        // The workers' rows must carry the key generated for the shift in the same block, and each
        // is marked as present at the opening.
        QCOMPARE(r.values["WorkshiftKey"].toString(), key);
        QCOMPARE(r.values["opening"].toBool(), true);
        workers << r.values["WorkerKey"].toString();
    }
    QCOMPARE(workers, QStringList({"W1", "W2"}));

    const orv::ObservedRow rec = writes[2].rows.value(0);
    QCOMPARE(rec.marked.size(), 14);
    QVERIFY(!rec.marked.contains("OriginRecordKey"));
    QCOMPARE(rec.values["ShiftKey"].toString(), key);
    QCOMPARE(rec.values["WorkerKey"].toString(), QString("W1"));
    // Both times of the record are the moment of applying, 09:00:17, and not the start of the
    // shift at 08:00.
    QCOMPARE(rec.values["recordTime"].toDouble(), kClock);
    QCOMPARE(rec.values["eventTime"].toDouble(), kClock);
    QCOMPARE(rec.values["status"].toInt(), 0);
    QCOMPARE(rec.values["direction"].toInt(), 0);
    for (const char* f : {"VisaWorkerKey", "ReceiverWorkerKey", "SecondMarkWorkerKey", "firstMarkTime",
                          "secondMarkTime", "executionTime"})
        QVERIFY2(rec.values[f].isNull(), f);
    const QString html = rec.values["html"].toString();
    QVERIFY(html.startsWith("<!--orv-props:open_wshift=1-->"));
    QVERIFY(html.contains("Петров И. С. гр.IV"));
    QVERIFY(html.contains("с 05.05.2026 08:00 по 05.05.2026 20:00"));

    // The notifications make the new shift the view's, with its record.
    deliver();
    // The view takes up the shift through the server's notification and not from the dialog, so
    // events have to run before it is visible here.
    QCOMPARE(b.home()->workshiftKeyLink(), key);
    QVERIFY(b.home()->isOpenWorkshift());
    QVERIFY(b.home()->isWorkerInWorkshift());
    QCOMPARE(MDARecCount(b.home()->table("LogbookRecords")->array), 1);
}

// Names, the template and the written record pass through a single-byte code page.
void TestOpenShift::writesInTheSessionsCodePage()
{
    Book b(server_.get(), "me", "Windows-1251");
    QVERIFY(b.book);
    b.open();
    QCOMPARE(b.child<QTableWidget>("shiftsTable")->item(0, 0)->text(), QString("Дневная"));
    QCOMPARE(b.value("department"), QString("Диспетчерская служба"));
    QVERIFY(b.canApply());
    server_->setRecording(true);
    // A text the code page cannot hold is refused before anything is written; the dialog keeps it.
    const int organization = b.filler()->findParameter("organization").first();
    const QString name = b.filler()->parameterValue(organization);
    // The check mark does not exist in Windows-1251. Writing it would lose the character, so the
    // dialog must refuse the whole text and name the offending character in its message.
    QVERIFY(b.filler()->setParameterValue(organization, QStringLiteral("Энергосеть ✓"), QString()));
    QTest::mouseClick(b.child<QPushButton>("applyButton"), Qt::LeftButton);
    QVERIFY(b.dialog()->isVisible());
    QVERIFY2(b.home()->messageBox()->text().contains(QStringLiteral("Текст содержит символы, которые нельзя сохранить: ✓")),
             qPrintable(b.home()->messageBox()->text()));
    // Reads are allowed at this point. What must not appear is the start of a block or an update,
    // as either would mean that the text was checked too late.
    for (const orv::ObservedRequest& r : server_->requests())
        QVERIFY(r.kind != "SqlUpdate" && r.kind != "BlockBeg");
    // Putting the old name back must be enough to apply: the refusal left the dialog open with
    // everything else in place.
    QVERIFY(b.filler()->setParameterValue(organization, name, QString()));
    QTest::mouseClick(b.child<QPushButton>("applyButton"), Qt::LeftButton);
    QString html;
    for (const orv::ObservedRequest& r : server_->requests())
        if (r.kind == "SqlUpdate" && r.table == "LogbookRecords")
            html = r.rows.value(0).values.value("html").toString();
    // The angle brackets are part of the search, so each value must be the whole text of its
    // element. A garbled or cut name would not match.
    for (const char* text : {">Петров Иван Сергеевич<", ">Диспетчерская служба<", ">Энергосеть<", ">Петров И. С. гр.IV<"})
        QVERIFY2(html.contains(QString::fromUtf8(text)), qPrintable(html));
    deliver();
    QVERIFY(b.home()->isOpenWorkshift());
}

void TestOpenShift::failureLeavesNothing_data()
{
    // Counting from 0, applying sends the query for the last end, then the shift, the workers, the
    // record and the end of the block. So 3 lets three requests pass and refuses the record. The
    // start of the block is not counted in these numbers.
    QTest::addColumn<int>("after");  // requests that pass before the one refused
    QTest::addColumn<QString>("message");
    const QString internal = QStringLiteral("Произошла внутренняя ошибка при открытии смены!");
    // The first request of apply is the last shift's end.
    QTest::newRow("workshift") << 1 << internal;
    QTest::newRow("shift workers") << 2 << internal;
    QTest::newRow("opening record") << 3 << QStringLiteral("Не удалось создать запись об открытии смены!");
    QTest::newRow("block end") << 4 << internal;
}

void TestOpenShift::failureLeavesNothing()
{
    QFETCH(int, after);
    QFETCH(QString, message);
    Book b(server_.get(), "me");
    QVERIFY(b.book);
    b.open();
    b.addWorker("W2");
    // The counts are taken before the failure is armed, because they are requests too and would
    // use up the number that may pass.
    const int shifts = count("LogbookWorkshifts"), workers = count("LogbookWorkersWorkshift"),
              records = count("LogbookRecords");
    server_->failNext(1, after);
    QTest::mouseClick(b.child<QPushButton>("applyButton"), Qt::LeftButton);
    deliver();
    // Rows written before the refused request must be gone as well. In the "block end" case all
    // three updates went through, and still no table may have grown.
    QCOMPARE(count("LogbookWorkshifts"), shifts);
    QCOMPARE(count("LogbookWorkersWorkshift"), workers);
    QCOMPARE(count("LogbookRecords"), records);
    // The dialog closes even when opening fails, and the view's message box tells the user. This
    // differs from a text that cannot be saved, which keeps the dialog open.
    QVERIFY(!b.dialog()->isVisible());
    CPopMessageBox* box = b.home()->messageBox();
    QVERIFY(box->isVisible());
    QCOMPARE(box->title(), QString("Ошибка открытия смены"));
    QCOMPARE(box->text(), "<center>" + message + "</center>");
    QCOMPARE(b.home()->workshiftKeyLink(), QString());
}

void TestOpenShift::shiftOpenedMeanwhileLimitsTheStart()
{
    Book b(server_.get(), "me");
    QVERIFY(b.book);
    b.open();
    QVERIFY(b.canApply());
    // Another workstation opens a shift of the department that ends at noon.
    QVERIFY(insertShift("OTHER", T0 + 4 * H));
    // Events are not run between the insert and the click, so the dialog still believes that 08:00
    // is allowed. Applying has to ask the server again: the other shift ends at T0 + 4 h, which is
    // 12:00, and the start is refused.
    const int shifts = count("LogbookWorkshifts");
    QTest::mouseClick(b.child<QPushButton>("applyButton"), Qt::LeftButton);
    QCOMPARE(count("LogbookWorkshifts"), shifts);
    CPopMessageBox* box = b.home()->messageBox();
    QVERIFY(box->isVisible());
    QCOMPARE(box->title(), QString("Ошибка при открытии смены"));
    QVERIFY(box->text().contains("05.05.2026 12:00"));
}

void TestOpenShift::uncheckedStartIsTold_data()
{
    QTest::addColumn<bool>("atOpen");
    QTest::addColumn<bool>("atApply");
    // What counts is the check at applying. If that one succeeds, a query that failed at opening
    // is made good and no message is shown.
    QTest::newRow("refused at open and at apply") << true << true;
    QTest::newRow("refused at apply") << false << true;
    QTest::newRow("refused at open only: apply checks") << true << false;
}

// The last shift's end cannot be asked: the shift opens, and the dispatcher is
// told that its start went unchecked unless the check at apply was made.
void TestOpenShift::uncheckedStartIsTold()
{
    QFETCH(bool, atOpen);
    QFETCH(bool, atApply);
    Book b(server_.get(), "me");
    QVERIFY(b.book);
    // Clears and then records the requests, so the refused ones counted at the end belong to this
    // test's own steps.
    server_->clearRequests();
    server_->setRecording(true);
    const QRegularExpression logged("uploadLastWorkshift\\(\\) the end of the last workshift is unknown! "
                                    "Status\\( -1 \\) Error\\( injected failure \\)");
    if (atOpen) {
        // Armed directly before opening, so that the failure hits the first request the dialog
        // makes, the query for the last shift's end. The expected warning is announced at the same
        // time.
        server_->failNext(1);
        QTest::ignoreMessage(QtWarningMsg, logged);
    }
    b.open();
    QVERIFY(b.dialog()->isVisible());
    // A failed query leaves the limit unknown, and an unknown limit does not block the start.
    QVERIFY(b.canApply());
    // Counted before the next failure is armed, since the count would otherwise take the failure
    // meant for applying.
    const int shifts = count("LogbookWorkshifts");
    if (atApply) {
        server_->failNext(1);
        QTest::ignoreMessage(QtWarningMsg, logged);
    }
    QTest::mouseClick(b.child<QPushButton>("applyButton"), Qt::LeftButton);
    server_->setRecording(false);
    QCOMPARE(count("LogbookWorkshifts"), shifts + 1);
    QStringList refused;
    for (const auto& r : server_->requests())
        if (r.injectedFailure)
            refused << r.kind;
    // Each true flag arms exactly one failure. The next check shows that these hit the query for
    // the last end and not some other request, in which case the test would prove nothing.
    QCOMPARE(refused.size(), int(atOpen) + int(atApply));
    QCOMPARE(refused.count(QStringLiteral("CalcExec")), refused.size());
    CPopMessageBox* box = b.home()->messageBox();
    QCOMPARE(box->isVisible(), atApply);
    if (atApply) {
        QCOMPARE(box->title(), QString("Открытие смены"));
        QCOMPARE(box->text(), QString("<center>Не удалось проверить начало смены по окончанию последней смены "
                                      "подразделения.</center>"));
        QCOMPARE(box->iconType(), int(CPopMessageBox::ErrorIcon));
    }
}

void TestOpenShift::closesWhenTheShiftOpensElsewhere()
{
    Book b(server_.get(), "me");
    QVERIFY(b.book);
    b.open();
    // Written through the other session while the dialog is open. Once the events have run, the
    // view follows the new shift and the dialog has to close, as the department now has an open
    // shift.
    QVERIFY(insertShift("OTHER", T0 + 12 * H));
    deliver();
    QCOMPARE(b.home()->workshiftKeyLink(), QString("OTHER"));
    QVERIFY(!b.dialog()->isVisible());
}

void TestOpenShift::templateReloadKeepsTheDialogWorking()
{
    Book b(server_.get(), "me");
    QVERIFY(b.book);
    b.open();
    // The view replaces its template arrays on a template change; the dialog
    // keeps keys, so it still finds its template and fills it.
    std::unique_ptr<MDArray> a(MDACreate());
    // The columns are filled by position below, so the order in which they are added here matters:
    // key, category, name, text.
    for (const char* f : {"KeyLink", "CategoryKey"})
        MDAFldAdd(a.get(), f, 32, MDR_TEXT);
    MDAFldAdd(a.get(), "nameLoc", 100, MDR_TEXT);
    MDAFldAdd(a.get(), "html", 0, MDR_MEMO);
    MDRData* r = MDARecNew(a.get());
    MDRSetText(MDRFldByNum(a.get(), 0), r, "T9");
    MDRSetText(MDRFldByNum(a.get(), 1), r, "C1");
    MDRSetText(MDRFldByNum(a.get(), 2), r, QString("Другой приём").toUtf8());
    MDRSetText(MDRFldByNum(a.get(), 3), r, "<!--orv-props:open_wshift=1-->просто");
    for (int i = 0; i < 4; ++i)
        MDRSetUser(MDRFldByNum(a.get(), i), r, 1);
    MDRSetFlags(r, MDR_FLAG_INSERT);
    MDARecPost(a.get(), r);
    QVERIFY(probe_->SqlUpdate("LogbookTemplates", a.get(), true, nullptr));
    deliver();
    auto* chooser = b.child<TemplatesWidget>("templatesWidget");
    QVERIFY(chooser->templateKeys().contains("T9"));
    // The added template appears in the list, but the choice stays on T1, since a reload must not
    // change what the user has selected.
    QCOMPARE(chooser->currentTemplateKey(), QString("T1"));
    QVERIFY(b.canApply());

    // A full reload replaces every array of the view; the rows found by key are the new ones.
    b.home()->uploadRecordsIn(QDateTime(QDate(2026, 5, 4), QTime()), QDateTime(QDate(2026, 5, 6), QTime()));
    // Replaces the view's arrays a second time. A row pointer kept by the dialog from before would
    // now point into an array that is gone.
    b.home()->uploadRealTimeWorkshift();
    MDRData* row = chooser->currentTemplate();
    QVERIFY(row);
    // Compares the array that owns the row with the view's present one. A row from an earlier
    // array could still look right by its key, so the owner is what is tested.
    QCOMPARE(MDARecArr(row), b.home()->table("LogbookTemplates")->array);
    chooser->reloadTemplates();
    QCOMPARE(chooser->currentTemplateKey(), QString("T1"));
    QVERIFY(b.canApply());
}

// As dispatcher2 on the demo data: the department has no shift; the toolbar's
// command opens the dialog, two colleagues join, and the view follows the new
// shift through the server's notifications.
void TestOpenShift::userStoryOnDemoData()
{
    QFile demo(QStringLiteral(ORV_DEMO_JSON));
    QVERIFY(demo.open(QIODevice::ReadOnly));
    // Uses a server of its own, as the one from init() already holds the small fixture. It is
    // declared before the session, the application and the window, so it is destroyed after them.
    orv::OrvServer server;
    QString where;
    const QString location = testdb::fresh(dir_, QStringLiteral("story.sqlite"), &where);
    QVERIFY2(!location.isEmpty(), qPrintable(where));
    QVERIFY(server.open(location));
    QString error;
    QVERIFY2(server.loadDemo(demo.readAll(), &error), qPrintable(error));

    // No fixed clock is set here, unlike in Book, so the dates depend on the day of the run. The
    // checks below therefore compare names, counts and keys but no times.
    auto ses = std::make_unique<COrvCliSes>(&server, "dispatcher2");
    auto app = std::make_unique<COrvCliApp>(ses.get());
    auto book = std::make_unique<COrvLogBook>(app.get());
    QVERIFY(book->ModuleStart());
    QObject::connect(ses.get(), &COrvCliSes::message, book.get(), &COrvLogBook::MessageData);
    book->resize(1300, 700);
    book->show();
    LogBookWidget* home = book->form()->homeLogbook;
    QVERIFY(!home->isOpenWorkshift());

    QAction* open = book->findChild<QAction*>("openWorkshiftAction");
    QVERIFY(open->isEnabled());
    open->trigger();
    OpenWorkshiftDialog* d = home->openWorkshiftDialog();
    QVERIFY(d->isVisible());
    auto* shifts = d->findChild<QTableWidget*>("shiftsTable");
    QCOMPARE(shifts->rowCount(), 2);
    shifts->setCurrentCell(0, 0);  // the day shift
    // The button is clicked again for each colleague, because one showing of the picker yields one
    // pick. The wait then lets the picked worker reach the list, which ends at three with the
    // user's own row.
    for (const char* colleague : {"E1000000000000000000000000000006", "E100000000000000000000000000000A"}) {
        QTest::mouseClick(d->findChild<QToolButton*>("addWorkerButton"), Qt::LeftButton);
        QVERIFY(home->orgStructDialog()->widget()->pickKey(QLatin1String(colleague)));
        QTest::qWait(0);
    }
    auto* workers = d->findChild<QTableWidget*>("workersTable");
    QCOMPARE(workers->rowCount(), 3);
    auto* chooser = d->findChild<TemplatesWidget*>("templatesWidget");
    QCOMPARE(chooser->currentTemplateKey(), QString("CB000000000000000000000000000003"));
    auto* filler = d->findChild<TemplateFiller*>("templateFiller");
    QVERIFY(filler->isFilled());
    auto* apply = d->findChild<QPushButton*>("applyButton");
    QVERIFY(apply->isEnabled());

    // Pictures are saved when this variable names a directory. When it is not set, the test runs
    // without writing any image.
    const QByteArray shots = qgetenv("ORV_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        QVERIFY(d->grab().save(QDir(QString::fromLocal8Bit(shots)).filePath("open_workshift_dialog.png")));

    QTest::mouseClick(apply, Qt::LeftButton);
    QVERIFY(!d->isVisible());
    // Polls while events are handled, because the open shift reaches the view through a
    // notification after the click has returned. A plain check could come too early.
    QTRY_VERIFY(home->isOpenWorkshift());
    QVERIFY(home->isWorkerInWorkshift());
    QCOMPARE(MDARecCount(home->table("LogbookWorkersWorkshift")->array), 3);
    CModelTable* records = home->table("LogbookRecords");
    QCOMPARE(MDARecCount(records->array), 1);
    // The text is stored in the session's code page, which is the default here, and is decoded as
    // UTF-8. There is exactly one record, checked just above, so position 0 is the opening record.
    const QString html = QString::fromUtf8(MDRGetTextPtr(MDRFldByName(records->array, "html"), MDARec(records->array, 0, 0)));
    QVERIFY(html.contains("Васильев Андрей Игоревич"));
    QVERIFY(html.contains("Оперативно-диспетчерская группа РЭС"));
    // The toolbar follows: the shift is open, a new one cannot be opened.
    QVERIFY(!open->isEnabled());
    // The two actions swap together: once the shift is open, closing it is offered and opening
    // another is not.
    QVERIFY(book->findChild<QAction*>("closeWorkshiftAction")->isEnabled());
    if (!shots.isEmpty())
        QVERIFY(book->grab().save(QDir(QString::fromLocal8Bit(shots)).filePath("open_workshift_logbook.png")));
}

QTEST_MAIN(TestOpenShift)
#include "test_openshift.moc"
