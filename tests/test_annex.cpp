// Comments and files of records, and the comments tab, against the real
// server: the requests they send, the rules of their buttons, the files on
// disk, and the changes that come back from another workstation.
#include <HostLog.h>
#include <OrvCliApp.h>
#include <OrvCliSes.h>
#include <OrvServer.h>
#include <OrvTableTool.h>
#include <PopMessageBox.h>

#include <dialogs/CommentCreatorDialog.h>
#include <logbook/Attachments.h>
#include <logbook/COrvLogBook.h>
#include <logbook/ChangeRequest.h>
#include <logbook/CommentsWidget.h>
#include <logbook/FieldLists.h>
#include <logbook/LocationInfo.h>
#include <logbook/LogBookWidget.h>
#include <logbook/MessageListDelegate.h>
#include <logbook/TextCheck.h>

#include <CodePage.h>

#include <QDialogButtonBox>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QToolButton>
#include <QUrl>
#include <QtTest>

#include <memory>

#include "book_fixture.h"
#include "view_fixture.h"

using namespace viewfixture;

namespace {

// The fixture with a second user: the colleague W3 of the dispatcher W2.
QByteArray fixtureWithColleague()
{
    // JSON objects and arrays are handled by value here, so each changed level is put back into
    // the one above it: worker, array, tables, document. Leaving out one of these steps would lose
    // the change.
    QJsonObject doc = QJsonDocument::fromJson(fixture()).object();
    QJsonObject tables = doc["tables"].toObject();
    QJsonArray workers = tables["Workers"].toArray();
    for (int i = 0; i < workers.size(); ++i) {
        QJsonObject w = workers[i].toObject();
        if (w["KeyLink"] == "W3") {
            // Ties worker W3 to the new user, so that the login "colleague" stands for W3. Both
            // halves are needed: this key and the U3 row below.
            w["UserKey"] = "U3";
            workers[i] = w;
        }
    }
    tables["Workers"] = workers;
    QJsonArray users = tables["OrvUsers"].toArray();
    users << row({{"KeyLink", "U3"}, {"login", "colleague"}, {"DepartmentKey", "DEP1"}, {"OrganizationKey", "ORG1"}});
    tables["OrvUsers"] = users;
    doc["tables"] = tables;
    return QJsonDocument(doc).toJson();
}

// Clicks through the button's own click(), so no mouse position is involved. QFAIL leaves only
// this helper: the test is marked as failed, but its next lines still run.
void clickAnswer(CPopMessageBox* box, QDialogButtonBox::ButtonRole role)
{
    for (QAbstractButton* b : box->buttonBox()->buttons())
        if (box->buttonBox()->buttonRole(b) == role) {
            b->click();
            return;
        }
    QFAIL("no such button");
}

}  // namespace

// Each test function, and each data row, gets its own server and book through init() and
// cleanup(). The dispatcher W2 works in ses_ and the book; other_ is the second workstation, whose
// writes reach the book as change messages after deliver().
class TestAnnex : public QObject, private BookFixture {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    // The URLs the view asked to open; the replaced desktop hook collects them and starts nothing.
    QList<QUrl> opened_;
    QString chosen_;  // what the file dialogs answer

    LogBookWidget* home() const { return book_->form()->homeLogbook; }
    void deliver() { QTest::qWait(0); QCoreApplication::processEvents(); }
    void select(LogBookTab* tab, const char* key)
    {
        // The record has to be in the tab's loaded table already, so deliver() must have run for
        // one written by other_.
        tab->tableTool()->setCurrentRecord(tab->recordByKeyLink(tab->table("LogbookRecords"), key));
    }
    // A comment written on another workstation.
    void comment(const char* key, const char* author, const char* record, const QVariant& readed,
                 const QString& text = QStringLiteral("Замечание"))
    {
        // Sent through other_, so it never counts in updates(). readed has three useful forms: an
        // invalid QVariant stores NULL and 0.0 stores a zero time, both unread, while a time such
        // as T0 + 50 means read.
        ChangeRequest r("LogbookComments", LogbookCommentFields, fieldCount(LogbookCommentFields));
        MDRData* row = r.addRow(MDR_FLAG_INSERT, key);
        r.setText(row, "WorkerKey", author);
        r.setText(row, "RecordKey", record);
        r.setText(row, "text_", text.toUtf8());
        // The same time for every comment made here, so tests should not rely on time to order two
        // of them.
        r.setTime(row, "commentTime", T0 + 100);
        if (readed.isValid())
            r.setTime(row, "readedTime", readed.toDouble());
        else
            r.setNull(row, "readedTime");
        r.post(row);
        QVERIFY(r.send(other_.get()));
        // Without this the row would be on the server but not yet in the lists under test.
        deliver();
    }
    // The writes of the dispatcher's workstation.
    QVector<orv::ObservedRequest> updates(const QString& table) const
    {
        // The session filter leaves out what the test itself wrote through other_, so the counts
        // are those of the view's own requests.
        QVector<orv::ObservedRequest> out;
        for (const auto& r : server_->requests())
            if (r.kind == "SqlUpdate" && r.table == table && r.session == ses_->SessionId())
                out << r;
        return out;
    }
    QVariant stored(const char* table, const char* key, const char* field) const
    {
        // Field and table names are put into the statement; the key is bound.
        std::unique_ptr<MDArray> a(ses_->SqlRequest(QStringLiteral("SELECT %1 FROM %2 WHERE KeyLink = ?").arg(field, table).toUtf8(),
                                                    {QString::fromLatin1(key)}));
        if (!a || MDARecCount(a.get()) != 1)
            return QStringLiteral("<none>");
        const MDRField* f = MDRFldByNum(a.get(), 0);
        const MDRData* r = MDARec(a.get(), 0, 0);
        if (MDRIsNull(f, r))
            return QVariant();
        return f->type == MDR_TIME ? QVariant(MDRGetAsDouble(f, r)) : QVariant(QString::fromUtf8(MDRGetBytes(f, r)));
    }
    QListWidget* comments(LogBookTab* tab) const { return tab->form()->commentsList; }
    CommentCreatorDialog* editor() const { return home()->commentCreatorDialog(); }
    // Types a comment into the open editor and applies it.
    void typeAndApply(const QString& text)
    {
        // The editor has to be open already. Setting the text is what must enable the apply
        // button, which is checked before the click because a disabled button would ignore it.
        QVERIFY(editor()->isVisible());
        editor()->editor()->setPlainText(text);
        QVERIFY(editor()->applyButton()->isEnabled());
        editor()->applyButton()->click();
        // A successful comment appears in the list only when the server's message has come back.
        deliver();
    }
    QString writeFile(const QString& name, qint64 size)
    {
        // Returns the path to put into chosen_. If the file cannot be created the result is empty,
        // which the view would take for a cancelled dialog.
        const QString path = dir_.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        f.write(QByteArray(size, 'x'));
        return path;
    }

private slots:
    void init()
    {
        // Qt registers resources linked from a static library only when asked to, and the icons
        // are needed before the first window is built.
        Q_INIT_RESOURCE(icons);
        SetOrvHostLogSink([](const QString&) {});
        // The database is named after the function and the data row, so no run finds rows left by
        // another.
        const QString error = startBook(
            dir_.filePath(QStringLiteral("annex-%1-%2.sqlite").arg(QTest::currentTestFunction(), QTest::currentDataTag())),
            fixtureWithColleague(), "colleague");
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(other_->IsConnected());
        // Shown, so that lists and tables can have the keyboard focus.
        book_->show();
        // The Delete and Home tests depend on the keyboard focus, which a widget has only in an
        // active window.
        QVERIFY(QTest::qWaitForWindowActive(book_.get()));
        opened_.clear();
        chosen_.clear();
        // Real dialogs would block the test and a real open would start another program. The hooks
        // answer from chosen_ and record into opened_ instead.
        Attachments::Desktop& d = home()->desktop();
        d.openFileName = [this](QWidget*, const QString&, const QString&) { return chosen_; };
        d.saveFileName = [this](QWidget*, const QString&, const QString&) { return chosen_; };
        d.openUrl = [this](const QUrl& url) {
            opened_ << url;
            return true;
        };
        // updates() and the request checks read what this recording collects.
        server_->setRecording(true);
    }

