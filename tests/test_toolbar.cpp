// The log-book window's toolbar and labels: which commands the current tab's
// state enables, the status badge and the interval, and following the current
// tab, on a real server.
#include <HostLog.h>
#include <OrvCliApp.h>
#include <OrvCliSes.h>
#include <OrvServer.h>
#include <OrvTableTool.h>

#include <logbook/COrvLogBook.h>
#include <logbook/LogBookTab.h>
#include <logbook/LogBookWidget.h>

#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <PopTemplate.h>

#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>
#include <QtTest>

#include <ctime>
#include <memory>

#include "view_fixture.h"

using viewfixture::row;
using viewfixture::record;

namespace {


// Seconds since 1970 in UTC. The other times are offsets from it: 43200 is a 12-hour shift, so SO
// ends at 23:00 the same day, and 86400 is a day, which gives the archive interval its limits of
// 25.12 and 27.12 at 11:00.
const double T0 = 1798272000;  // 2026-12-26 11:00 Moscow


// DEP1 has an open shift SO (opened by W1, W2 listed) and a closed one SC; DEP2
// only a closed shift; DEP3 an open shift of W5 in which W1 is listed too.
QByteArray fixture()
{
    // The result is one JSON object whose "tables" member maps each table name to an array of
    // rows. Rows refer to each other by KeyLink, so a changed key must be changed wherever it is
    // used.
    QJsonObject t;
    t["OrgTypes"] = QJsonArray{row({{"KeyLink", "OT1"}, {"name_", "Сетевая компания"}})};
    t["Organizations"] = QJsonArray{row({{"KeyLink", "ORG1"}, {"name_", "Энергосеть"}, {"OrgTypeKey", "OT1"}})};
    t["Departments"] = QJsonArray{
        row({{"KeyLink", "DEP1"}, {"name_", "Диспетчерская служба"}, {"OrganizationKey", "ORG1"}}),
        row({{"KeyLink", "DEP2"}, {"name_", "Служба подстанций"}, {"OrganizationKey", "ORG1"}}),
        row({{"KeyLink", "DEP3"}, {"name_", "ОДГ"}, {"OrganizationKey", "ORG1"}}),
    };
    // A login reaches its worker through Workers.UserKey. The user "noworker" has no such row, and
    // layout() relies on that to make the start fail.
    t["OrvUsers"] = QJsonArray{
        row({{"KeyLink", "U1"}, {"login", "opener"}, {"DepartmentKey", "DEP1"}, {"OrganizationKey", "ORG1"}}),
        row({{"KeyLink", "U2"}, {"login", "listed"}, {"DepartmentKey", "DEP1"}, {"OrganizationKey", "ORG1"}}),
        row({{"KeyLink", "U3"}, {"login", "outsider"}, {"DepartmentKey", "DEP1"}, {"OrganizationKey", "ORG1"}}),
        row({{"KeyLink", "U4"}, {"login", "noshift"}, {"DepartmentKey", "DEP2"}, {"OrganizationKey", "ORG1"}}),
        row({{"KeyLink", "U6"}, {"login", "noworker"}, {"DepartmentKey", "DEP3"}, {"OrganizationKey", "ORG1"}}),
    };
    // W5 has no UserKey: it is the worker who opened the shift in DEP3, and no login in the
    // fixture belongs to it.
    t["Workers"] = QJsonArray{
        row({{"KeyLink", "W1"}, {"UserKey", "U1"}, {"DepartmentKey", "DEP1"}, {"lastName", "Первый"}}),
        row({{"KeyLink", "W2"}, {"UserKey", "U2"}, {"DepartmentKey", "DEP1"}, {"lastName", "Второй"}}),
        row({{"KeyLink", "W3"}, {"UserKey", "U3"}, {"DepartmentKey", "DEP1"}, {"lastName", "Третий"}}),
        row({{"KeyLink", "W4"}, {"UserKey", "U4"}, {"DepartmentKey", "DEP2"}, {"lastName", "Четвёртый"}}),
        row({{"KeyLink", "W5"}, {"DepartmentKey", "DEP3"}, {"lastName", "Пятый"}}),
    };
    t["Roles"] = QJsonArray{row({{"KeyLink", "R1"}, {"DepartmentKey", "DEP1"}, {"name_", "Диспетчер"}})};
    t["WorkerRoles"] = QJsonArray{row({{"KeyLink", "WR1"}, {"WorkerKey", "W1"}, {"RoleKey", "R1"}})};
    // These times are seconds within a day, 28800 being 8 hours and 72000 being 20 hours, unlike
    // the absolute times in LogbookWorkshifts.
    t["Shifts"] = QJsonArray{row({{"KeyLink", "SH1"}, {"DepartmentKey", "DEP1"}, {"name_", "Дневная"},
                                  {"startTime", 28800}, {"endTime", 72000}})};
    t["LogbookCatsTemplate"] = QJsonArray{row({{"KeyLink", "C1"}, {"nameLoc", "Общие"}})};
    t["LogbookTemplates"] =
        QJsonArray{row({{"KeyLink", "T1"}, {"CategoryKey", "C1"}, {"nameLoc", "Запись"}, {"html", "x"}})};
    // The closed shifts SC and S2 name the worker who closed them, while S3 has no such field and
    // is open. SO and S3 cover the same hours, so both give the interval text in kOpenShift.
    t["LogbookWorkshifts"] = QJsonArray{
        row({{"KeyLink", "SO"}, {"DepartmentKey", "DEP1"}, {"OpenWorkerKey", "W1"}, {"CloseWorkerKey", ""},
             {"createdAt", T0}, {"startTime", T0}, {"endTime", T0 + 43200}}),
        row({{"KeyLink", "SC"}, {"DepartmentKey", "DEP1"}, {"OpenWorkerKey", "W2"}, {"CloseWorkerKey", "W3"},
             {"createdAt", T0 - 43200}, {"startTime", T0 - 43200}, {"endTime", T0}}),
        row({{"KeyLink", "S2"}, {"DepartmentKey", "DEP2"}, {"OpenWorkerKey", "W4"}, {"CloseWorkerKey", "W4"},
             {"createdAt", T0 - 43200}, {"startTime", T0 - 43200}, {"endTime", T0}}),
        row({{"KeyLink", "S3"}, {"DepartmentKey", "DEP3"}, {"OpenWorkerKey", "W5"}, {"createdAt", T0},
             {"startTime", T0}, {"endTime", T0 + 43200}}),
    };
    // W1 opened SO and needs no row here to edit it. W3 has neither opened SO nor a row for it,
    // which makes "outsider" read-only in the shift of his own department.
    t["LogbookWorkersWorkshift"] = QJsonArray{
        row({{"KeyLink", "WW2"}, {"WorkshiftKey", "SO"}, {"WorkerKey", "W2"}, {"opening", true}}),
        row({{"KeyLink", "WW3"}, {"WorkshiftKey", "S3"}, {"WorkerKey", "W1"}, {"opening", true}}),
    };
    // The time_exec property is what lets the execution time button light up, for example on RD.
    // RB lacks it.
    const QString timed = QStringLiteral("<!--orv-props:time_exec=1-->Отключение");
    // The fourth argument is the state of the record: 0 approved, 1 draft, 2 deleted. RD is the
    // one draft in SO and belongs to W1, so "listed" has no drafts of his own there. R3D gives W1
    // a draft in DEP3, which the department tab case needs.
    t["LogbookRecords"] = QJsonArray{
        record("RA", "SO", "W1", 0, T0 + 60, timed),
        record("RD", "SO", "W1", 1, T0 + 120, timed),
        record("RX", "SO", "W2", 2, T0 + 180, timed),
        record("RB", "SO", "W2", 0, T0 + 240, QStringLiteral("Без замечаний")),
        record("RC", "SC", "W2", 0, T0 - 600, QStringLiteral("Ночью без замечаний")),
        record("R3", "S3", "W5", 0, T0 + 60, QStringLiteral("Чужая служба")),
        record("R3D", "S3", "W1", 1, T0 + 90, timed),
    };
    t["LogbookComments"] = QJsonArray{};
    t["LogbookFiles"] = QJsonArray{};
    return QJsonDocument(QJsonObject{{"tables", t}}).toJson();
}

// A tab that is not a records view, standing in for the comments tab.
class OtherTab : public LogBookTab {
public:
    OtherTab() : LogBookTab(nullptr) {}
    // Marks the tab as initialised without loading anything, so whatever the toolbar shows for it
    // comes from the kind of tab and not from data.
    void init(COrvCliMod*, LocationInfo*) override { initialised_ = true; }
    int MessageData(TEventNciParse*) override { return 0; }
};

// A started log-book window of one user.
struct Book {
    // Each object is built on a raw pointer to the one above it. Members are destroyed in reverse
    // order, so the window goes first and the session last; keep this order.
    std::unique_ptr<COrvCliSes> ses;
    std::unique_ptr<COrvCliApp> app;
    std::unique_ptr<COrvLogBook> book;
    bool started = false;

