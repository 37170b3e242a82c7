// The module entry, the message box and the table loader of the client framework.
#include <HostLog.h>
#include <LiteModel.h>
#include <OrvCliApp.h>
#include <OrvCliMod.h>
#include <OrvCliSes.h>
#include <OrvServer.h>
#include <PopMessageBox.h>

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLibrary>
#include <QPushButton>
#include <QScopedPointer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <memory>

#ifndef ORV_MODULE_LIB
#error "ORV_MODULE_LIB must name the built module library"
#endif

using EntryFn = COrvCliMod* (*)(COrvCliApp*, const char*);

// The parent of a message box: counts the answers it gets.
class Answerer : public QWidget {
    Q_OBJECT
public:
    // One entry for each answer, in the order of the clicks. The tests compare the whole list, so
    // a click answered twice fails as surely as one not answered.
    QList<int> roles;
    CPopMessageBox* box = nullptr;
    // Good for one answer: answer() sets it back to false before it shows the next box, so the
    // click on that second box is recorded and opens no third one.
    bool chain = false;

public slots:
    // Reached by name, through the SLOT text given to setMessage. A change of the name or the
    // argument type here must be made in that text too, because the compiler does not compare the
    // two.
    void answer(QAbstractButton* button)
    {
        // The role is read first, while the pressed button is still one of the box's buttons; the
        // chained setMessage below puts others in their place.
        roles << CPopMessageBox::ButtonRole(button);
        // An answer that asks the next question reuses the box from inside the click.
        if (chain && box) {
            chain = false;
            box->setMessage("Готово", "Запись удалена", 1, 2, nullptr);
            box->show();
        }
    }
};

// One server, loaded once, serves all the tests through two sessions: ses_ is logged in, lostSes_
// was refused. Host log lines of the whole run gather in log_, so a test that looks at them clears
// the list or notes its size first. Tests that look at requests clear the server's record and
// switch recording on just around the call in question.
class TestEntry : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void entryByName_data();
    void entryByName();
    void modulesStartWithoutSession();
    void logBookForm();

    void messageBoxYesNo();
    void messageBoxOkAfterQuestion();

    void appUserParams();
    void liteModelLoadsNamedTables();
    void liteModelLoadFailure();

private:
    // Gives null both for a name the entry refuses and when the library has no entry. The caller
    // owns the module; the tests hold it in a QScopedPointer, so it goes before the application it
    // was made for.
    COrvCliMod* create(COrvCliApp* app, const char* name) { return entry_ ? entry_(app, name) : nullptr; }

    // The members are declared from the bottom up, the directory first and then library, server,
    // session and application, so that reverse destruction takes the users away before what they
    // use.
    QTemporaryDir dir_;
    // QLibrary does not unload the library when it is destroyed, so the modules' code stays mapped
    // until the process ends.
    QLibrary lib_;
    EntryFn entry_ = nullptr;
    std::unique_ptr<orv::OrvServer> server_;
    std::unique_ptr<COrvCliSes> ses_;
    std::unique_ptr<COrvCliApp> app_;
    std::unique_ptr<COrvCliSes> lostSes_;  // a login the server does not know
    std::unique_ptr<COrvCliApp> lostApp_;
    // Declared last and so destroyed first, while the sink of initTestCase writes into it;
    // cleanupTestCase has to remove the sink before that.
    QStringList log_;
};