    void cleanup() { stopBook(); }

    // ---------------------------------------------------------------- comments

    void commentListAndButtons()
    {
        // RA now has two comments, the fixture's CM1 by another worker, unread, and one's own,
        // read. RX, the deleted record, gets one of one's own, unread.
        comment("CW2", "W2", "RA", T0 + 200, QStringLiteral("Своё"));
        comment("CX", "W2", "RX", QVariant());
        QToolButton* create = home()->form()->createCommentButton;
        QToolButton* remove = home()->form()->deleteCommentButton;
        QToolButton* read = home()->form()->readedCommentButton;

        select(home(), "RA");
        QListWidget* list = comments(home());
        QCOMPARE(list->count(), 2);
        QListWidgetItem* theirs = list->item(0);
        QCOMPARE(theirs->text(), QStringLiteral("Проверено"));
        QCOMPARE(theirs->data(MessageListDelegate::KeyRole).toString(), QStringLiteral("CM1"));
        QCOMPARE(theirs->data(MessageListDelegate::AuthorRole).toString(), QStringLiteral("ФамилияW3 И. П."));
        QCOMPARE(theirs->data(MessageListDelegate::ReadRole).toBool(), false);
        // For another's comment the role is left unset, not set to false.
        QVERIFY(!theirs->data(MessageListDelegate::OwnCommentRole).isValid());
        QVERIFY(theirs->toolTip().isEmpty());
        QListWidgetItem* mine = list->item(1);
        QVERIFY(mine->data(MessageListDelegate::OwnCommentRole).toBool());
        QVERIFY(mine->data(MessageListDelegate::ReadRole).toBool());
        QVERIFY(mine->toolTip().startsWith(QStringLiteral("Прочитано ")));

        // Row 0 is current: another's comment, so no delete; one unread: read on.
        QVERIFY(create->isEnabled());
        QVERIFY(!remove->isEnabled());
        QVERIFY(read->isEnabled());
        list->setCurrentRow(1);
        QVERIFY(remove->isEnabled());
        // A double click on another's comment opens nothing.
        list->setCurrentRow(0);
        // Calls the handler directly in place of the double click.
        home()->changeCommentRequest();
        QVERIFY(!editor()->isVisible());

        // A deleted record: nothing to create or delete, own comment or not.
        select(home(), "RX");
        // The comment is by W2 and still may not be deleted, so it is the record's state that
        // turns the button off.
        QCOMPARE(list->count(), 1);
        QVERIFY(!create->isEnabled());
        QVERIFY(!remove->isEnabled());
        // ... but one's own comment still opens for a change.
        home()->changeCommentRequest();
        QVERIFY(editor()->isVisible());
        editor()->close();

        // A record without comments: an empty list, nothing to read.
        select(home(), "RO");
        QCOMPARE(list->count(), 0);
        QVERIFY(create->isEnabled());
        QVERIFY(!remove->isEnabled() && !read->isEnabled());

        // The Delete key with the list focused and its button off does nothing.
        server_->clearRequests();
        // Selecting RA makes row 0 current, another's comment, so the delete button is off. The
        // key must not fall through to the record behind the list either, hence the check on
        // LogbookRecords.
        select(home(), "RA");
        list->setFocus();
        QTest::keyClick(home(), Qt::Key_Delete);
        QVERIFY(!home()->messageBox()->isVisible());
        QVERIFY(updates("LogbookRecords").isEmpty());
    }