    // The result of the start is stored instead of checked, because one test needs a start that
    // fails. The other tests verify started before they touch the window.
    Book(orv::OrvServer* server, const QString& login)
    {
        ses = std::make_unique<COrvCliSes>(server, login);
        app = std::make_unique<COrvCliApp>(ses.get());
        book = std::make_unique<COrvLogBook>(app.get());
        started = book->ModuleStart();
    }

    QTabWidget* tabs() const { return book->form()->logbooks; }
    LogBookWidget* home() const { return book->form()->homeLogbook; }
    // Null when the current tab is not a records view, as with OtherTab.
    LogBookWidget* current() const { return qobject_cast<LogBookWidget*>(tabs()->currentWidget()); }
    // The module's own controls: its pop-ups are its children too and reuse some names.
    template <class T>
    T* own(const char* name) const
    {
        // findChildren searches the whole tree below the window, so each match is followed up
        // through its parents and dropped when a CPopTemplate is among them. The first match
        // without one wins. If there is none the result is null, and most callers use it
        // unchecked.
        for (T* o : book->findChildren<T*>(QLatin1String(name))) {
            QObject* p = o;
            while (p && !qobject_cast<CPopTemplate*>(p))
                p = p->parent();
            if (!p)
                return o;
        }
        return nullptr;
    }
    QToolButton* button(const char* name) const { return own<QToolButton>(name); }
    QAction* action(const char* name) const { return own<QAction>(name); }

