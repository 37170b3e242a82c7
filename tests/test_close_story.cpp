// The dispatcher's story on the demo data, through the toolbar and the real
// widgets: add a colleague to the open shift, close the shift with an
// accepting colleague and its drafts approved (another workstation sees it
// closed), look at a period and at yesterday's shift, its information and the
// report's preview, printed to PDF. With ORV_SCREENSHOT_DIR set, PNGs of the
// dialogs on the way.
#include <OrgStruct.h>
#include <OrvPreview.h>
#include <TemplateFiller.h>

#include <dialogs/AppendWorkerDialog.h>
#include <dialogs/CloseWorkshiftDialog.h>
#include <dialogs/CommentCreatorDialog.h>
#include <dialogs/DateTimeRangeDialog.h>
#include <dialogs/ReportDialog.h>
#include <dialogs/SecondMarkerDialog.h>
#include <dialogs/TimeExecutionDialog.h>
#include <dialogs/WorkshiftInfoDialog.h>
#include <dialogs/WorkshiftsDialog.h>

#include <QAction>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QListWidget>
#include <QPrintPreviewDialog>
#include <QTableWidget>
#include <QTimeEdit>
#include <QToolButton>

#include "dialogs_fixture.h"
#include "story_fixture.h"

using namespace dialogsfixture;

using storyfixture::shot;

namespace {

// These keys name rows of the demo data and must match it. They are compared with what the widgets
// report and are also put straight into the WHERE clauses below.
const char* Dispatcher = "E1000000000000000000000000000001";
const char* Petrov = "E1000000000000000000000000000002";
const char* Kuznetsov = "E1000000000000000000000000000004";
const char* OpenShift = "5A000000000000000000000000000002";
const char* Yesterday = "5A000000000000000000000000000001";

// An unreadable file gives an empty array instead of a failed check here, so the caller gets no
// separate signal that the file was missing.
QByteArray demo()
{
    QFile f(QStringLiteral(ORV_DEMO_JSON));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Types a text as key presses (any alphabet).
void type(QWidget* w, const QString& text)
{
    // The key code is unknown on purpose: the character travels as the event's text, so Cyrillic
    // needs no key mapping. sendEvent() delivers synchronously, so the widget has handled the
    // whole text when the loop ends.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(w, &press);
    }
}

}  // namespace

// One test slot holds the whole story because every stage works on the state left by the one
// before: the shift closed first is row 0 of the shift list later, and the report is that of the
// shift picked there.
class TestCloseStory : public QObject {
    Q_OBJECT
    Module m_;
    // The app is built on m_.other and the book on the app, both through raw pointers. Members are
    // destroyed in reverse order, so the book goes before the app and the app before m_.
    std::unique_ptr<COrvCliApp> otherApp_;
    std::unique_ptr<COrvLogBook> otherBook_;