    void newCommentsAndChanges()
    {
        // A fixed clock makes the times below exact: T0 + 1000 for the first comment, T0 + 2000
        // for its change.
        ses_->SetClock(T0 + 1000);
        // On one's own record: read at once.
        select(home(), "RA");
        home()->form()->createCommentButton->click();
        QVERIFY(editor()->commentKey().isEmpty());
        typeAndApply(QStringLiteral("Принято"));
        // The count comes first because last() needs a list that is not empty.
        QCOMPARE(updates("LogbookComments").size(), 1);
        orv::ObservedRow own = updates("LogbookComments").last().rows.value(0);
        // In the recorded rows 1 is a new row, 2 a change and 4 a delete.
        QCOMPARE(own.flag, 1);
        QCOMPARE(own.values.value("RecordKey").toString(), QStringLiteral("RA"));
        QCOMPARE(own.values.value("WorkerKey").toString(), QStringLiteral("W2"));
        // The author of the record is the one writing, so the read time is the moment of sending.
        QCOMPARE(own.values.value("readedTime").toDouble(), T0 + 1000);
        QCOMPARE(comments(home())->count(), 2);

        // On another worker's record: unread, waiting for its author.
        select(home(), "RD");
        home()->form()->createCommentButton->click();
        typeAndApply(QStringLiteral("  "));  // blanks are a text
        orv::ObservedRow theirs = updates("LogbookComments").last().rows.value(0);
        QCOMPARE(theirs.values.value("text_").toString(), QStringLiteral("  "));
        // Unread is sent as an explicit NULL: the field is marked as set and its value is null.
        QVERIFY(theirs.marked.contains("readedTime"));
        QVERIFY(theirs.values.value("readedTime").isNull());

        // A change keeps the key, the record and the read state.
        select(home(), "RA");
        // Row 0 is the fixture's CM1, row 1 the comment just written.
        comments(home())->setCurrentRow(1);
        const QString key = comments(home())->currentItem()->data(MessageListDelegate::KeyRole).toString();
        ses_->SetClock(T0 + 2000);
        home()->changeCommentRequest();
        QCOMPARE(editor()->commentKey(), key);
        QCOMPARE(editor()->text(), QStringLiteral("Принято"));
        typeAndApply(QStringLiteral("Принято, уточнено"));
        orv::ObservedRow change = updates("LogbookComments").last().rows.value(0);
        QCOMPARE(change.flag, 2);
        QCOMPARE(change.keyLink, key);
        // RecordKey and readedTime are not among the marked fields, so the server keeps them. That
        // is why the read time is still T0 + 1000 although the clock stands at T0 + 2000.
        QCOMPARE(change.marked, QStringList({"WorkerKey", "commentTime", "text_"}));
        QCOMPARE(stored("LogbookComments", key.toLatin1(), "readedTime").toDouble(), T0 + 1000);
        QCOMPARE(stored("LogbookComments", key.toLatin1(), "text_").toString(), QStringLiteral("Принято, уточнено"));
        // After a change the create button starts an empty new comment.
        home()->form()->createCommentButton->click();
        // The key and text of the comment edited before must not stay, or the new comment would
        // overwrite it.
        QVERIFY(editor()->commentKey().isEmpty() && editor()->text().isEmpty());
        editor()->close();
        ses_->SetClock(0);
    }

    void failedCommentComesBack()
    {
        // A new comment and a change of one's own, each refused once by the server.
        comment("CW", "W2", "RA", QVariant(), QStringLiteral("Было"));
        select(home(), "RA");
        // The change runs first, while row 1 is CW; the new comment is added in the second pass.
        for (const bool change : {true, false}) {
            if (change) {
                comments(home())->setCurrentRow(1);
                home()->changeCommentRequest();
            } else {
                home()->form()->createCommentButton->click();
            }
            const QString key = editor()->commentKey();
            // An empty key is how the editor tells a new comment from a change.
            QCOMPARE(key.isEmpty(), !change);
            // The bool becomes a number: the change writes "Текст 1" and the new comment "Текст
            // 0". The last check of the test looks for the first of them in CW.
            const QString typed = QStringLiteral("Текст %1\nвторая строка").arg(change);
            server_->clearRequests();
            // Only the next request is refused, so the second click below gets through with
            // nothing reset.
            server_->failNext(1);
            typeAndApply(typed);
            // A refused request is recorded too: 1 after the failure and 2 after the repeat.
            QCOMPARE(updates("LogbookComments").size(), 1);
            QVERIFY(home()->messageBox()->isVisible());
            QVERIFY(home()->messageBox()->text().contains(change ? QStringLiteral("Не удалось изменить комментарий")
                                                                 : QStringLiteral("Не удалось добавить новый комментарий")));
            // The editor is back with the text and its key, ready to send again.
            QVERIFY(editor()->isVisible());
            QCOMPARE(editor()->text(), typed);
            // If the key were lost here, repeating a change would create a second comment.
            QCOMPARE(editor()->commentKey(), key);
            QVERIFY(editor()->applyButton()->isEnabled());
            home()->messageBox()->close();
            editor()->applyButton()->click();
            deliver();
            QVERIFY(!editor()->isVisible());
            QCOMPARE(updates("LogbookComments").size(), 2);
            const orv::ObservedRow sent = updates("LogbookComments").last().rows.value(0);
            QCOMPARE(sent.flag, change ? 2 : 1);
            QCOMPARE(sent.values.value("text_").toString(), typed);
            // The editor must also keep the record it was opened for, not just the text.
            if (!change)
                QCOMPARE(sent.values.value("RecordKey").toString(), QStringLiteral("RA"));
        }
        QCOMPARE(stored("LogbookComments", "CW", "text_").toString(), QStringLiteral("Текст 1\nвторая строка"));
    }

    // In a Windows-1251 session "≤" and "✓" would be stored as "?": the comment is refused, its text stays.
    void commentWithUnsavableCharacters()
    {
        // The same text would be accepted in UTF-8; it is the session's code page that decides.
        QVERIFY(ses_->SetCodePage(QStringLiteral("Windows-1251")));
        select(home(), "RA");
        home()->form()->createCommentButton->click();
        const QString typed = QStringLiteral("≤ 5 ✓ Ж");
        server_->clearRequests();
        typeAndApply(typed);
        // Refused before anything is sent, unlike the failure above, where the server had to
        // answer.
        QVERIFY(updates("LogbookComments").isEmpty());
        QVERIFY(home()->messageBox()->isVisible());
        QVERIFY2(home()->messageBox()->text().contains(QStringLiteral("Текст содержит символы, которые нельзя сохранить: ≤ ✓")),
                 qPrintable(home()->messageBox()->text()));
        QVERIFY(editor()->isVisible());
        QCOMPARE(editor()->text(), typed);
        // Mended, it is stored as typed.
        home()->messageBox()->close();
        // The editor is still open from the refusal, so the text is replaced in place.
        typeAndApply(QStringLiteral("не более 5 Ж"));
        QCOMPARE(updates("LogbookComments").size(), 1);
        QCOMPARE(updates("LogbookComments").at(0).rows.value(0).values.value("text_").toString(), QStringLiteral("не более 5 Ж"));
    }