    // Relies on appendLogbook making the new tab the current one, and gives back that tab's view.
    // The organisation is fixed, as the fixture has just ORG1.
    LogBookWidget* openDepartment(const char* department)
    {
        book->appendLogbook(QStringLiteral("ORG1"), QLatin1String(department));
        return current();
    }

    // Looks through the loaded records for the key and selects the match through the table tool,
    // as the view's own selection would. False means that the key is not loaded or that the view
    // did not take the record as current.
    static bool select(LogBookWidget* view, const char* key)
    {
        CModelTable* t = view->table(QStringLiteral("LogbookRecords"));
        const MDRField* keyLink = MDRFldByName(t->array, "KeyLink");
        for (int i = 0; i < MDARecCount(t->array); ++i) {
            MDRData* r = MDARec(t->array, 0, i);
            if (QByteArray(MDRGetTextPtr(keyLink, r)) == key) {
                view->tableTool()->setCurrentRecord(r);
                return view->currentRecord() == r;
            }
        }
        return false;
    }

    // Enabled commands in toolbar order, '-' for a disabled one: shift (open,
    // close, add dispatcher, info, button), add, delete (button, current, mine,
    // all), approve (button, current, mine, all), visa (button, current, all),
    // execution time, then clock, report, comments, search.
    QString state() const
    {
        // The groups mirror the letters listed above. In most of them a capital is the tool button
        // and the small letters are its menu commands; in the first group the commands come before
        // their button W. The expected strings in the tests depend on this order.
        const std::initializer_list<std::pair<const char*, char>> groups[] = {
            {{"openWorkshiftAction", 'O'}, {"closeWorkshiftAction", 'C'}, {"appendWorkerAction", 'P'},
             {"infoWorkshiftAction", 'I'}, {"workshiftButton", 'W'}},
            {{"addButton", 'N'}},
            {{"deleteButton", 'D'}, {"deleteRecordAction", 'd'}, {"deleteMyDraftsAction", 'm'},
             {"deleteAllDraftsAction", 'a'}},
            {{"approveButton", 'A'}, {"approveRecordAction", 'r'}, {"approveMyRecordsAction", 'y'},
             {"approveAllRecordsAction", 'l'}},
            {{"signButton", 'S'}, {"signRecordAction", 's'}, {"signAllRecordsAction", 'z'}},
            {{"timeExecButton", 'T'}},
            {{"clockButton", 'K'}, {"reportButton", 'R'}, {"commentsButton", 'M'}, {"searchButton", 'F'}},
        };
        QStringList out;
        for (const auto& group : groups) {
            QString g;
            for (const auto& item : group) {
                // Looked up as a plain QObject because the names cover both actions and buttons. A
                // name that is not found also reads as '-', so a '-' alone does not prove that the
                // control exists; layout() checks the buttons by name.
                QObject* o = own<QObject>(item.first);
                const bool on = qobject_cast<QAction*>(o) ? static_cast<QAction*>(o)->isEnabled()
                                                          : qobject_cast<QWidget*>(o) && static_cast<QWidget*>(o)->isEnabled();
                g += on ? QChar(item.second) : QChar('-');
            }
            // Groups are joined by single spaces. For "opener" on his own draft RD this gives
            // "-CPIW N Ddma Aryl S-z T KRMF": all enabled but opening a shift and a visa on the
            // current record.
            out << g;
        }
        return out.join(' ');
    }
    QString status() const { return book->statusLabel()->text(); }
    QString interval() const { return book->intervalLabel()->text(); }
    // Gives the raw style sheet text, so it must equal the string from the free function badge()
    // character for character, spaces and order included.
    QString badge() const { return book->statusLabel()->styleSheet(); }
};

QString badge(const char* colour)
{
    return QStringLiteral("border: 2px solid %1; border-radius: 3px; border-style: inset;").arg(QLatin1String(colour));
}

const QString kEditable = QStringLiteral("Смена открыта, редактирование разрешено");
const QString kReadOnly = QStringLiteral("Смена открыта, редактирование запрещено");
// This text fits the open shifts of DEP1 and DEP3 alike. Where a test has to tell these two tabs
// apart, the status does it: kEditable at home, kReadOnly on the department tab.
const QString kOpenShift = QStringLiteral("Смена: 26.12.2026 11:00 - 26.12.2026 23:00");

}  // namespace