void TestEntry::initTestCase()
{
    // Installed before the library is loaded and the server opened, so that whatever these steps
    // log is kept as well.
    SetOrvHostLogSink([this](const QString& line) { log_ << line; });

    lib_.setFileName(QStringLiteral(ORV_MODULE_LIB));
    QVERIFY2(lib_.load(), qPrintable(lib_.errorString()));
    // resolve() looks for the plain, unmangled name and returns an untyped pointer. The cast is
    // taken on trust by the compiler: EntryFn has to agree with the entry's real signature.
    entry_ = reinterpret_cast<EntryFn>(lib_.resolve("CppCliModule"));
    QVERIFY(entry_);

    QVERIFY(dir_.isValid());
    server_ = std::make_unique<orv::OrvServer>();
    QVERIFY2(server_->open(dir_.filePath("orv.db")), qPrintable(server_->lastError()));
    // Other tests rest on these rows. The user's U1, D2 and O1 come back in appUserParams. The
    // departments stand as D2, D3, D1, out of key order, so the sorted walk in
    // liteModelLoadsNamedTables proves something. Workers has no rows here and serves there as the
    // empty table.
    const QByteArray demo = R"({"tables": {
        "OrvUsers": [{"KeyLink": "U1", "login": "disp", "DepartmentKey": "D2", "OrganizationKey": "O1",
                      "name_": "Диспетчер"}],
        "Departments": [{"KeyLink": "D2", "name_": "Второй участок", "OrganizationKey": "O1"},
                        {"KeyLink": "D3", "name_": "Третий участок", "OrganizationKey": "O1"},
                        {"KeyLink": "D1", "name_": "Первый участок", "OrganizationKey": "O1"}]
    }})";
    QString error;
    QVERIFY2(server_->loadDemo(demo, &error), qPrintable(error));

    ses_ = std::make_unique<COrvCliSes>(server_.get(), "disp", "Windows-1251");
    QVERIFY2(ses_->IsConnected(), qPrintable(ses_->ErrorText()));
    app_ = std::make_unique<COrvCliApp>(ses_.get());
    // An unknown login still gives a session object; IsConnected() is what tells the two apart.
    lostSes_ = std::make_unique<COrvCliSes>(server_.get(), "nobody", "Windows-1251");
    QVERIFY(!lostSes_->IsConnected());
    lostApp_ = std::make_unique<COrvCliApp>(lostSes_.get());
}

// Each object was built on a raw pointer to the one released after it, so applications go before
// sessions and sessions before the server. The sink goes last, which lets lines logged during the
// teardown still reach log_.
void TestEntry::cleanupTestCase()
{
    lostApp_.reset();
    lostSes_.reset();
    app_.reset();
    ses_.reset();
    server_.reset();
    SetOrvHostLogSink(nullptr);
}

// An empty className stands for a refused name. Case does not matter, so "LOGBOOK" gives
// COrvLogBook, but the whole name must match: a blank, a further digit or a mere prefix such as
// "log" gives null.
void TestEntry::entryByName_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("nullPointer");
    QTest::addColumn<QString>("className");

    // The entry takes bytes, so the Cyrillic names are turned into a one-byte encoding first.
    // "logbookЖ" becomes eight bytes, the last one above 127, which is negative where char is
    // signed.
    QTextCodec* cp1251 = QTextCodec::codecForName("Windows-1251");
    QVERIFY(cp1251);

    QTest::newRow("logbook") << QByteArray("logbook") << false << "COrvLogBook";
    QTest::newRow("capitals") << QByteArray("LOGBOOK") << false << "COrvLogBook";
    QTest::newRow("mixed case") << QByteArray("LogBook") << false << "COrvLogBook";
    QTest::newRow("Template") << QByteArray("Template") << false << "COrvTemplateEditor";
    QTest::newRow("converter") << QByteArray("converter") << false << "COrvConverter";
    QTest::newRow("leading blank") << QByteArray(" logbook") << false << "";
    QTest::newRow("trailing blank") << QByteArray("logbook ") << false << "";
    QTest::newRow("digit after") << QByteArray("logbook1") << false << "";
    QTest::newRow("prefix only") << QByteArray("log") << false << "";
    QTest::newRow("empty") << QByteArray("") << false << "";
    // The null case needs its own flag: constData() of an empty or null QByteArray points to a
    // terminating zero and is not a null pointer.
    QTest::newRow("null pointer") << QByteArray() << true << "";
    QTest::newRow("cyrillic") << cp1251->fromUnicode(QStringLiteral("журнал")) << false << "";
    QTest::newRow("cyrillic in latin word") << cp1251->fromUnicode(QStringLiteral("logbookЖ")) << false << "";
}