    void commentTargetsGoneMeanwhile()
    {
        // The editor keeps its record: a record deleted while it is open refuses the comment aloud.
        select(home(), "RA");
        home()->form()->createCommentButton->click();
        // Status 2 is what makes a record deleted. Only this field is set, the rest of RA stays as
        // it was.
        ChangeRequest del("LogbookRecords", LogbookRecordFields, fieldCount(LogbookRecordFields));
        MDRData* row = del.addRow(MDR_FLAG_UPDATE, "RA");
        del.setInt(row, "status", 2);
        del.post(row);
        QVERIFY(del.send(other_.get()));
        deliver();
        QVERIFY(!home()->form()->createCommentButton->isEnabled());
        // With the selection on RD, a comment that followed the selection would go through there.
        // It must be refused for RA instead.
        select(home(), "RD");  // the selection moves elsewhere meanwhile
        server_->clearRequests();
        typeAndApply(QStringLiteral("Поздно"));
        QVERIFY(updates("LogbookComments").isEmpty());
        QVERIFY(home()->messageBox()->isVisible());
        QVERIFY(home()->messageBox()->text().contains(QStringLiteral("Не удалось добавить новый комментарий")));
        // The text comes back to be copied; applying it again is refused again.
        QVERIFY(editor()->isVisible());
        QCOMPARE(editor()->text(), QStringLiteral("Поздно"));
        // Here the button is off after the refusal, since the same text would be refused again.
        // New typing turns it on, and typeAndApply() checks that.
        QVERIFY(!editor()->applyButton()->isEnabled());
        home()->messageBox()->close();
        typeAndApply(QStringLiteral("Поздно!"));
        QVERIFY(updates("LogbookComments").isEmpty());
        QVERIFY(home()->messageBox()->isVisible());
        QCOMPARE(editor()->text(), QStringLiteral("Поздно!"));
        editor()->close();

        // A comment changed after it was deleted elsewhere: the same.
        comment("CW", "W2", "RD", QVariant());
        select(home(), "RD");
        comments(home())->setCurrentRow(0);
        home()->changeCommentRequest();
        ChangeRequest gone("LogbookComments", LogbookCommentFields, fieldCount(LogbookCommentFields));
        // A delete needs nothing but the key.
        gone.post(gone.addRow(MDR_FLAG_DELETE, "CW"));
        QVERIFY(gone.send(other_.get()));
        deliver();
        typeAndApply(QStringLiteral("Изменено"));
        // The view finds out by itself that CW is gone, so no request is sent.
        QVERIFY(updates("LogbookComments").isEmpty());
        QVERIFY(home()->messageBox()->text().contains(QStringLiteral("Не удалось изменить комментарий")));
        QCOMPARE(editor()->text(), QStringLiteral("Изменено"));
        QCOMPARE(editor()->commentKey(), QStringLiteral("CW"));
        editor()->close();

        // A record without author is refused before anything is typed.
        ChangeRequest rec("LogbookRecords", LogbookRecordFields, fieldCount(LogbookRecordFields));
        // No WorkerKey is set, which leaves the record without an author.
        MDRData* r = rec.addRow(MDR_FLAG_INSERT, "RN");
        rec.setText(r, "ShiftKey", "SO");
        rec.setInt(r, "status", 0);
        rec.setTime(r, "recordTime", T0 + 400);
        rec.post(r);
        QVERIFY(rec.send(other_.get()));
        deliver();
        select(home(), "RN");
        // Closes the box left by the refusal above; otherwise the check for a visible box would
        // pass without a new one.
        home()->messageBox()->close();
        home()->form()->createCommentButton->click();
        QVERIFY(!editor()->isVisible());
        QVERIFY(home()->messageBox()->isVisible());
    }

    void deletingComments()
    {
        // Together with CM1 the list now has three comments. The two new ones have equal times, so
        // the test reads the key of row 1 instead of assuming which of them it is.
        comment("CW1", "W2", "RA", QVariant());
        comment("CW2", "W2", "RA", QVariant());
        select(home(), "RA");
        QListWidget* list = comments(home());
        list->setCurrentRow(1);
        const QString asked = list->currentItem()->data(MessageListDelegate::KeyRole).toString();
        list->setFocus();
        QTest::keyClick(home(), Qt::Key_Delete);
        QVERIFY(home()->messageBox()->isVisible());
        // The answer deletes the comment asked about, not the one selected by then.
        list->setCurrentRow(2);
        clickAnswer(home()->messageBox(), QDialogButtonBox::YesRole);
        QCOMPARE(updates("LogbookComments").size(), 1);
        QCOMPARE(updates("LogbookComments").last().rows.value(0).flag, 4);
        QCOMPARE(updates("LogbookComments").last().rows.value(0).keyLink, asked);
        deliver();
        // Three comments less the one deleted.
        QCOMPARE(list->count(), 2);

        // A failed delete is shown.
        list->setCurrentRow(1);
        home()->deleteCommentRequest();
        // Set after the question has opened, so that the refused request is the delete itself.
        server_->failNext(1);
        clickAnswer(home()->messageBox(), QDialogButtonBox::YesRole);
        QCOMPARE(home()->messageBox()->text(), QStringLiteral("<center>Не удалось удалить комментарий!</center>"));
        // No leaves it.
        home()->deleteCommentRequest();
        clickAnswer(home()->messageBox(), QDialogButtonBox::NoRole);
        // One delete that worked and one that failed; the question answered with No added nothing.
        QCOMPARE(updates("LogbookComments").size(), 2);
    }