// One server with one load of the fixture serves the whole class, while each test opens its own
// Book. Qt Test runs the slots in the order they are declared, so what a test stores on the server
// is visible to those after it. defaultCommands triggers delete and approve on RD, therefore tests
// that need RD as a draft belong above it.
class TestToolbar : public QObject {
    Q_OBJECT
private:
    // Declared before the server so that it is destroyed after it: the database is closed before
    // its directory is removed.
    QTemporaryDir dir_;
    std::unique_ptr<orv::OrvServer> server_;

private slots:
    void initTestCase()
    {
        // Registers the compiled-in icons by hand, which is needed when they are linked from a
        // static library. layout() checks that the buttons have icons.
        Q_INIT_RESOURCE(icons);
        // The labels show local time.
        qputenv("TZ", "Europe/Moscow");
        // Makes the C library take up the zone just set. It has to happen before any time is
        // turned into text, or the expected 11:00 would depend on the machine.
        tzset();
        // Drops the host's log lines so that they do not mix with the test output.
        SetOrvHostLogSink([](const QString&) {});
        server_ = std::make_unique<orv::OrvServer>();
        QVERIFY(server_->open(dir_.filePath("toolbar.sqlite")));
        QString error;
        QVERIFY2(server_->loadDemo(fixture(), &error), qPrintable(error));
    }