void TestEntry::entryByName()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, nullPointer);
    QFETCH(QString, className);

    const int logged = log_.size();
    QScopedPointer<COrvCliMod> module(create(app_.get(), nullPointer ? nullptr : name.constData()));
    if (className.isEmpty()) {
        QVERIFY(!module);
    } else {
        QVERIFY(module);
        QCOMPARE(QString::fromLatin1(module->metaObject()->className()), className);
        QCOMPARE(module->objectName(), className);
        QCOMPARE(module->App(), app_.get());
        QVERIFY(!module->isVisible());  // created, not started or shown
    }
    QCOMPARE(log_.size(), logged);  // the entry reports nothing itself
}

void TestEntry::modulesStartWithoutSession()
{
    // Without a session the log book and the template editor cannot load their tables.
    const struct {
        const char* name;
        QString title;
        bool starts;
    } cases[] = {
        {"logbook", QStringLiteral("Оперативный журнал"), false},
        {"template", QStringLiteral("Конфигуратор шаболнов Оперативного журнала"), false},
        {"converter", QStringLiteral("Конвертер шаблонов и параметров ОЖ"), true},
    };
    // Declared outside the loop, so it outlives the modules made for it.
    COrvCliApp noSession(nullptr);
    // Two ways to be without a session: an application whose session was refused, and one that has
    // no session at all. Both must behave alike, which makes six runs with the three modules.
    for (COrvCliApp* app : {lostApp_.get(), &noSession}) {
        for (const auto& c : cases) {
            QScopedPointer<COrvCliMod> module(create(app, c.name));
            QVERIFY2(module, c.name);
            // The spy is attached after creation and before the start, so the single signal
            // expected below belongs to ModuleStart.
            QSignalSpy titles(module.data(), &COrvCliMod::titleChanged);
            QCOMPARE(module->ModuleStart(), c.starts);
            // The title is set even when the start reports false.
            QCOMPARE(module->windowTitle(), c.title);
            QCOMPARE(module->ModuleName(), c.title);
            QCOMPARE(titles.count(), 1);
            QCOMPARE(module->MessageOn(), module->MessageGet());
            QVERIFY(!module->SetParamCommand("x"));
            QVERIFY(module->GetParamProfile().isEmpty());
            // Cancel and post outside an edit must be harmless and must not open one.
            module->ModDataEditCancel();
            module->ModDataEditPost();
            QVERIFY(!module->IsEdit());
            // A module that failed to start may still be put on the screen, so layout and painting
            // have to cope without tables.
            module->show();
            QVERIFY(QTest::qWaitForWindowExposed(module.data()));
            module->ModuleStop();
        }
    }
}

// The module is created and not started, so these are the properties of the bare form. ModuleStart
// later replaces the title: "EventsWindow" here, "Оперативный журнал" in
// modulesStartWithoutSession.
void TestEntry::logBookForm()
{
    QScopedPointer<COrvCliMod> module(create(app_.get(), "logbook"));
    QVERIFY(module);
    QCOMPARE(module->size(), QSize(1219, 602));
    QCOMPARE(module->windowTitle(), QStringLiteral("EventsWindow"));
    QCOMPARE(module->contextMenuPolicy(), Qt::NoContextMenu);
    auto* tabs = module->findChild<QTabWidget*>("logbooks");
    QVERIFY(tabs);
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(tabs->widget(0)->objectName(), QStringLiteral("homeLogbook"));
    QCOMPARE(tabs->tabText(0), QStringLiteral("Записи"));
}