    void markingRead()
    {
        // CU has a zero read time and counts as unread, CR has a real one and does not. With the
        // fixture's CM1 two comments are left to mark.
        comment("CU", "W1", "RA", 0.0);
        comment("CR", "W1", "RA", T0 + 50);
        select(home(), "RA");
        // Read all: one request with a row per unread comment only.
        home()->form()->readedCommentButton->menu()->actions().first()->trigger();
        QCOMPARE(updates("LogbookComments").size(), 1);
        QStringList keys;
        const orv::ObservedRequest readAll = updates("LogbookComments").last();
        for (const auto& r : readAll.rows) {
            keys << r.keyLink;
            // Only the read time is marked, so marking another worker's comment does not touch its
            // text or author.
            QCOMPARE(r.marked, QStringList({"readedTime"}));
        }
        QCOMPARE(keys, QStringList({"CM1", "CU"}));
        deliver();
        QVERIFY(!home()->form()->readedCommentButton->isEnabled());
        // Nothing unread: nothing sent.
        home()->setAllCommentsReaded();
        home()->setCurrentCommentReaded();
        QCOMPARE(updates("LogbookComments").size(), 1);

        // A failed read is shown.
        comment("CV", "W1", "RA", QVariant());
        select(home(), "RA");
        // The new comment is the only unread one by now and is expected in the last row.
        comments(home())->setCurrentRow(comments(home())->count() - 1);
        server_->failNext(1);
        home()->form()->readedCommentButton->click();
        QCOMPARE(home()->messageBox()->text(),
                 QStringLiteral("<center>Не удалось отметить комментарий как прочитанный!</center>"));
    }

    void homeFromCommentsAndFiles_data()
    {
        QTest::addColumn<bool>("files");
        // Keys and modifiers are passed as int and turned back into Qt's types when the key is
        // sent.
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("selectedShift");
        QTest::addColumn<int>("modifiers");
        // A one-column table moves to another row only with Ctrl+Home.
        QTest::newRow("comments, Home, interval") << false << int(Qt::Key_Home) << false << 0;
        QTest::newRow("comments, Home, shift") << false << int(Qt::Key_Home) << true << 0;
        QTest::newRow("comments, HomePage, shift") << false << int(Qt::Key_HomePage) << true << 0;
        QTest::newRow("files, Ctrl+Home, shift") << true << int(Qt::Key_Home) << true << int(Qt::ControlModifier);
        QTest::newRow("files, Ctrl+Home, interval") << true << int(Qt::Key_Home) << false << int(Qt::ControlModifier);
        QTest::newRow("files, HomePage, interval") << true << int(Qt::Key_HomePage) << false << 0;
    }

    void homeFromCommentsAndFiles()
    {
        QFETCH(bool, files);
        QFETCH(int, key);
        QFETCH(bool, selectedShift);
        QFETCH(int, modifiers);
        // Two items in each list, so that Home has somewhere to move within it.
        comment("CW", "W3", "RA", QVariant());
        ChangeRequest r("LogbookFiles", LogbookFilesFields, fieldCount(LogbookFilesFields));
        // Inside this loop key is the file's key and hides the Qt key fetched above.
        for (const char* key : {"F2", "F3"}) {
            MDRData* row = r.addRow(MDR_FLAG_INSERT, key);
            r.setText(row, "RecordKey", "RA");
            r.setText(row, "WorkerKey", "W3");
            r.setText(row, "fileName", QByteArray(key) + ".txt");
            r.post(row);
        }
        QVERIFY(r.send(other_.get()));
        deliver();
        // Both ways of leaving the home view are covered: picking a shift, or an interval of one
        // day on each side of T0.
        if (selectedShift)
            home()->uploadRecordsIn(QStringLiteral("SO"));
        else
            home()->uploadRecordsIn(KelTime_to_DateTime(T0 - 86400, -1), KelTime_to_DateTime(T0 + 86400, -1));
        // Mode 1 is the home view the key should lead to, so starting there would prove nothing.
        QVERIFY(home()->mode() != 1);
        select(home(), "RA");
        QAbstractItemView* list = files ? static_cast<QAbstractItemView*>(home()->form()->filesTable)
                                        : static_cast<QAbstractItemView*>(comments(home()));
        QCOMPARE(list->model()->rowCount(), 2);
        list->setFocus();
        // From row 1 the list could use Home itself and move to row 0. The test wants the key to
        // take the whole view home even then.
        list->setCurrentIndex(list->model()->index(1, 0));
        QTest::keyClick(list, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(home()->mode(), 1);
        // SO is the open shift.
        QCOMPARE(home()->workshiftKeyLink(), QStringLiteral("SO"));
    }

    // ---------------------------------------------------------------- files

    void attaching_data()
    {
        // The limit itself is still accepted, and an empty file is a valid attachment; the first
        // refused size is one byte more.
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("sent");
        QTest::newRow("empty") << qint64(0) << true;
        QTest::newRow("at the limit") << Attachments::kMaxSize << true;
        QTest::newRow("one byte over") << Attachments::kMaxSize + 1 << false;
    }

    void attaching()
    {
        QFETCH(qint64, size);
        QFETCH(bool, sent);
        select(home(), "RA");
        QVERIFY(home()->form()->createFileButton->isEnabled());
        chosen_ = writeFile(QStringLiteral("схема.pdf"), size);
        home()->form()->createFileButton->click();
        const auto sends = updates("LogbookFiles");
        // The size is judged before sending, so a file over the limit causes no request.
        QCOMPARE(sends.size(), sent ? 1 : 0);
        if (!sent) {
            QVERIFY(home()->messageBox()->text().contains(QStringLiteral("Размер файла слишком большой!")));
            return;
        }
        const orv::ObservedRow r = sends.first().rows.value(0);
        QCOMPARE(r.values.value("fileName").toString(), QStringLiteral("схема.pdf"));
        QCOMPARE(r.values.value("RecordKey").toString(), QStringLiteral("RA"));
        QCOMPARE(r.values.value("WorkerKey").toString(), QStringLiteral("W2"));
        QCOMPARE(r.values.value("fileData").toByteArray().size(), int(size));
        // The request is recorded at the click, but the table shows the file only after the
        // server's message has arrived.
        deliver();
        QCOMPARE(home()->form()->filesTable->rowCount(), 1);
        QCOMPARE(home()->form()->filesTable->item(0, 0)->text(), QStringLiteral("схема.pdf"));
    }

    void attachingFailures()
    {
        select(home(), "RA");
        // Cancelled: nothing at all.
        chosen_.clear();
        home()->createFileRequest();
        QVERIFY(!home()->messageBox()->isVisible());
        // Unreadable: shown, nothing stored.
        chosen_ = dir_.filePath(QStringLiteral("missing.txt"));
        home()->createFileRequest();
        QVERIFY(home()->messageBox()->text().contains(QStringLiteral("Не удалось прочитать файл")));
        // A long name is shortened before its extension, within the field's bytes.
        const QString longName = QString(80, QChar(0x0416)) + QStringLiteral(".docx");
        chosen_ = writeFile(longName, 3);
        home()->createFileRequest();
        // A failed send is shown.
        server_->failNext(1);
        home()->createFileRequest();
        QCOMPARE(home()->messageBox()->text(), QStringLiteral("<center>Не удалось загрузить файл</center>"));
        const auto sends = updates("LogbookFiles");
        // The shortened file and the refused one. The cancelled and the unreadable file sent
        // nothing.
        QCOMPARE(sends.size(), 2);
        const QString stored = sends.first().rows.value(0).values.value("fileName").toString();
        QVERIFY(stored.endsWith(QStringLiteral(".docx")));
        QVERIFY(stored.toUtf8().size() <= 100);
        QCOMPARE(stored, QString(47, QChar(0x0416)) + QStringLiteral(".docx"));
    }

    // A name the code page cannot hold: its other characters are kept, "_" stands for the rest, the user is told.
    void attachingUnsavableName()
    {
        QVERIFY(ses_->SetCodePage(QStringLiteral("Windows-1251")));
        select(home(), "RA");
        chosen_ = writeFile(QStringLiteral("≤ 5 ✓ Ж.txt"), 3);
        home()->createFileRequest();
        const auto sends = updates("LogbookFiles");
        // A comment with such characters is refused, but a file is stored under a changed name.
        // Two characters are replaced, and the rest, the Cyrillic letter included, is kept.
        QCOMPARE(sends.size(), 1);
        QCOMPARE(sends.first().rows.value(0).values.value("fileName").toString(), QStringLiteral("_ 5 _ Ж.txt"));
        QVERIFY(home()->messageBox()->isVisible());
        const QString said = home()->messageBox()->text();
        QVERIFY2(said.contains(QStringLiteral("Имя файла содержит символы, которые нельзя сохранить: ≤ ✓")), qPrintable(said));
        // The message shows the characters and also the name under which the file can be found.
        QVERIFY2(said.contains(QStringLiteral("«_ 5 _ Ж.txt»")), qPrintable(said));
        deliver();
        QCOMPARE(home()->form()->filesTable->item(0, 0)->text(), QStringLiteral("_ 5 _ Ж.txt"));
    }

    void savingAndOpening()
    {
        select(home(), "RD");
        QTableWidget* files = home()->form()->filesTable;
        QCOMPARE(files->rowCount(), 1);
        QVERIFY(home()->form()->saveFileButton->isEnabled());
        // Cancelled dialog.
        chosen_.clear();
        // Cancelling a save is reported, whereas cancelling the choice of a file to attach is
        // silent.
        home()->form()->saveFileButton->click();
        QCOMPARE(home()->messageBox()->text(), QStringLiteral("<center>Некорректный путь для сохранения файла!</center>"));
        // A place that cannot be written: shown, and no question to open.
        chosen_ = dir_.filePath(QStringLiteral("no-such-dir/схема.txt"));
        home()->saveFileRequest();
        QCOMPARE(home()->messageBox()->text(), QStringLiteral("<center>Не удалось сохранить файл!</center>"));
        // Saved whole; No keeps the file and forgets the path.
        chosen_ = dir_.filePath(QStringLiteral("saved.txt"));
        home()->saveFileRequest();
        QCOMPARE(home()->messageBox()->title(), QStringLiteral("Открытие файла"));
        clickAnswer(home()->messageBox(), QDialogButtonBox::NoRole);
        QFile saved(chosen_);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("abc"));
        // The view keeps the saved path in this property while the question is open. A path left
        // after No could be opened by a later answer.
        QVERIFY(home()->property("saved_from_logbook").toString().isEmpty());
        QVERIFY(opened_.isEmpty());
        // Yes opens the saved file.
        home()->saveFileRequest();
        clickAnswer(home()->messageBox(), QDialogButtonBox::YesRole);
        QCOMPARE(opened_, QList<QUrl>({QUrl::fromLocalFile(chosen_)}));
        // The desktop refusing is shown.
        home()->desktop().openUrl = [](const QUrl&) { return false; };
        home()->saveFileRequest();
        clickAnswer(home()->messageBox(), QDialogButtonBox::YesRole);
        QCOMPARE(home()->messageBox()->title(), QStringLiteral("Ошибка открытия файла"));
    }