    void layout()
    {
        Book b(server_.get(), "opener");
        QVERIFY(b.started);
        QToolBar* bar = b.book->toolBar();
        QVERIFY(bar);
        QCOMPARE(b.book->toolBarArea(bar), Qt::TopToolBarArea);
        QVERIFY(!bar->isMovable() && !bar->isFloatable());
        QStringList items;
        // Separators become "|", embedded widgets give their object name and plain actions their
        // text, so a plain action slipped into the bar would show up in the comparison as well.
        for (QAction* a : bar->actions()) {
            auto* w = qobject_cast<QWidgetAction*>(a);
            items << (a->isSeparator() ? QStringLiteral("|") : w ? bar->widgetForAction(a)->objectName() : a->text());
        }
        QCOMPARE(items, (QStringList{"clockButton", "intervalLabel", "|", "workshiftButton", "|", "addButton",
                                     "deleteButton", "|", "approveButton", "signButton", "timeExecButton", "|",
                                     "commentsButton", "reportButton", "|", "searchButton", "|", "statusLabel"}));

        // The expected look of each button. An empty menu list stands for a button that has no
        // menu.
        const struct {
            const char* button;
            QString toolTip;
            QString shortcut;
            QStringList menu;
        } buttons[] = {
            {"clockButton", "Перейти к текущей смене", "", {"Текущая смена", "Выбрать смену", "Выбрать интервал"}},
            {"workshiftButton", "Смена", "",
             {"Открыть смену", "Закрыть смену", "Добавить диспетчера в смену", "|", "Информация о смене"}},
            {"addButton", "Добавить новую запись (Ctrl + N)", "Ctrl+N", {}},
            {"deleteButton", "Удалить", "",
             {"Удалить текущую запись", "Удалить мои черновые записи", "Удалить все черновые записи"}},
            {"approveButton", "Утвердить", "", {"Утвердить текущую запись", "Утвердить мои записи", "Утвердить все записи"}},
            {"signButton", "Поставить визу на текущую запись", "",
             {"Поставить визу на текущую запись", "Поставить визу на все записи"}},
            {"timeExecButton", "Время выполнения...", "", {}},
            {"commentsButton", "Комментарии", "", {}},
            {"reportButton", "Отчет... (Ctrl + P)", "Ctrl+P", {}},
            {"searchButton", "Поиск (Ctrl + F)", "Ctrl+F", {}},
        };
        for (const auto& c : buttons) {
            QToolButton* button = b.button(c.button);
            QVERIFY2(button, c.button);
            QCOMPARE(button->toolTip(), c.toolTip);
            QCOMPARE(button->shortcut(), QKeySequence(c.shortcut));
            QVERIFY(!button->icon().isNull());
            // Stays empty when the button has no menu, so a single comparison covers buttons with
            // and without one.
            QStringList menu;
            if (button->menu())
                for (QAction* a : button->menu()->actions())
                    menu << (a->isSeparator() ? QStringLiteral("|") : a->text());
            QCOMPARE(menu, c.menu);
            // With MenuButtonPopup a click on the button itself runs the default command and just
            // the arrow opens the menu. The clicks in defaultCommands() need this mode.
            QCOMPARE(button->popupMode(), c.menu.isEmpty() ? QToolButton::DelayedPopup : QToolButton::MenuButtonPopup);
        }
        for (const char* withIcon : {"selectWorkshiftAction", "selectIntervalAction", "infoWorkshiftAction"})
            QVERIFY2(!b.action(withIcon)->icon().isNull(), withIcon);
        QVERIFY(b.action("currentWorkshiftAction")->icon().isNull());

        QLabel* status = b.book->statusLabel();
        QCOMPARE(status->alignment(), Qt::AlignCenter);
        QCOMPARE(status->margin(), 4);
        // Equal limits mean a fixed width, so the label does not resize as the status text
        // changes. The expected value is measured with the label's own font, which keeps the check
        // valid for other fonts.
        QCOMPARE(status->minimumWidth(), status->maximumWidth());
        QCOMPARE(status->width(),
                 QFontMetrics(status->font()).horizontalAdvance("Смена закрыта, редактирование запрещено") + 20);

        // A failed start builds no toolbar.
        Book failed(server_.get(), "noworker");
        // The login exists as user U6 but has no worker, so the module refuses to start.
        QVERIFY(!failed.started);
        QVERIFY(!failed.book->findChild<QToolBar*>());
    }

    void byState_data()
    {
        // Each row names a user, what the view shows and the record to select, then the expected
        // toolbar and labels. An empty record means that nothing is selected.
        QTest::addColumn<QString>("login");
        QTest::addColumn<int>("mode");  // 1, 2, 3 on the home tab; 0: a department tab is current
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("controls");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("interval");

        QTest::newRow("opener, own draft")
            << "opener" << 1 << "RD" << "-CPIW N Ddma Aryl S-z T KRMF" << kEditable << "#63D945" << kOpenShift;
        // RA is approved already, so approving it is off while deleting it stays on. The visa on
        // the current record is off here but on for "outsider" with the same record: the author
        // does not sign his own.
        QTest::newRow("opener, own approved")
            << "opener" << 1 << "RA" << "-CPIW N Ddma A-yl S-z T KRMF" << kEditable << "#63D945" << kOpenShift;
        // The user has no drafts, so "mine" is off for delete and approve, while "all" stays on
        // because of RD. That alone keeps both buttons enabled although the deleted record offers
        // nothing itself.
        QTest::newRow("listed, deleted record, drafts of another")
            << "listed" << 1 << "RX" << "-CPIW N D--a A--l S-z - KRMF" << kEditable << "#63D945" << kOpenShift;
        // Closing the shift stays possible for someone who does not work in it, but adding,
        // deleting and approving do not. The time button is off as well, although RA carries
        // time_exec.
        QTest::newRow("not working in the shift")
            << "outsider" << 1 << "RA" << "-C-IW - ---- ---- Ssz - KRMF" << kReadOnly << "#169CBA" << kOpenShift;
        QTest::newRow("no open shift")
            << "noshift" << 1 << "" << "O---W - ---- ---- --- - KRMF" << "Смена закрыта" << "#F7351B" << "";
        // An interval is not tied to a shift, so even the shift information is off. A selected
        // closed shift, in the next row, keeps that one command.
        QTest::newRow("interval")
            << "opener" << 2 << "RB" << "----- - ---- ---- Ssz - KRMF" << "Просмотр архива записей" << "#169CBA"
            << "Время: 25.12.2026 11:00 - 27.12.2026 11:00";
        QTest::newRow("selected closed shift")
            << "opener" << 3 << "RC" << "---IW - ---- ---- Ssz - KRMF" << "Просмотр записей смены" << "#169CBA"
            << "Смена: 25.12.2026 23:00 - 26.12.2026 11:00";
        // The user works in that shift too, yet nothing of it is editable from
        // here; the home tab's delete and approve commands keep their state.
        QTest::newRow("department tab")
            << "opener" << 0 << "R3" << "---IW - -dma -ryl Ssz - KRMF" << kReadOnly << "#169CBA" << kOpenShift;
    }

