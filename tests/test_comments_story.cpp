// The dispatcher and a colleague on two workstations of one server, on the
// demo data: the colleague comments on the dispatcher's record, the
// dispatcher's comments tab counts it and reading it empties the tab; a file
// is attached, saved elsewhere and opened.
#include <HostLog.h>
#include <OrvCliApp.h>
#include <OrvCliSes.h>
#include <OrvServer.h>

#include "db_fixture.h"
#include <OrvTableTool.h>
#include <PopMessageBox.h>

#include <dialogs/CommentCreatorDialog.h>
#include <logbook/COrvLogBook.h>
#include <logbook/CommentsWidget.h>
#include <logbook/LocationInfo.h>
#include <logbook/LogBookWidget.h>

#include <QDialogButtonBox>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>
#include <QtTest>

#include <memory>
#include "story_fixture.h"

using storyfixture::shot;

namespace {

const char* const kDepartment = "D1000000000000000000000000000001";
const char* const kOrganization = "A2000000000000000000000000000001";
const char* const kRecord = "5C000000000000000000000000000008";          // the dispatcher's, no comments yet
const char* const kCommented = "5C000000000000000000000000000006";       // the dispatcher's, one unread comment

struct Workstation {
    std::unique_ptr<COrvCliSes> session;
    std::unique_ptr<COrvCliApp> app;
    std::unique_ptr<COrvLogBook> book;
};

}  // namespace

class TestCommentsStory : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    std::unique_ptr<orv::OrvServer> server_;
    // On PostgreSQL the colleague works in another process: a server object of its own.
    std::unique_ptr<orv::OrvServer> second_;
    Workstation dispatcher_, colleague_;

    void deliver()
    {
        // Messages of another process come through the database server.
        QTest::qWait(testdb::onPostgres() ? 150 : 0);
        QCoreApplication::processEvents();
    }
    void start(Workstation& w, const char* login, orv::OrvServer* server)
    {
        w.session = std::make_unique<COrvCliSes>(server, login);
        QVERIFY2(w.session->IsConnected(), qPrintable(w.session->ErrorText()));
        w.app = std::make_unique<COrvCliApp>(w.session.get());
        w.book = std::make_unique<COrvLogBook>(w.app.get());
        QVERIFY(w.book->ModuleStart());
        connect(w.session.get(), &COrvCliSes::message, w.book.get(), &COrvLogBook::MessageData);
        w.book->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.book.get()));
    }
    static void select(LogBookTab* tab, const char* key)
    {
        tab->tableTool()->setCurrentRecord(tab->recordByKeyLink(tab->table("LogbookRecords"), key));
    }
    static void answerYes(CPopMessageBox* box)
    {
        for (QAbstractButton* b : box->buttonBox()->buttons())
            if (box->buttonBox()->buttonRole(b) == QDialogButtonBox::YesRole)
                b->click();
    }
    QString tabText(COrvLogBook* book, QWidget* tab) const
    {
        return book->form()->logbooks->tabText(book->form()->logbooks->indexOf(tab));
    }

