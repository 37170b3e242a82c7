// A dispatcher's record from template to correction copy, seen from a
// colleague's workstation: two sessions on one server, two log-book modules,
// driven through the toolbar, the record dialog and the record menu.
#include <HostLog.h>
#include <OrvCliApp.h>
#include <OrvCliSes.h>
#include <OrvServer.h>

#include "db_fixture.h"
#include <OrvTableTool.h>
#include <PopMessageBox.h>
#include <RecordCreatorDialog.h>
#include <TemplateFiller.h>
#include <TemplatesWidget.h>

#include <dialogs/TimeExecutionDialog.h>
#include <logbook/COrvLogBook.h>
#include <logbook/LogBookWidget.h>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QHelpEvent>
#include <QToolTip>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QToolBar>
#include <QtTest>

#include <memory>
#include "story_fixture.h"

using storyfixture::shot;

namespace {

// The organization and department are passed together to appendLogbook(), so that the colleague
// opens the dispatcher's log-book. The keys have to match the loaded demo data.
const QString kDispatcherDepartment = QStringLiteral("D1000000000000000000000000000001");
const QString kDispatcherOrganization = QStringLiteral("A2000000000000000000000000000001");
// The worker key that the login "dispatcher2" has to leave in VisaWorkerKey. Both views are
// compared with it after the signing, so it changes together with the demo data.
const QString kColleague = QStringLiteral("E1000000000000000000000000000005");

// One workstation: its own session and log-book module on the shared server.
struct Workstation {
    // Declared in the order of dependence: the application is built on the session, and the book
    // on the application.
    std::unique_ptr<COrvCliSes> ses;
    std::unique_ptr<COrvCliApp> app;
    std::unique_ptr<COrvLogBook> book;

    // The server is borrowed, not owned, and has to outlive the workstation. The tests declare
    // their servers before their workstations, so the servers are destroyed last.
    Workstation(orv::OrvServer* server, const char* login)
    {
        ses = std::make_unique<COrvCliSes>(server, login);
        app = std::make_unique<COrvCliApp>(ses.get());
        book = std::make_unique<COrvLogBook>(app.get());
        // Carries the session's messages into the module. What one desk writes shows up at another
        // through this path, so the checks after deliver() depend on it.
        QObject::connect(ses.get(), &COrvCliSes::message, book.get(), &COrvLogBook::MessageData);
    }
    ~Workstation()
    {
        // Torn down from the user inwards: the book holds the application's pointer and the
        // application holds the session's, so neither may outlast what it points to.
        book.reset();
        app.reset();
        ses.reset();
    }
    // Gives null when there is no current tab or when it is some other widget, so a caller checks
    // the result before using it.
    LogBookWidget* current() const { return qobject_cast<LogBookWidget*>(book->form()->logbooks->currentWidget()); }
    // A button of the module's toolbar (dialogs have buttons of the same names).
    QToolButton* button(const char* name) const { return book->toolBar()->findChild<QToolButton*>(QLatin1String(name)); }
};

// Reads the view's local table and not the database, so it answers what this workstation has
// learned so far. A record that is not there, an unknown field and a null value all give an
// invalid QVariant, for which isNull() is true.
QVariant field(LogBookWidget* view, const QByteArray& key, const char* name)
{
    CModelTable* t = view->table("LogbookRecords");
    MDRData* r = view->recordByKeyLink(t, key.constData());
    const MDRField* f = MDRFldByName(t->array, name);
    // The record and the field are tested first, since MDRIsNull() is reached only when both
    // pointers are set.
    if (!r || !f || MDRIsNull(f, r))
        return QVariant();
    if (f->type == MDR_INT32)
        return MDRGetAsInt32(f, r);
    if (f->type == MDR_TIME)
        return MDRGetAsDouble(f, r);
    return QString::fromUtf8(MDRGetBytes(f, r));
}

// Empty when nothing is selected. A later check for a size of 32 therefore also proves that there
// is a current record.
QByteArray currentKey(LogBookWidget* view)
{
    MDRData* r = view->currentRecord();
    const MDRField* f = MDRFldByName(view->table("LogbookRecords")->array, "KeyLink");
    return r ? MDRGetBytes(f, r) : QByteArray();
}

// Looked up by field name, so the tests do not depend on the order of the columns.
int htmlColumn(LogBookWidget* view) { return view->tableTool()->model()->fieldColumn(QStringLiteral("html")); }

// Sends the key presses straight to the editor with the character as the event's text and key code
// 0. Cyrillic letters have no key code to look up this way. sendEvent() returns after the event is
// handled, so the text is in place when this returns.
void type(QWidget* edit, const QString& text)
{
    edit->setFocus();
    for (const QChar c : text) {
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &key);
    }
}