    void byState()
    {
        QFETCH(QString, login);
        QFETCH(int, mode);
        QFETCH(QString, record);
        QFETCH(QString, controls);
        QFETCH(QString, status);
        QFETCH(QString, colour);
        QFETCH(QString, interval);
        Book b(server_.get(), login);
        QVERIFY(b.started);
        LogBookWidget* view = b.home();
        // Loads one day on each side of T0, which the label shows as 25.12.2026 11:00 - 27.12.2026
        // 11:00.
        if (mode == 2)
            view->uploadRecordsIn(KelTime_to_DateTime(T0 - 86400, -1), KelTime_to_DateTime(T0 + 86400, -1));
        if (mode == 3)
            view->uploadRecordsIn(QStringLiteral("SC"));
        // RD is selected at home first, which switches on the home tab's delete and approve
        // commands. The expected "-dma -ryl" shows these kept, with just the two buttons switched
        // off.
        if (mode == 0) {
            QVERIFY(Book::select(view, "RD"));
            view = b.openDepartment("DEP3");
            QVERIFY(view && view != b.home());
            // The view itself reports an editable shift and own drafts, through R3D. The disabled
            // commands therefore come from the toolbar's rule for department tabs and not from
            // missing rights.
            QVERIFY(view->isEditableWorkshift() && view->isExistMyDrafts());
        }
        // Selecting a record refreshes the controls.
        if (!record.isEmpty())
            QVERIFY(Book::select(view, record.toLatin1().constData()));
        QCOMPARE(b.state(), controls);
        QCOMPARE(b.status(), status);
        QCOMPARE(b.badge(), badge(colour.toLatin1().constData()));
        QCOMPARE(b.interval(), interval);
    }

    void followsTheCurrentTab()
    {
        Book b(server_.get(), "opener");
        QVERIFY(b.started);
        LogBookWidget* home = b.home();
        QVERIFY(Book::select(home, "RD"));
        LogBookWidget* other = b.openDepartment("DEP3");
        // Taken as the baseline: whatever the home view does next must leave exactly this state.
        const QString onOther = b.state();

        // Changes of the home view in the background leave the toolbar alone.
        home->uploadRecordsIn(QStringLiteral("SC"));
        QVERIFY(Book::select(home, "RC"));
        // The signals are sent by hand, so the test covers them even if loading and selecting
        // above did not send them.
        emit home->recordUpdated();
        emit home->recordAdded();
        QCOMPARE(b.status(), kReadOnly);
        QCOMPARE(b.interval(), kOpenShift);
        QCOMPARE(b.state(), onOther);

        // Back on the home tab the toolbar shows what happened there.
        b.tabs()->setCurrentWidget(home);
        // Nothing is loaded between the switch and the check, so the toolbar must read the home
        // view's present state when its tab becomes current.
        QCOMPARE(b.status(), QStringLiteral("Просмотр записей смены"));
        QCOMPARE(b.interval(), QStringLiteral("Смена: 25.12.2026 23:00 - 26.12.2026 11:00"));
        QCOMPARE(b.state(), QStringLiteral("---IW - ---- ---- Ssz - KRMF"));

        // After several switches only the current view drives the toolbar.
        for (int i = 0; i < 3; ++i) {
            // Repeated switching would pile up connections if those of the tab being left were not
            // dropped.
            b.tabs()->setCurrentWidget(other);
            b.tabs()->setCurrentWidget(home);
        }
        b.tabs()->setCurrentWidget(other);
        home->uploadRealTimeWorkshift();
        // Had the home view still been connected, its return to the open shift would have put
        // kEditable here.
        QCOMPARE(b.status(), kReadOnly);
        other->uploadRecordsIn(KelTime_to_DateTime(T0 - 86400, -1), KelTime_to_DateTime(T0 + 86400, -1));
        QCOMPARE(b.status(), QStringLiteral("Просмотр архива записей"));
        QCOMPARE(b.interval(), QStringLiteral("Время: 25.12.2026 11:00 - 27.12.2026 11:00"));

        // The clock brings the current tab back to its open shift, not the home tab.
        home->uploadRecordsIn(QStringLiteral("SC"));
        // Home was moved to shift SC beforehand so that the two outcomes differ: a clock acting on
        // the wrong tab would turn home to mode 1 and leave the other in its interval.
        QTest::mouseClick(b.button("clockButton"), Qt::LeftButton);
        QCOMPARE(other->mode(), 1);
        QCOMPARE(home->mode(), 3);
        QCOMPARE(b.status(), kReadOnly);
        other->uploadRecordsIn(KelTime_to_DateTime(T0 - 86400, -1), KelTime_to_DateTime(T0 + 86400, -1));
        // The menu command must act on the current tab just as the button does, so the other view
        // is first taken out of mode 1 again.
        b.action("currentWorkshiftAction")->trigger();
        QCOMPARE(other->mode(), 1);
        QCOMPARE(home->mode(), 3);

        // Closing the current department tab hands the toolbar back to home.
        b.book->closeLogbook(b.tabs()->indexOf(other));
        // The other view is not used after its tab is closed. Home still shows SC, and the next
        // click on the clock has to act on home.
        QCOMPARE(b.current(), home);
        QCOMPARE(b.status(), QStringLiteral("Просмотр записей смены"));
        QTest::mouseClick(b.button("clockButton"), Qt::LeftButton);
        QCOMPARE(home->mode(), 1);
        QCOMPARE(b.status(), kEditable);
        QCOMPARE(b.interval(), kOpenShift);
    }