private slots:
    void initTestCase()
    {
        Q_INIT_RESOURCE(icons);
        SetOrvHostLogSink([](const QString&) {});
        QFile demo(QStringLiteral(ORV_DEMO_JSON));
        QVERIFY(demo.open(QIODevice::ReadOnly));
        QString error;
        const QString location = testdb::fresh(dir_, QStringLiteral("story.sqlite"), &error);
        QVERIFY2(!location.isEmpty(), qPrintable(error));
        server_ = std::make_unique<orv::OrvServer>();
        QVERIFY(server_->open(location));
        QVERIFY2(server_->loadDemo(demo.readAll(), &error), qPrintable(error));
        if (testdb::onPostgres()) {
            second_ = std::make_unique<orv::OrvServer>();
            QVERIFY(second_->open(location));
        }
        start(dispatcher_, "dispatcher", server_.get());
        start(colleague_, "dispatcher2", second_ ? second_.get() : server_.get());
    }

    void cleanupTestCase()
    {
        colleague_ = Workstation();
        dispatcher_ = Workstation();
        second_.reset();
        server_.reset();
    }

    void commentAndFile()
    {
        COrvLogBook* book = dispatcher_.book.get();
        LogBookWidget* home = book->form()->homeLogbook;

        // The dispatcher opens the comments tab: one record waits with an unread comment; reading it empties the tab.
        book->findChild<QToolButton*>(QStringLiteral("commentsButton"))->click();
        auto* tab = qobject_cast<CommentsWidget*>(book->form()->logbooks->currentWidget());
        QVERIFY(tab);
        QCOMPARE(tabText(book, tab), QStringLiteral("Комментарии (1)"));
        select(tab, kCommented);
        tab->form()->readedCommentButton->click();
        deliver();
        QCOMPARE(tabText(book, tab), QStringLiteral("Комментарии (0)"));

        // The colleague opens the dispatcher's department and comments on a record of the dispatcher.
        colleague_.book->appendLogbook(QLatin1String(kOrganization), QLatin1String(kDepartment));
        auto* theirs = qobject_cast<LogBookWidget*>(colleague_.book->form()->logbooks->currentWidget());
        QVERIFY(theirs && theirs != colleague_.book->form()->homeLogbook);
        select(theirs, kRecord);
        QVERIFY(theirs->form()->createCommentButton->isEnabled());
        theirs->form()->createCommentButton->click();
        CommentCreatorDialog* editor = theirs->commentCreatorDialog();
        QVERIFY(editor->isVisible());
        editor->editor()->insertPlainText(QStringLiteral("Уточните время включения"));
        shot(editor, "comment-editor");
        editor->applyButton()->click();
        deliver();

        // It reaches the dispatcher's tab, with its record, and is counted.
        QCOMPARE(tabText(book, tab), QStringLiteral("Комментарии (1)"));
        select(tab, kRecord);
        QCOMPARE(tab->form()->commentsList->count(), 1);
        QCOMPARE(tab->form()->commentsList->item(0)->text(), QStringLiteral("Уточните время включения"));
        shot(book, "comments-tab");
        tab->form()->readedCommentButton->click();
        deliver();
        QCOMPARE(tabText(book, tab), QStringLiteral("Комментарии (0)"));

        // In the dispatcher's records view the comment shows as read.
        book->form()->logbooks->setCurrentIndex(0);
        select(home, kRecord);
        QCOMPARE(home->form()->commentsList->count(), 1);
        QVERIFY(home->form()->commentsList->item(0)->data(260).toBool());
        select(home, kCommented);
        shot(book, "records-comments");

        // A file is attached to the record, saved to another place and opened there, then opened from the list.
        QList<QUrl> opened;
        QString chosen = dir_.filePath(QStringLiteral("Акт осмотра.txt"));
        {
            QFile f(chosen);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("Выключатель исправен\n");
        }
        Attachments::Desktop& desktop = home->desktop();
        desktop.openFileName = [&](QWidget*, const QString&, const QString&) { return chosen; };
        desktop.saveFileName = [&](QWidget*, const QString&, const QString&) { return chosen; };
        desktop.openUrl = [&](const QUrl& url) {
            opened << url;
            return true;
        };
        select(home, kRecord);
        home->form()->additionalTab->setCurrentWidget(home->form()->filesTab);
        home->form()->createFileButton->click();
        deliver();
        QTableWidget* files = home->form()->filesTable;
        QCOMPARE(files->rowCount(), 1);
        QCOMPARE(files->item(0, 0)->text(), QStringLiteral("Акт осмотра.txt"));
        shot(book, "records-files");

        chosen = dir_.filePath(QStringLiteral("copy.txt"));
        home->form()->saveFileButton->click();
        answerYes(home->messageBox());
        QCOMPARE(opened.value(0), QUrl::fromLocalFile(chosen));
        emit files->cellDoubleClicked(0, 0);
        QCOMPARE(opened.size(), 2);
        QFile copy(opened.value(1).toLocalFile());
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(copy.readAll()), QStringLiteral("Выключатель исправен\n"));
        QCOMPARE(QFileInfo(copy).fileName(), QStringLiteral("Акт осмотра.txt"));

        // The colleague's view of that department shows the file as well.
        select(theirs, kRecord);
        QCOMPARE(theirs->form()->filesTable->rowCount(), 1);
    }
};

QTEST_MAIN(TestCommentsStory)
#include "test_comments_story.moc"