    void openingStoredNames_data()
    {
        // A stored name comes from another workstation and may hold a path. Just its last part is
        // used, with both "/" and "\\" as separators, and a name with nothing usable left becomes
        // "file". So "../../outside.txt" opens as "outside.txt" and ".." as "file".
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<bool>("asks");
        QTest::newRow("plain") << "схема.txt" << "схема.txt" << false;
        QTest::newRow("parent dirs") << "../../outside.txt" << "outside.txt" << false;
        QTest::newRow("absolute") << "/etc/passwd" << "passwd" << false;
        QTest::newRow("backslashes") << "C:\\docs\\акт.doc" << "акт.doc" << false;
        QTest::newRow("empty") << "" << "file" << false;
        QTest::newRow("dot dot") << ".." << "file" << false;
        QTest::newRow("script") << "run.sh" << "run.sh" << true;
        QTest::newRow("trailing dot") << "a.exe." << "a.exe." << true;
        QTest::newRow("desktop entry") << "a/start.DESKTOP" << "start.DESKTOP" << true;
    }

    void openingStoredNames()
    {
        QFETCH(QString, stored);
        QFETCH(QString, opened);
        QFETCH(bool, asks);
        ChangeRequest r("LogbookFiles", LogbookFilesFields, fieldCount(LogbookFilesFields));
        MDRData* row = r.addRow(MDR_FLAG_INSERT, "FN");
        r.setText(row, "RecordKey", "RA");
        r.setText(row, "WorkerKey", "W3");
        r.setText(row, "fileName", stored.toUtf8());
        const QByteArray data("data");
        // The contents are written to the row directly and not through a setter of ChangeRequest,
        // so the mark that the field was set has to be made by hand.
        const MDRVar blob = MDRVar::Blob(data);
        MDRSetVal(MDRFldByName(r.array(), "fileData"), row, &blob);
        MDRSetUser(MDRFldByName(r.array(), "fileData"), row, 1);
        r.post(row);
        QVERIFY(r.send(other_.get()));
        deliver();
        select(home(), "RA");
        QTableWidget* files = home()->form()->filesTable;
        QCOMPARE(files->rowCount(), 1);
        // Another worker's file is not deleted here.
        QVERIFY(!home()->form()->deleteFileButton->isEnabled());
        files->setFocus();
        // The key goes to the view with the table focused and its delete button off, so no
        // question may appear.
        QTest::keyClick(home(), Qt::Key_Delete);
        QVERIFY(!home()->messageBox()->isVisible());

        // Emits the table's signal in place of a mouse double click on the cell.
        emit files->cellDoubleClicked(0, 0);
        if (asks) {
            // For a name that could start a program nothing may be opened before the answer.
            QVERIFY(opened_.isEmpty());
            QVERIFY(home()->messageBox()->text().contains(QStringLiteral("может запустить программу")));
            clickAnswer(home()->messageBox(), QDialogButtonBox::YesRole);
        }
        QCOMPARE(opened_.size(), 1);
        const QString path = opened_.first().toLocalFile();
        QCOMPARE(QFileInfo(path).fileName(), opened);
        // The copy lies in a folder named after the file's key, so two files with the same name do
        // not overwrite each other.
        QCOMPARE(QFileInfo(path).dir().dirName(), QStringLiteral("FN"));
        const QString root = QFileInfo(path).dir().absolutePath();
        QFile copy(path);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("data"));
        // The copies go with the view.
        book_.reset();
        QVERIFY(!QFileInfo::exists(root));
    }

    void deletingFiles()
    {
        // One's own file of a deleted record stays; of a live one it goes.
        select(home(), "RD");
        QVERIFY(home()->form()->deleteFileButton->isEnabled());
        home()->form()->filesTable->setFocus();
        QTest::keyClick(home(), Qt::Key_Delete);
        // The answer must delete the file of RD that was asked about, although RA is selected by
        // then.
        select(home(), "RA");  // the selection moves while asked
        clickAnswer(home()->messageBox(), QDialogButtonBox::YesRole);
        QCOMPARE(updates("LogbookFiles").size(), 1);
        // F1 is the fixture's only file of RD, so the record is left with none and saving is
        // turned off.
        QCOMPARE(updates("LogbookFiles").first().rows.value(0).keyLink, QStringLiteral("F1"));
        QCOMPARE(updates("LogbookFiles").first().rows.value(0).flag, 4);
        deliver();
        select(home(), "RD");
        QCOMPARE(home()->form()->filesTable->rowCount(), 0);
        QVERIFY(!home()->form()->saveFileButton->isEnabled());

        // This file is one's own as well, but RX is deleted: it can still be saved, while deleting
        // it and adding another are off.
        ChangeRequest r("LogbookFiles", LogbookFilesFields, fieldCount(LogbookFilesFields));
        MDRData* row = r.addRow(MDR_FLAG_INSERT, "FX");
        r.setText(row, "RecordKey", "RX");
        r.setText(row, "WorkerKey", "W2");
        r.setText(row, "fileName", "x.txt");
        r.post(row);
        QVERIFY(r.send(other_.get()));
        deliver();
        select(home(), "RX");
        QCOMPARE(home()->form()->filesTable->rowCount(), 1);
        QVERIFY(!home()->form()->deleteFileButton->isEnabled());
        QVERIFY(!home()->form()->createFileButton->isEnabled());
        QVERIFY(home()->form()->saveFileButton->isEnabled());
    }

    void unsavableCharacters_data()
    {
        QTest::addColumn<QString>("codePage");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("listed");
        // One character outside the basic plane, two UTF-16 units. Checking unit by unit would
        // list two broken halves.
        const QString pair = QString::fromUcs4(U"\U0001F600");
        QTest::newRow("1251, fits") << "Windows-1251" << "Ж № 5 «а»" << "";
        QTest::newRow("1251, each once, in order") << "Windows-1251" << "≤ 5 ✓ Ж ≤" << "≤ ✓";
        QTest::newRow("1251, a pair is one character") << "Windows-1251" << QStringLiteral("a") + pair << pair;
        QTest::newRow("UTF-8, everything") << "UTF-8" << QStringLiteral("≤ ✓ ") + pair << "";
        // A lone surrogate cannot be displayed, so it is listed by its code, as is NUL.
        QTest::newRow("UTF-8, a lone surrogate") << "UTF-8" << QString(QChar(0xD800)) + "x" << "U+D800";
        // Joined from parts, because a NUL inside a plain literal would end the string there.
        QTest::newRow("NUL ends a stored text") << "UTF-8" << QString("a") + QChar(0) + "b" << "U+0000";
    }

    void unsavableCharacters()
    {
        QFETCH(QString, codePage);
        QFETCH(QString, text);
        QFETCH(QString, listed);
        QTextCodec* codec = QTextCodec::codecForName(codePage.toLatin1());
        QVERIFY(codec);
        QCOMPARE(TextCheck::listed(UnsavableChars(codec, text)), listed);
        const QString refusal = TextCheck::refusal(codec, text);
        // The refusal is empty exactly when nothing is listed, so callers can use it as the test
        // as well as the message.
        QCOMPARE(refusal.isEmpty(), listed.isEmpty());
        if (!listed.isEmpty())
            QCOMPARE(refusal, QStringLiteral("Текст содержит символы, которые нельзя сохранить: ") + listed);
    }

    void runsProgram_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("runs");
        // Only the last extension counts, in any case, after trailing dots and blanks are dropped,
        // since Windows ignores those when it opens a file. So "a.bat. . " runs and "a.exe.txt"
        // does not.
        QTest::newRow("plain") << "акт.pdf" << false;
        QTest::newRow("no type") << "README" << false;
        QTest::newRow("exe") << "a.exe" << true;
        QTest::newRow("upper case") << "A.EXE" << true;
        QTest::newRow("trailing dot") << "a.exe." << true;
        QTest::newRow("trailing blank") << "a.exe " << true;
        QTest::newRow("dots and blanks") << "a.bat. . " << true;
        QTest::newRow("type in the middle") << "a.exe.txt" << false;
        // Each type also names its data row, and is tried in upper case: "chm" becomes "file.CHM".
        for (const char* type : {"chm", "hlp", "jnlp", "vb", "wsc", "sct", "scf", "xll", "application", "gadget", "msh", "ps2"})
            QTest::newRow(type) << QStringLiteral("file.%1").arg(QString::fromLatin1(type).toUpper()) << true;
    }

    void runsProgram()
    {
        QFETCH(QString, name);
        QFETCH(bool, runs);
        QCOMPARE(Attachments::runsProgram(name), runs);
    }

    void attachmentNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("fitted");
        // The limit counts bytes, and a Cyrillic letter takes two in UTF-8. With 8 bytes ".txt"
        // takes 4 and two letters the rest; with 9 the spare byte stays unused, since half a
        // letter must not be stored.
        QTest::newRow("fits") << "акт.pdf" << 100 << "акт.pdf";
        QTest::newRow("cut before the extension") << "абвгд.txt" << 8 << "аб.txt";
        QTest::newRow("never half a character") << "абвгд.txt" << 9 << "аб.txt";
        QTest::newRow("no extension") << "абвгд" << 5 << "аб";
        // The extension alone takes 15 bytes and the limit is 6, so the name is cut as a whole:
        // "a." takes 2 bytes and two letters 4.
        QTest::newRow("extension too long to keep") << "a.абвгдеж" << 6 << "a.аб";
    }

    void attachmentNames()
    {
        QFETCH(QString, name);
        QFETCH(int, limit);
        QFETCH(QString, fitted);
        // The result is encoded bytes, so it is decoded before comparing; a letter cut in half
        // would show up here.
        QCOMPARE(QString::fromUtf8(Attachments::fitName(name, QTextCodec::codecForName("UTF-8"), limit)), fitted);
    }

    // ---------------------------------------------------------------- the comments tab

    void commentsTabLoad()
    {
        // Unread by NULL or by 0 both bring a record in; another's record and a read comment do not.
        comment("CN", "W3", "RM", QVariant());
        comment("CO", "W3", "RD", QVariant());
        comment("CP", "W3", "RX", T0 + 10);
        // Makes the tab's own query the first one recorded, which the checks on requests().first()
        // depend on.
        server_->clearRequests();
        book_->commentsRequest();
        auto* tab = qobject_cast<CommentsWidget*>(book_->form()->logbooks->currentWidget());
        QVERIFY(tab);
        QCOMPARE(book_->form()->logbooks->tabText(book_->form()->logbooks->currentIndex()), QStringLiteral("Комментарии (2)"));
        QVERIFY(tab->recordByKeyLink(tab->table("LogbookRecords"), "RA"));
        QVERIFY(tab->recordByKeyLink(tab->table("LogbookRecords"), "RM"));
        QVERIFY(!tab->recordByKeyLink(tab->table("LogbookRecords"), "RX"));
        QCOMPARE(tab->form()->additionalTab->count(), 1);  // no files page
        // The worker key is bound, not written into the statement.
        QVERIFY(!server_->requests().first().sql.contains(QStringLiteral("W2")));
        QCOMPARE(server_->requests().first().params, QVariantList({"W2"}));
        // Marker columns show their times, not icons.
        OrvTableTool* tool = tab->tableTool();
        const QModelIndex mark = tool->proxyIndexOf(tab->recordByKeyLink(tab->table("LogbookRecords"), "RM"),
                                                    tool->model()->fieldColumn("firstMarkTime"));
        // The column shows hours and minutes as text and has no icon.
        QVERIFY(QRegularExpression("^\\d\\d:\\d\\d$").match(mark.data().toString()).hasMatch());
        QVERIFY(!mark.data(Qt::DecorationRole).isValid());
        // A second click only activates it.
        book_->form()->logbooks->setCurrentIndex(0);
        book_->commentsRequest();
        // The home tab and one comments tab; a second request must not add another.
        QCOMPARE(book_->form()->logbooks->count(), 2);
        QCOMPARE(book_->form()->logbooks->currentWidget(), tab);

        // A comment on one of the user's records not listed yet brings it in.
        comment("CQ", "W3", "RO2", QVariant());  // no such record: nothing kept
        comment("CS", "W3", "RB", QVariant());   // the user's record of the closed shift
        // RB was not loaded with the tab, so it has to be fetched when the message about its
        // comment arrives. The count goes from 2 to 3.
        QVERIFY(tab->recordByKeyLink(tab->table("LogbookRecords"), "RB"));
        QVERIFY(!tab->recordByKeyLink(tab->table("LogbookComments"), "CQ"));
        QCOMPARE(tab->title(), QStringLiteral("Комментарии (3)"));
        // Another worker's record does not come in.
        comment("CT", "W3", "RO", QVariant());
        QVERIFY(!tab->recordByKeyLink(tab->table("LogbookRecords"), "RO"));
        QCOMPARE(tab->title(), QStringLiteral("Комментарии (3)"));

        // Reading the last unread comment of a record takes it off the list.
        select(tab, "RB");
        QCOMPARE(comments(tab)->count(), 1);
        tab->form()->readedCommentButton->click();
        deliver();
        QCOMPARE(book_->form()->logbooks->tabText(book_->form()->logbooks->indexOf(tab)), QStringLiteral("Комментарии (2)"));
        // Only the count drops, from 3 to 2. The record stays loaded in the tab's table, so a
        // lookup by key still finds it.
        QVERIFY(tab->recordByKeyLink(tab->table("LogbookRecords"), "RB"));

        // Closed, then built anew.
        book_->closeLogbook(book_->form()->logbooks->indexOf(tab));
        QCOMPARE(book_->form()->logbooks->count(), 1);
        book_->commentsRequest();
        QCOMPARE(book_->form()->logbooks->count(), 2);
    }

    void commentsTabFailedLoad()
    {
        // The refused request is the tab's first load. The tab opens all the same, with no count
        // in its title, and shows the error in its own box, not in that of the home tab.
        server_->failNext(1);
        book_->commentsRequest();
        auto* tab = qobject_cast<CommentsWidget*>(book_->form()->logbooks->currentWidget());
        QVERIFY(tab);
        QCOMPARE(tab->title(), QStringLiteral("Комментарии"));
        QVERIFY(tab->messageBox()->isVisible());
        QCOMPARE(tab->messageBox()->text(), QStringLiteral("<center>Не удалось загрузить комментарии!</center>"));
    }
};

// Supplies main() with the application object the widgets need. The moc file is included after it
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestAnnex)
#include "test_annex.moc"