    LogBookWidget* home() const { return m_.home(); }
    void trigger(const char* action)
    {
        // findChild() gives null for an unknown name, hence the test of the pointer first; the
        // action's name is printed on failure. A failed QVERIFY2 returns from this helper, not
        // from story().
        auto* a = m_.book->findChild<QAction*>(QLatin1String(action));
        QVERIFY2(a && a->isEnabled(), action);
        a->trigger();
    }
    // Expects the picker to be open already, so the caller clicks an add button first. Both the
    // append dialog and the closing dialog use the same picker of the home widget.
    void pick(const char* worker)
    {
        OrgStructDialog* picker = home()->orgStructDialog();
        QVERIFY(picker->isVisible());
        shot(picker, "orgstruct_picker");
        QVERIFY(picker->widget()->pickKey(worker));
    }

private slots:
    void story()
    {
        Q_INIT_RESOURCE(icons);
        // Midday today: the demo's open shift runs 08:00-20:00 and is not overdue.
        SetKelClock(DateTime_To_KelTime(QDateTime(QDate::currentDate(), QTime(12, 0))));
        // The clock is set before the start, so the log book never sees the real time of day while
        // loading the shift.
        QVERIFY(m_.start(demo()));
        QCOMPARE(home()->workshiftKeyLink(), QLatin1String(OpenShift));
        // Another workstation with the same log book open.
        otherApp_ = std::make_unique<COrvCliApp>(m_.other.get());
        otherBook_ = std::make_unique<COrvLogBook>(otherApp_.get());
        QVERIFY(otherBook_->ModuleStart());
        // Passes the second session's messages on to the second book, which is later expected to
        // show the shift as closed without any action in its own window.
        connect(m_.other.get(), &COrvCliSes::message, otherBook_.get(), &COrvLogBook::MessageData);
        m_.book->resize(1300, 700);
        m_.book->show();

        // Adding a colleague to the shift.
        trigger("appendWorkerAction");
        AppendWorkerDialog* append = home()->appendWorkerDialog();
        QVERIFY(append->isVisible());
        QTest::mouseClick(child<QToolButton>(append, "addButton"), Qt::LeftButton);
        pick(Kuznetsov);
        // The surname in the label shows that the picked key was resolved to a person, not merely
        // accepted.
        QVERIFY(child<QLabel>(append, "templateLabel")->text().contains("Кузнецов"));
        shot(append, "append_worker_dialog");
        QTest::mouseClick(child<QPushButton>(append, "applyButton"), Qt::LeftButton);
        QVERIFY(!append->isVisible());
        m_.deliver();

        // Closing: the drafts question, approved; a colleague accepts; the template filled in.
        trigger("closeWorkshiftAction");
        // The question comes before the closing dialog, which is expected to be visible after the
        // Yes answer.
        QCOMPARE(m_.box()->title(), QStringLiteral("Утверждение записей"));
        shot(m_.box(), "close_drafts_question");
        QVERIFY(m_.answer(QDialogButtonBox::YesRole));
        CloseWorkshiftDialog* closing = home()->closeWorkshiftDialog();
        QVERIFY(closing->isVisible());
        auto* filler = child<TemplateFiller>(closing, "templateFiller");
        // Checked before editor(1) is used: two parameters mean the valid indexes are 0 and 1.
        QCOMPARE(filler->countParameters(), 2);
        type(filler->editor(0), "с 08:00 по 20:00");
        type(filler->editor(1), "Иванов С. П.");
        QTest::mouseClick(child<QToolButton>(closing, "addWorkerButton"), Qt::LeftButton);
        pick(Petrov);
        QCOMPARE(child<QTableWidget>(closing, "workersTable")->rowCount(), 1);
        auto* closeButton = child<QPushButton>(closing, "closeWorkshiftButton");
        // A click on a disabled button does nothing, so this check puts the failure here and not
        // at the later visibility check.
        QVERIFY(closeButton->isEnabled());
        shot(closing, "close_workshift_dialog");
        QTest::mouseClick(closeButton, Qt::LeftButton);
        QVERIFY(!closing->isVisible());
        m_.deliver();
        QVERIFY(home()->isCloseWorkshift());
        QVERIFY(otherBook_->form()->homeLogbook->isCloseWorkshift());
        // The closing worker is the dispatcher who pressed the button; Petrov, who accepts the
        // shift, is looked for in a different table below.
        QCOMPARE(serverValue(m_.ses.get(), "LogbookWorkshifts", OpenShift, "CloseWorkerKey").toString(),
                 QLatin1String(Dispatcher));
        // The WHERE clause rides along in the table argument. After the Yes answer no record of
        // this shift may keep status 1.
        QCOMPARE(serverCount(m_.ses.get(), QStringLiteral("LogbookRecords WHERE ShiftKey = '%1' AND status = 1").arg(OpenShift)), 0);
        // Exactly one row must tie Petrov to the shift with opening = 0: zero would mean the
        // acceptance was lost, two that it was stored twice.
        QCOMPARE(serverCount(m_.ses.get(), QStringLiteral("LogbookWorkersWorkshift WHERE WorkshiftKey = '%1' AND WorkerKey = '%2' "
                                                          "AND opening = 0").arg(OpenShift, Petrov)),
                 1);
        // The closing record arrived and is current.
        QVERIFY(home()->currentRecord());
        // The name typed into the second template parameter must come back in the record's html,
        // which ties the filled template to the stored record.
        const QString html = QString::fromUtf8(DialogTools::bytesOf(home()->currentRecord(), "html"));
        QVERIFY2(html.contains("close_wshift") && html.contains("Иванов С. П."), qPrintable(html));

        // A period: yesterday, all day.
        trigger("selectIntervalAction");
        DateTimeRangeDialog* period = home()->dateTimeRangeDialog();
        const QDate yesterday = QDate::currentDate().addDays(-1);
        child<QDateEdit>(period, "startDateEdit")->setDate(yesterday);
        child<QTimeEdit>(period, "startTimeEdit")->setTime(QTime(0, 0));
        child<QDateEdit>(period, "endDateEdit")->setDate(yesterday);
        child<QTimeEdit>(period, "endTimeEdit")->setTime(QTime(23, 0));
        shot(period, "date_time_range_dialog");
        // The keypad Enter key has its own key code, apart from Return, and here it alone accepts
        // the period.
        QTest::keyClick(period, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(home()->mode(), 2);
        // The range ends at 23:00 and the 23:00 record is expected, so the upper bound is
        // inclusive.
        QCOMPARE(MDARecCount(home()->table("LogbookRecords")->array), 3);  // 20:00, 21:00 and 23:00

        // Yesterday's shift, below the one just closed.
        trigger("selectWorkshiftAction");
        WorkshiftsDialog* shifts = home()->workshiftsDialog();
        auto* list = child<QListWidget>(shifts, "workshiftsList");
        QCOMPARE(list->count(), 2);
        // Each item carries its shift key under UserRole. Checking row 0 proves the order before
        // row 1 is chosen as yesterday's shift.
        QCOMPARE(list->item(0)->data(Qt::UserRole).toString(), QLatin1String(OpenShift));
        list->setCurrentRow(1);
        shot(shifts, "workshifts_dialog");
        QTest::mouseClick(child<QPushButton>(shifts, "applyButton"), Qt::LeftButton);
        QCOMPARE(home()->mode(), 3);
        QCOMPARE(home()->workshiftKeyLink(), QLatin1String(Yesterday));

        // Its information.
        trigger("infoWorkshiftAction");
        WorkshiftInfoDialog* info = home()->workshiftInfoDialog();
        QVERIFY(info->isVisible());
        QCOMPARE(child<QLabel>(info, "openValue")->text(), QStringLiteral("Кузнецов Дмитрий Андреевич"));
        // A child widget counts as visible only while its window is shown, so this has to run
        // before Escape closes the dialog.
        QVERIFY(child<QLabel>(info, "closeValue")->isVisible());
        QCOMPARE(child<QTableWidget>(info, "workersTable")->rowCount(), 4);
        shot(info, "workshift_info_dialog");
        QTest::keyClick(info, Qt::Key_Escape);
        QVERIFY(!info->isVisible());

        // The report of that shift and its preview, printed to PDF.
        QTest::mouseClick(m_.book->findChild<QToolButton*>("reportButton"), Qt::LeftButton);
        ReportDialog* report = home()->reportDialog();
        QVERIFY(report->isVisible());
        QVERIFY(report->titleLabel()->text().contains("\nСмена "));
        shot(report, "report_dialog");
        QTest::mouseClick(child<QToolButton>(report, "printButton"), Qt::LeftButton);
        QPrintPreviewDialog* preview = report->preview()->previewDialog();
        QVERIFY(preview && preview->isVisible());
        shot(preview, "report_preview");
        QTemporaryDir dir;
        const QString pdfPath = dir.filePath("report.pdf");
        QVERIFY(report->preview()->printToPdf(pdfPath) >= 1);
        QFile pdf(pdfPath);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        const QByteArray bytes = pdf.readAll();
        // The newline keeps the page tree node, "/Type /Pages", from being counted as a page.
        QVERIFY(bytes.count("/Type /Page\n") >= 1);
        QByteArray title;
        // Builds the title as big-endian UTF-16, the form searched for in the PDF: "С" (U+0421)
        // becomes the bytes 04 21.
        for (const QChar c : home()->title())
            title.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
        QVERIFY(bytes.contains(title));
        preview->close();
        report->close();

        // The record editors as the record operations open them.
        CommentCreatorDialog* comment = home()->commentCreatorDialog();
        comment->clear();
        comment->show();
        type(comment->editor(), "Проверено, замечаний нет");
        shot(comment, "comment_creator_dialog");
        comment->close();
        // The casts give both pointers one common type, without which the braced list could not be
        // deduced.
        for (CPopTemplate* editor : {static_cast<CPopTemplate*>(home()->secondMarkerDialog()),
                                     static_cast<CPopTemplate*>(home()->timeExecutionDialog())}) {
            editor->show();
            shot(editor, editor == home()->secondMarkerDialog() ? "second_marker_dialog" : "time_execution_dialog");
            QTest::keyClick(editor, Qt::Key_Escape);
            QVERIFY(!editor->isVisible());
        }
    }

    // QtTest runs this even when story() stopped at a failed check. The book is released before
    // the app it points to, and the clock override is taken back last.
    void cleanupTestCase()
    {
        otherBook_.reset();
        otherApp_.reset();
        SetKelClock(0);
    }
};

QTEST_MAIN(TestCloseStory)
#include "test_close_story.moc"