    void otherTabDisablesTheToolbar()
    {
        Book b(server_.get(), "opener");
        QVERIFY(b.started);
        QVERIFY(Book::select(b.home(), "RD"));
        // Makes sure the button starts enabled, so that its '-' further down is a real change.
        QVERIFY(b.button("timeExecButton")->isEnabled());
        auto* other = new OtherTab;
        // addTab hands the widget over to the tab widget, which becomes its parent, and returns
        // the index that is then made current.
        b.tabs()->setCurrentIndex(b.tabs()->addTab(other, QStringLiteral("Комментарии")));
        // Compared with RD at home, the buttons for shift, add, delete, approve, visa, time, clock
        // and report are off. The menu commands keep the state they had, as in "-CPI-", and
        // comments and search stay usable.
        const QString disabled = QStringLiteral("-CPI- - -dma -ryl --z - --MF");
        QCOMPARE(b.state(), disabled);
        QCOMPARE(b.status(), QStringLiteral("Просмотр комментариев"));
        QCOMPARE(b.badge(), badge("#169CBA"));
        QCOMPARE(b.interval(), QString());

        // The home tab changing behind it changes nothing.
        b.home()->uploadRecordsIn(QStringLiteral("SC"));
        emit b.home()->recordUpdated();
        QCOMPARE(b.state(), disabled);
        QCOMPARE(b.status(), QStringLiteral("Просмотр комментариев"));
        QCOMPARE(b.interval(), QString());

        // Index 0 is the home tab. It was switched to SC while hidden, and that is what the
        // toolbar has to show now.
        b.tabs()->setCurrentIndex(0);
        QCOMPARE(b.state(), QStringLiteral("---IW - ---- ---- Ssz - KRMF"));
    }