// The position is in the viewport's coordinates, which is why the viewport gets the click. The row
// has to be scrolled into sight first, or its centre lies outside.
void click(QAbstractItemView* view, const QModelIndex& index)
{
    const QPoint at = view->visualRect(index).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

}  // namespace

// Its two tests share no data: each opens a server of its own in its own temporary directory and
// loads the demo there.
class TestRecordStory : public QObject {
    Q_OBJECT
private:
    // Runs the event loop so that posted notifications reach the views. It belongs between a
    // change and any check of what a view shows, because the local tables change when the
    // notification comes in, not when the request is sent.
    void deliver()
    {
        // Messages of another process come through the database server.
        QTest::qWait(testdb::onPostgres() ? 150 : 0);
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase()
    {
        // Qt needs this call where a resource is linked in from a static library, as nothing else
        // would refer to its initialiser.
        Q_INIT_RESOURCE(icons);
        SetOrvHostLogSink([](const QString&) {});
    }

    // The demo's open shift on screen: every column as wide as its header and
    // the cells of the rows shown (the authors' short names whole), the text
    // column taking the rest, and every cell too narrow for its text showing
    // the whole text as its tool tip.
    void columnsFitTheRowsOnScreen()
    {
        // Declared before the server, so the server is destroyed and lets go of the database file
        // before the directory is removed.
        QTemporaryDir dir;
        orv::OrvServer server;
        QVERIFY(server.open(dir.filePath("columns.sqlite")));
        QFile demo(QStringLiteral(ORV_DEMO_JSON));
        QVERIFY(demo.open(QIODevice::ReadOnly));
        QString error;
        QVERIFY2(server.loadDemo(demo.readAll(), &error), qPrintable(error));
        Workstation w(&server, "dispatcher");
        QVERIFY(w.book->ModuleStart());
        w.book->resize(2200, 720);
        w.book->show();
        // Column widths mean something only once the window has its real size. Waiting for the
        // exposure and then running the pending events lets the layout finish before it is
        // measured.
        QVERIFY(QTest::qWaitForWindowExposed(w.book.get()));
        QCoreApplication::processEvents();

        LogBookWidget* view = w.current();
        OrvTableTool* tool = view->tableTool();
        QTableView* table = view->findChild<QTableView*>("recordsTable");
        QHeaderView* header = table->horizontalHeader();
        // The same column numbers serve the model, the proxy and the header below, so the proxy
        // must keep the model's columns in their places.
        const int text = tool->model()->fieldColumn("html"), author = tool->model()->fieldColumn("WorkerKey");
        // With no rows the loops below would pass without having checked a single cell.
        QVERIFY(tool->proxy()->rowCount() >= 3);
        int others = 0;
        // Adds up the visible columns except the text column, and checks that none of them is
        // narrower than its header asks for.
        for (int c = 0; c < header->count(); ++c) {
            if (table->isColumnHidden(c) || c == text)
                continue;
            others += header->sectionSize(c);
            QVERIFY2(header->sectionSize(c) >= header->sectionSizeHint(c), qPrintable(QString::number(c)));
        }
        // Makes the next comparison meaningful: if less than the minimum were left, the header
        // would hold the text column at its minimum instead of giving it the rest.
        QVERIFY(table->viewport()->width() - others > header->minimumSectionSize());
        // The widths have to add up exactly. If the viewport is 2100 wide and the other columns
        // take 900, the text column is 1200.
        QCOMPARE(header->sectionSize(text), table->viewport()->width() - others);
        QStringList authors;
        for (int r = 0; r < tool->proxy()->rowCount(); ++r) {
            const QModelIndex index = tool->proxy()->index(r, author);
            authors << index.data().toString();
            QVERIFY2(!tool->isElided(index), qPrintable(index.data().toString()));
            QVERIFY(tool->toolTipAt(index).isEmpty());
        }
        // A known name has to be among the cells, because empty cells would pass the checks above
        // just as well.
        QVERIFY(authors.contains(QStringLiteral("Иванов С. П.")));

        // Narrower: the texts no longer fit, and each shows itself whole as its tip.
        w.book->resize(1000, 720);
        // The resize changes the columns through pending events, so these have to run before the
        // cells are tested again.
        QCoreApplication::processEvents();
        int elided = 0;
        for (int r = 0; r < tool->proxy()->rowCount(); ++r) {
            const QModelIndex index = tool->proxy()->index(r, text);
            const bool cut = tool->isElided(index);
            elided += cut ? 1 : 0;
            // Holds in both directions: a cut cell gives its whole text, and a cell that fits
            // gives an empty tip.
            QCOMPARE(tool->toolTipAt(index), cut ? index.data().toString() : QString());
            // The real tool tip is tried once, on the first cut row. The test of cut is still
            // needed, as the count stays 1 on later rows that fit.
            if (cut && elided == 1) {
                // The event Qt sends when the mouse rests on a cell. Its first position is
                // relative to the viewport and its second is on the screen.
                QHelpEvent help(QEvent::ToolTip, table->visualRect(index).center(),
                                table->viewport()->mapToGlobal(table->visualRect(index).center()));
                QApplication::sendEvent(table->viewport(), &help);
                QTRY_COMPARE(QToolTip::text(), index.data().toString());
            }
        }
        // Proves that the narrow window did cut something, or the loop would have compared nothing
        // but empty tips.
        QVERIFY(elided > 0);
        // A cell's own tip stands: the visa's signer.
        const int visa = tool->model()->fieldColumn("VisaWorkerKey");
        bool signedOne = false;
        for (int r = 0; r < tool->proxy()->rowCount(); ++r) {
            const QModelIndex index = tool->proxy()->index(r, visa);
            // A decoration in the visa column marks a signed row. Its tip has to be there whether
            // or not the cell is cut.
            if (index.data(Qt::DecorationRole).isValid()) {
                QVERIFY(!tool->toolTipAt(index).isEmpty());
                signedOne = true;
            }
        }
        QVERIFY(signedOne);
    }

    // One long sequence in which each stage builds on the records left by the one before. Status 1
    // is a draft, 0 is approved and 2 is deleted or replaced. The first record goes from 1 to 0 to
    // 2, and its correction copy from 0 to 2.
    void recordFromTemplateToCorrection()
    {
        QTemporaryDir dir;
        QString where;
        // An empty location means that no database could be prepared, and the reason is then in
        // where.
        const QString location = testdb::fresh(dir, "story.sqlite", &where);
        QVERIFY2(!location.isEmpty(), qPrintable(where));
        orv::OrvServer server;
        QVERIFY(server.open(location));
        // On PostgreSQL the colleague works in another process: a server object of its own.
        orv::OrvServer second;
        // Without PostgreSQL all three workstations share one server object. Either way both
        // servers are declared before the workstations that use them.
        orv::OrvServer* colleagueServer = &server;
        if (testdb::onPostgres()) {
            QVERIFY(second.open(location));
            colleagueServer = &second;
        }
        QFile demo(QStringLiteral(ORV_DEMO_JSON));
        QVERIFY(demo.open(QIODevice::ReadOnly));
        QString error;
        // Loaded once, through the first server. The other desks read the same data from the
        // shared database.
        QVERIFY2(server.loadDemo(demo.readAll(), &error), qPrintable(error));

        Workstation dispatcher(&server, "dispatcher");
        Workstation colleague(colleagueServer, "dispatcher2");
        // The dispatcher's shift is also open at the next desk, in a session of its own.
        Workstation desk(colleagueServer, "dispatcher");
        QVERIFY(dispatcher.book->ModuleStart());
        QVERIFY(colleague.book->ModuleStart());
        QVERIFY(desk.book->ModuleStart());
        for (Workstation* w : {&dispatcher, &colleague, &desk}) {
            w->book->resize(1400, 720);
            w->book->show();
        }
        // The colleague follows the dispatcher's department in a tab of its own.
        colleague.book->appendLogbook(kDispatcherOrganization, kDispatcherDepartment);
        LogBookWidget* mine = dispatcher.book->form()->homeLogbook;
        LogBookWidget* theirs = colleague.current();
        // The tab just appended has to be the current one. Were it still the home tab, the checks
        // below would look at the colleague's own shift.
        QVERIFY(theirs && theirs != colleague.book->form()->homeLogbook);
        // Writing is tied to one's own open shift: the same log-book is editable for the
        // dispatcher and read-only for the colleague.
        QVERIFY(mine->isEditableWorkshift());
        QVERIFY(!theirs->isEditableWorkshift());

        // ---- the dispatcher writes a record from a template
        auto* add = dispatcher.button("addButton");
        QVERIFY(add->isEnabled());
        add->click();
        RecordCreatorDialog* dialog = mine->recordCreatorDialog();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QTreeWidget* tree = dialog->templatesWidget()->tree();
        // Found by its visible name, as the tree is what the user would search. The pointer stays
        // null if the demo has no such template, which the check below catches.
        QTreeWidgetItem* brigade = nullptr;
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if ((*it)->text(0) == QStringLiteral("Допуск бригады"))
                brigade = *it;
        QVERIFY(brigade);
        tree->scrollToItem(brigade);
        // The click needs the item's place on screen, so the tree has to be scrolled first.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(brigade).center());
        TemplateFiller* filler = dialog->templateFiller();
        QCOMPARE(filler->countParameters(), 3);
        const QStringList values{QStringLiteral("№ 7 Сидорова"), QStringLiteral("ПС 110 кВ Северная"),
                                 QStringLiteral("ВЛ 10 кВ ф-3")};
        for (int i = 0; i < 3; ++i)
            type(filler->editor(i), values.at(i));
        // Saving becomes possible once the three parameters are filled.
        QVERIFY(dialog->saveButton()->isEnabled());
        shot(dialog, QStringLiteral("record-dialog-new"));
        dialog->saveButton()->click();
        QVERIFY(!dialog->isVisible());
        deliver();
        // The new draft is expected to be selected at its author's desk, so the current key is the
        // way to learn the key the record was given.
        const QByteArray key = currentKey(mine);
        QCOMPARE(key.size(), 32);
        QCOMPARE(field(mine, key, "status").toInt(), 1);
        QVERIFY(field(mine, key, "html").toString().contains(QStringLiteral("Северная")));
        // A draft stays out of the colleague's sight.
        const int shownBefore = theirs->tableTool()->proxy()->rowCount();
        shot(dispatcher.book.get(), QStringLiteral("records-1-draft"));

        // ---- meanwhile the next desk writes a free-form record of two lines
        LogBookWidget* next = desk.book->form()->homeLogbook;
        desk.button("addButton")->click();
        RecordCreatorDialog* deskDialog = next->recordCreatorDialog();
        // This dialog belongs to the other desk's view, so the templates are looked up again in
        // its own tree.
        QVERIFY(QTest::qWaitForWindowExposed(deskDialog));
        QTreeWidget* deskTree = deskDialog->templatesWidget()->tree();
        QTreeWidgetItem* free = nullptr;
        for (QTreeWidgetItemIterator it(deskTree); *it; ++it)
            if ((*it)->text(0) == QStringLiteral("Произвольная запись"))
                free = *it;
        QVERIFY(free);
        deskTree->scrollToItem(free);
        QTest::mouseClick(deskTree->viewport(), Qt::LeftButton, Qt::NoModifier, deskTree->visualItemRect(free).center());
        TemplateFiller* deskFiller = deskDialog->templateFiller();
        QCOMPARE(deskFiller->countParameters(), 1);
        QVERIFY(deskFiller->isMultiLine(0));
        QWidget* lines = deskFiller->editor(0);
        type(lines, QStringLiteral("Обход ПС 110 кВ Северная"));
        // Needs a real key code, which type() does not send: the multi-line editor takes
        // Key_Return as a new line.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\n"));
        QApplication::sendEvent(lines, &enter);
        type(lines, QStringLiteral("замечаний нет"));
        QVERIFY(deskDialog->saveButton()->isEnabled());
        shot(deskDialog, QStringLiteral("record-dialog-free-form"));
        deskDialog->saveButton()->click();
        QVERIFY(!deskDialog->isVisible());
        deliver();
        const QByteArray freeKey = currentKey(next);
        QVERIFY(freeKey.size() == 32 && freeKey != key);
        // The line break becomes a space in the html, so the end of the first line and the start
        // of the second stand side by side.
        QVERIFY(field(next, freeKey, "html").toString().contains(QStringLiteral("Северная замечаний нет")));
        // It arrives here too, and the dispatcher's own draft stays selected.
        QVERIFY(field(mine, freeKey, "status").toInt() == 1);
        QCOMPARE(currentKey(mine), key);
        shot(dispatcher.book.get(), QStringLiteral("records-1b-colleague-record-arrives"));

        // ---- and approves it: the template asks for an execution time, so a warning comes first
        auto* approve = dispatcher.button("approveButton");
        QVERIFY(approve->isEnabled());
        approve->click();
        CPopMessageBox* box = mine->messageBox();
        QVERIFY(box->isVisible());
        QCOMPARE(box->title(), QStringLiteral("Утверждение записи"));
        // The button is found by its role, so the test does not depend on its caption.
        for (QAbstractButton* b : box->buttonBox()->buttons())
            if (box->buttonBox()->buttonRole(b) == QDialogButtonBox::YesRole)
                b->click();
        deliver();
        QCOMPARE(field(mine, key, "status").toInt(), 0);
        shot(dispatcher.book.get(), QStringLiteral("records-2-approved"));

        // ---- the colleague sees it approved at once, and signs it
        QCOMPARE(field(theirs, key, "status").toInt(), 0);
        // Just one row more than before. The free-form record written meanwhile is still a draft
        // and adds nothing here.
        QCOMPARE(theirs->tableTool()->proxy()->rowCount(), shownBefore + 1);
        // The proxy index is invalid for a record that is filtered out, so the check below also
        // proves that the row is shown.
        const QModelIndex shown = theirs->tableTool()->proxyIndexOf(
            theirs->recordByKeyLink(theirs->table("LogbookRecords"), key.constData()), htmlColumn(theirs));
        QVERIFY(shown.isValid());
        theirs->form()->recordsTable->scrollTo(shown);
        click(theirs->form()->recordsTable, shown);
        QCOMPARE(currentKey(theirs), key);
        auto* sign = colleague.button("signButton");
        QVERIFY(sign->isEnabled());
        sign->click();
        deliver();
        // Both desks have to hold the signature: the one that wrote it and the one that hears of
        // it.
        QCOMPARE(field(theirs, key, "VisaWorkerKey").toString(), kColleague);
        QCOMPARE(field(mine, key, "VisaWorkerKey").toString(), kColleague);
        shot(colleague.book.get(), QStringLiteral("records-3-signed-by-colleague"));

        // ---- the dispatcher sets its execution time: a correction copy replaces it
        mine->tableTool()->setCurrentRecord(mine->recordByKeyLink(mine->table("LogbookRecords"), key.constData()));
        auto* timeExec = dispatcher.button("timeExecButton");
        QVERIFY(timeExec->isEnabled());
        timeExec->click();
        QWidget* editor = mine->timeExecutionDialog();
        QVERIFY(editor->isVisible());
        // Applies the time the editor offers on opening. The button is looked up inside the
        // editor, as other dialogs may have one of the same name.
        editor->findChild<QPushButton*>("applyButton")->click();
        deliver();
        // An approved record is not changed in place: the old one goes to status 2, and a new
        // approved one with the time takes over.
        QCOMPARE(field(mine, key, "status").toInt(), 2);
        const QByteArray copy = currentKey(mine);
        QVERIFY(copy != key && copy.size() == 32);
        QCOMPARE(field(mine, copy, "status").toInt(), 0);
        // The link back to the replaced record, which the menu action follows later. The text is
        // carried over, but the colleague's visa is not.
        QCOMPARE(field(mine, copy, "OriginRecordKey").toString(), QString::fromLatin1(key));
        QVERIFY(field(mine, copy, "VisaWorkerKey").isNull());
        QVERIFY(field(mine, copy, "executionTime").toDouble() > 0);
        QCOMPARE(field(mine, copy, "html"), field(mine, key, "html"));
        QCOMPARE(field(theirs, key, "status").toInt(), 2);
        QCOMPARE(field(theirs, copy, "status").toInt(), 0);
        shot(dispatcher.book.get(), QStringLiteral("records-4-correction-copy"));

        // ---- the copy opens read-only, and its menu leads back to the record it replaced
        const QModelIndex copyIndex = mine->tableTool()->proxyIndexOf(mine->currentRecord(), htmlColumn(mine));
        mine->form()->recordsTable->scrollTo(copyIndex);
        // A double click begins with a press, as a user's does.
        click(mine->form()->recordsTable, copyIndex);
        QTest::mouseDClick(mine->form()->recordsTable->viewport(), Qt::LeftButton, Qt::NoModifier,
                           mine->form()->recordsTable->visualRect(copyIndex).center());
        // The same dialog object that wrote the draft, now opened on an approved record and
        // therefore without a way to save.
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->isReadOnly());
        QVERIFY(!dialog->saveButton()->isVisible());
        shot(dialog, QStringLiteral("record-dialog-read-only"));
        dialog->close();

        // Opening the menu sets its actions up for the current record. It is then hidden, and the
        // action is triggered directly.
        mine->showRecordMenu(mine->form()->recordsTable->visualRect(copyIndex).center());
        QAction* origin = mine->findChild<QAction*>("originAction");
        QVERIFY(origin->isEnabled());
        mine->recordMenu()->hide();
        origin->trigger();
        QCOMPARE(currentKey(mine), key);
        shot(dispatcher.book.get(), QStringLiteral("records-5-origin"));

        // ---- the dispatcher opens the execution time of the copy again, and the next desk deletes it
        mine->tableTool()->setCurrentRecord(mine->recordByKeyLink(mine->table("LogbookRecords"), copy.constData()));
        timeExec->click();
        QVERIFY(editor->isVisible());
        next->tableTool()->setCurrentRecord(next->recordByKeyLink(next->table("LogbookRecords"), copy.constData()));
        desk.button("deleteButton")->click();
        CPopMessageBox* deskBox = next->messageBox();
        QVERIFY(deskBox->isVisible());
        for (QAbstractButton* b : deskBox->buttonBox()->buttons())
            if (deskBox->buttonBox()->buttonRole(b) == QDialogButtonBox::YesRole)
                b->click();
        deliver();
        // An approved record is not removed from the tables when it is deleted: it stays with
        // status 2 and can still be selected.
        QCOMPARE(field(mine, copy, "status").toInt(), 2);
        // The editor closes and says why; nothing of it is written.
        QVERIFY(!editor->isVisible());
        // The notice uses the same message box that asked the approval question earlier.
        QVERIFY(box->isVisible());
        QVERIFY2(box->text().contains(QStringLiteral("Запись удалена или исправлена на другом рабочем месте.")),
                 qPrintable(box->text()));
        QCOMPARE(currentKey(mine), copy);
        shot(box, QStringLiteral("records-6-notice-editor-closed"));
        shot(dispatcher.book.get(), QStringLiteral("records-6-record-deleted-elsewhere"));
    }
};

// Creates the application object and runs the private slots in the order they are declared. The
// moc file is included below because the class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestRecordStory)
#include "test_record_story.moc"