void TestEntry::messageBoxYesNo()
{
    Answerer parent;
    parent.resize(400, 300);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));

    // A child of the parent, which deletes it at the end of the test. It is a window of its own
    // all the same, and modal for the parent's window.
    auto* box = new CPopMessageBox(&parent);
    QCOMPARE(box->objectName(), QStringLiteral("CPopMessageBox"));
    QVERIFY(box->isWindow());
    QCOMPARE(box->windowModality(), Qt::WindowModal);

    // The comparison below takes in the whole list, so it also proves that setting and showing one
    // message logs exactly one line.
    log_.clear();
    box->setMessage("Удаление", "Удалить запись?", 2, 5, SLOT(answer(QAbstractButton*)));
    box->show();
    QCOMPARE(box->windowTitle(), QStringLiteral("Удаление"));
    QCOMPARE(log_, QStringList{"message box: Удаление: Удалить запись?"});
    auto* text = box->findChild<QLabel*>("messageText");
    QVERIFY(text);
    QCOMPARE(text->textFormat(), Qt::RichText);
    QCOMPARE(text->text(), QStringLiteral("Удалить запись?"));

    auto* yes = box->findChild<QPushButton*>("yesButton");
    auto* no = box->findChild<QPushButton*>("noButton");
    QVERIFY(yes && no);
    QVERIFY(!box->findChild<QPushButton*>("okButton"));
    QCOMPARE(yes->text(), QStringLiteral("Да"));
    QCOMPARE(no->text(), QStringLiteral("Нет"));
    QCOMPARE(CPopMessageBox::ButtonRole(yes), 5);
    QCOMPARE(CPopMessageBox::ButtonRole(no), 6);
    QCOMPARE(CPopMessageBox::ButtonRole(nullptr), -1);

    QTest::mouseClick(yes, Qt::LeftButton);
    QCOMPARE(parent.roles, QList<int>{5});
    QVERIFY(!box->isVisible());

    // Shown again without setMessage: text, buttons and connection are still in place, and the
    // click adds one answer rather than two.
    box->show();
    QTest::mouseClick(no, Qt::LeftButton);
    QCOMPARE(parent.roles, (QList<int>{5, 6}));
}

// The Yes click calls answer(), which sets the OK message and shows the box again before the click
// returns. The checks then look at the second message, and a second click proves that it answers
// too.
void TestEntry::messageBoxOkAfterQuestion()
{
    Answerer parent;
    parent.show();
    auto* box = new CPopMessageBox(&parent);
    parent.box = box;
    parent.chain = true;
    box->setMessage("Удаление", "Удалить запись?", 2, 5, SLOT(answer(QAbstractButton*)));
    box->show();

    // The answer replaces the buttons while the Yes click is still running.
    QTest::mouseClick(box->findChild<QPushButton*>("yesButton"), Qt::LeftButton);
    QCOMPARE(parent.roles, QList<int>{5});
    // A click normally hides the box, as messageBoxYesNo shows. Here it must stay visible, so the
    // hiding has to come before the answer is passed on; afterwards it would close the new
    // message.
    QVERIFY(box->isVisible());
    QCOMPARE(box->title(), QStringLiteral("Готово"));
    QCOMPARE(box->iconType(), 1);
    QCOMPARE(box->buttonsType(), 2);
    // A button cannot be destroyed in the middle of its own click, so its deletion may still be
    // waiting. Running the deferred deletions now makes the search for "yesButton" below reliable.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    const QList<QAbstractButton*> buttons = box->buttonBox()->buttons();
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons.first()->objectName(), QStringLiteral("okButton"));
    QCOMPARE(CPopMessageBox::ButtonRole(buttons.first()), 0);
    QVERIFY(!box->findChild<QPushButton*>("yesButton"));

    // The OK box still answers through the first connection, which the caller keeps.
    QTest::mouseClick(buttons.first(), Qt::LeftButton);
    QCOMPARE(parent.roles, (QList<int>{5, 0}));
    QVERIFY(!box->isVisible());
}

// The fields of the user's row are read under capital names: DepartmentKey D2 comes back for
// DEPARTMENTKEY. A refused login leaves the set empty, and getValue then returns the caller's
// default.
void TestEntry::appUserParams()
{
    const CStringParams* params = app_->UserParams();
    QCOMPARE(params->getValue("KEYLINK", QString()), QStringLiteral("U1"));
    QCOMPARE(params->getValue("DEPARTMENTKEY", QString()), QStringLiteral("D2"));
    QCOMPARE(params->getValue("ORGANIZATIONKEY", QString()), QStringLiteral("O1"));
    QVERIFY(lostApp_->UserParams()->keys().isEmpty());
    QCOMPARE(lostApp_->UserParams()->getValue("KEYLINK", "none"), QStringLiteral("none"));
}