    void defaultCommands()
    {
        // The workshift button runs the first enabled of open, close, info.
        const struct {
            const char* login;
            int mode;
            const char* expected;
        } shiftCases[] = {
            {"noshift", 1, "openWorkshiftAction"},
            {"outsider", 1, "closeWorkshiftAction"},
            {"opener", 3, "infoWorkshiftAction"},
            {"opener", 2, nullptr},
        };
        // A closed shift leaves just the information command, and an interval leaves none, so the
        // button is disabled and expected is nullptr.
        for (const auto& c : shiftCases) {
            Book b(server_.get(), c.login);
            QVERIFY(b.started);
            if (c.mode == 3)
                b.home()->uploadRecordsIn(QStringLiteral("SC"));
            if (c.mode == 2)
                b.home()->uploadRecordsIn(KelTime_to_DateTime(T0 - 86400, -1), KelTime_to_DateTime(T0 + 86400, -1));
            // The spies are held by shared_ptr because a QSignalSpy, being a QObject, cannot be
            // copied into the map.
            QMap<QString, std::shared_ptr<QSignalSpy>> spies;
            for (const char* name : {"openWorkshiftAction", "closeWorkshiftAction", "appendWorkerAction",
                                     "infoWorkshiftAction"})
                spies[name] = std::make_shared<QSignalSpy>(b.action(name), &QAction::triggered);
            QCOMPARE(b.button("workshiftButton")->isEnabled(), c.expected != nullptr);
            // Called directly and not by a click, so the case with a disabled button is tested
            // too: even then no command may fire.
            b.book->workshiftRequest();
            // Checks the three or four commands that must stay quiet along with the expected one.
            // For a nullptr the QLatin1String is empty and matches no name, so each count must be
            // 0.
            for (auto it = spies.begin(); it != spies.end(); ++it)
                QCOMPARE(it.value()->count(), it.key() == QLatin1String(c.expected) ? 1 : 0);
        }

        // Delete, approve and visa buttons run their current-record command
        // only when it is enabled, however the button itself got enabled.
        Book b(server_.get(), "opener");
        QVERIFY(b.started);
        // The spies count the action being triggered, whatever the command then does with the
        // record.
        QSignalSpy deleted(b.action("deleteRecordAction"), &QAction::triggered);
        QSignalSpy approved(b.action("approveRecordAction"), &QAction::triggered);
        QSignalSpy signed_(b.action("signRecordAction"), &QAction::triggered);
        QVERIFY(Book::select(b.home(), "RX"));  // deleted: drafts remain, nothing current to act on
        QVERIFY(b.button("deleteButton")->isEnabled() && b.button("approveButton")->isEnabled());
        QVERIFY(b.button("signButton")->isEnabled());
        QTest::mouseClick(b.button("deleteButton"), Qt::LeftButton);
        QTest::mouseClick(b.button("approveButton"), Qt::LeftButton);
        QTest::mouseClick(b.button("signButton"), Qt::LeftButton);
        // Both buttons were enabled by the remaining draft RD and the visa button by its "all"
        // command, yet the clicks must not fall through to a wider command or to the disabled one.
        QCOMPARE(deleted.count() + approved.count() + signed_.count(), 0);
        QVERIFY(Book::select(b.home(), "RD"));
        QTest::mouseClick(b.button("deleteButton"), Qt::LeftButton);
        QTest::mouseClick(b.button("approveButton"), Qt::LeftButton);
        QCOMPARE(deleted.count(), 1);
        QCOMPARE(approved.count(), 1);
        // RB is an approved record of W2, so "opener" may put a visa on it. RD would not do, as
        // its visa command is disabled.
        QVERIFY(Book::select(b.home(), "RB"));
        QTest::mouseClick(b.button("signButton"), Qt::LeftButton);
        QCOMPARE(signed_.count(), 1);
    }

    void search()
    {
        Book b(server_.get(), "opener");
        QVERIFY(b.started);
        b.book->show();
        QApplication::setActiveWindow(b.book.get());
        // A shortcut needs an active window, and isVisible() is false for widgets in a window that
        // is not shown. Without these steps the checks below would tell nothing.
        QVERIFY(QTest::qWaitForWindowActive(b.book.get()));
        QWidget* homeSearch = b.home()->form()->searchWidget;
        QVERIFY(!homeSearch->isVisible());
        QTest::mouseClick(b.button("searchButton"), Qt::LeftButton);
        QVERIFY(homeSearch->isVisible());

        // Ctrl+F acts on the current tab only.
        LogBookWidget* other = b.openDepartment("DEP3");
        QWidget* otherSearch = other->form()->searchWidget;
        QVERIFY(!otherSearch->isVisible());
        // A shortcut animates the press, so the click comes a moment after the key. The spy is set
        // up before the key and then waited for.
        QSignalSpy clicked(b.button("searchButton"), &QToolButton::clicked);
        QTest::keyClick(b.book.get(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(clicked.wait());
        QVERIFY(otherSearch->isVisible());
        b.tabs()->setCurrentWidget(b.home());
        // The search on the other tab must not have toggled this one: it is still open from the
        // first click.
        QVERIFY(homeSearch->isVisible());

        // It works on a tab that is not a records view too.
        auto* tab = new OtherTab;
        b.tabs()->setCurrentIndex(b.tabs()->addTab(tab, QStringLiteral("Комментарии")));
        // The search widget comes with the form of the tab's base class, so the button needs no
        // records view to open it.
        QVERIFY(!tab->form()->searchWidget->isVisible());
        QTest::mouseClick(b.button("searchButton"), Qt::LeftButton);
        QVERIFY(tab->form()->searchWidget->isVisible());
    }
};

QTEST_MAIN(TestToolbar)
#include "test_toolbar.moc"