void TestEntry::liteModelLoadsNamedTables()
{
    // Declared before the loader that points to it, so it is destroyed after it.
    COrvCliMod module(app_.get());
    CToolLiteModel loader(&module);
    loader.SetTableNames({"Departments", "NoSuchTable", "Departments; DELETE FROM OrvUsers", "Workers"});

    // Cleared and recorded just around Perform, so that requests of the start or of other tests do
    // not get into the comparison.
    server_->clearRequests();
    server_->setRecording(true);
    log_.clear();
    const bool all = loader.Perform(false);
    server_->setRecording(false);
    QVERIFY(!all);  // two names were skipped

    // Only the server's tables were asked for, each with its own name alone.
    QStringList sql;
    for (const orv::ObservedRequest& r : server_->requests()) {
        if (r.kind == "SqlRequest")
            sql << r.sql;
    }
    QCOMPARE(sql, (QStringList{"SELECT * FROM Departments", "SELECT * FROM Workers"}));
    // Each refused name leaves one line in the log, which is how a caller can learn the reason for
    // the false result.
    QCOMPARE(log_.filter("NoSuchTable").size(), 1);
    QCOMPARE(log_.filter("DELETE FROM OrvUsers").size(), 1);

    CLiteModel* model = loader.LiteModel();
    QVERIFY(model);
    QCOMPARE(model->Tables().size(), 2);
    QVERIFY(!model->GetTableByName("NoSuchTable"));

    CModelTable* deps = model->GetTableByName("Departments");
    QVERIFY(deps && deps->array);
    QCOMPARE(deps->result, 0);
    QCOMPARE(MDARecCount(deps->array), 3);
    QCOMPARE(MDAKeyCount(deps->array), 1);
    const MDRField* key = MDRFldByName(deps->array, "KeyLink");
    QVERIFY(key);
    QStringList order;
    // The walk goes through key 0, the one the seek below uses. The SQL asks for no order and the
    // demo lists D2, D3, D1, yet the rows must come out by KeyLink.
    for (int i = 0; i < MDARecCount(deps->array); ++i)
        order << QString::fromLatin1(MDRGetTextPtr(key, MDARec(deps->array, 0, i)));
    QCOMPARE(order, (QStringList{"D1", "D2", "D3"}));
    MDRData* d3 = MDARecSeekV(deps->array, 0, "D3", 0);
    QVERIFY(d3);
    QTextCodec* codec = ses_->Codec();
    // Text arrives as bytes in the session's encoding, so it has to be decoded with the session's
    // codec before it is compared.
    QCOMPARE(codec->toUnicode(MDRGetBytes(MDRFldByName(deps->array, "name_"), d3)),
             QStringLiteral("Третий участок"));

    // An empty table still comes with its fields.
    CModelTable* workers = model->GetTableByName("Workers");
    QVERIFY(workers && workers->array);
    QCOMPARE(MDARecCount(workers->array), 0);
    QVERIFY(MDRFldByName(workers->array, "DepartmentKey"));

    // Taking the model passes its ownership to the caller. The loader must forget it, or both
    // would delete it.
    std::unique_ptr<CLiteModel> taken(loader.TakeLiteModel());
    QCOMPARE(taken.get(), model);
    QVERIFY(!loader.LiteModel());
}

// failNext(1) spoils one request, the one for Departments, which was added first. The loader goes
// on to Organizations and keeps it, but the result is still false: a caller may find part of the
// tables after a failure.
void TestEntry::liteModelLoadFailure()
{
    COrvCliMod module(app_.get());
    CToolLiteModel loader(&module);
    loader.AddTableName("Departments");
    loader.AddTableName("Organizations");
    server_->failNext(1);
    QVERIFY(!loader.Perform(false));
    QVERIFY(!loader.LiteModel()->GetTableByName("Departments"));
    QVERIFY(loader.LiteModel()->GetTableByName("Organizations"));

    // Without a connected session nothing is asked and the module survives.
    COrvCliMod lost(lostApp_.get());
    CToolLiteModel lostLoader(&lost);
    lostLoader.AddTableName("Departments");
    server_->clearRequests();
    server_->setRecording(true);
    QVERIFY(!lostLoader.Perform(false));
    server_->setRecording(false);
    QVERIFY(lostLoader.LiteModel()->Tables().isEmpty());
    QCOMPARE(server_->requests().size(), 0);
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included because
// classes with Q_OBJECT are defined in this source file.
QTEST_MAIN(TestEntry)
#include "test_entry.moc"
