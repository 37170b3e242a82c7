// The report of a records view: its snapshot of the records, columns, the
// approved-only toggle, the title lines, and the print preview printed to PDF.
#include <OrvPreview.h>
#include <OrvTableTool.h>

#include <dialogs/ReportDialog.h>
#include <logbook/FieldLists.h>

#include <QDir>
#include <QFile>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QTextDocument>
#include <QToolButton>

#include "dialogs_fixture.h"
#include "view_fixture.h"

using namespace dialogsfixture;
using viewfixture::T0;

// init() gives each test a fresh module filled from the view fixture, so the tests can run in any
// order. The helpers below read the table through its header and its proxy, because the order and
// the hiding that the user sees live there and not in the record array.
class TestReport : public QObject {
    Q_OBJECT
    std::unique_ptr<Module> m_;
    LogBookWidget* home() const { return m_->home(); }
    ReportDialog* report() const { return home()->reportDialog(); }

    // Shown fields left to right, and the record keys top to bottom.
    QStringList shownFields() const
    {
        OrvTableTool* tool = report()->tableTool();
        QTableView* view = tool->tableView();
        QStringList out;
        // The loop runs over visual positions and logicalIndex() turns each into a field number,
        // so a moved column is listed where it is shown. Hidden sections still count in count(),
        // hence the isColumnHidden() check.
        for (int v = 0; v < view->horizontalHeader()->count(); ++v) {
            const int c = view->horizontalHeader()->logicalIndex(v);
            if (!view->isColumnHidden(c))
                out << QString::fromLatin1(MDRFldByNum(tool->cmdArray(), c)->name);
        }
        return out;
    }
    QStringList rows() const
    {
        OrvTableTool* tool = report()->tableTool();
        QStringList out;
        // Rows come from the proxy, so its filter and its sorting are part of the result. The key
        // is read from the record itself and is found even though KeyLink is not a shown column.
        for (int r = 0; r < tool->proxy()->rowCount(); ++r)
            out << QString::fromUtf8(DialogTools::bytesOf(tool->recordByIndex(tool->proxy()->index(r, 0)), "KeyLink"));
        return out;
    }
    // Looks the row up by its key, so a check does not depend on the sort order. A key that the
    // proxy does not show gives an invalid QVariant, whose toString() is empty.
    QVariant cell(const char* key, const char* field, int role) const
    {
        OrvTableTool* tool = report()->tableTool();
        for (int r = 0; r < tool->proxy()->rowCount(); ++r) {
            // fieldColumn() is the source model's column number and is used here as the proxy's,
            // which holds as long as the proxy leaves the columns in the model's order.
            const QModelIndex idx = tool->proxy()->index(r, tool->model()->fieldColumn(field));
            if (DialogTools::bytesOf(tool->recordByIndex(idx), "KeyLink") == key)
                return tool->proxy()->data(idx, role);
        }
        return QVariant();
    }

private slots:
    // Qt needs this explicit call when a resource is linked from a static library; without it
    // icons from there would not be found at run time.
    void initTestCase() { Q_INIT_RESOURCE(icons); }
    void init()
    {
        m_ = std::make_unique<Module>();
        // When this check fails in init(), Qt Test skips the test function, so the tests need no
        // check of their own that home() exists.
        QVERIFY(m_->start(viewfixture::fixture()));
    }
    void cleanup() { m_.reset(); }

    void columnsRowsAndToggle()
    {
        home()->showReportDialog();
        QVERIFY(report()->isVisible());
        QCOMPARE(report()->size(), QSize(900, 500));
        const QString format = QStringLiteral("dd.MM.yyyy hh:mm");
        // The fixture's shift runs from T0 for 43200 seconds, which is 12 hours. Both ends go
        // through the session's time conversion, so the expected text follows the time zone of the
        // machine.
        const QString period = m_->ses->KelTimeToSesTime(T0).toString(format) + " - " +
                               m_->ses->KelTimeToSesTime(T0 + 43200).toString(format);
        QCOMPARE(report()->titleLabel()->text(), home()->title() + "\nСмена " + period);

        // Approved only (the default): no status column, by record time.
        QCOMPARE(shownFields(), (QStringList{"recordTime", "eventTime", "WorkerKey", "direction", "ReceiverWorkerKey",
                                             "VisaWorkerKey", "executionTime", "html"}));
        // Two of the fixture's five records pass the toggle; RM, RD and RX turn up further down,
        // once it is off.
        QCOMPARE(rows(), (QStringList{"RA", "RO"}));
        QCOMPARE(cell("RA", "recordTime", Qt::DisplayRole).toString(),
                 m_->ses->KelTimeToSesTime(T0 + 60).toString("hh:mm"));
        QCOMPARE(cell("RA", "executionTime", Qt::DisplayRole).toString(), QString());
        QCOMPARE(cell("RA", "VisaWorkerKey", Qt::DisplayRole).toString(), QStringLiteral("ФамилияW3 И. П."));

        // Off: drafts and deleted ones too, with their status; deleted ones grey and struck out.
        auto* toggle = child<QToolButton>(report(), "onlyApprovedButton");
        // A real click is used instead of setChecked(), so the button's own wiring to the table is
        // tested too.
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(!toggle->isChecked());
        QCOMPARE(shownFields().first(), QStringLiteral("status"));
        QCOMPARE(rows(), (QStringList{"RM", "RA", "RD", "RX", "RO"}));
        QVERIFY(cell("RX", "html", Qt::FontRole).value<QFont>().strikeOut());
        QVERIFY(cell("RX", "WorkerKey", Qt::FontRole).value<QFont>().strikeOut());
        // The counter-check: an approved record must keep a plain font, or a strike-out applied to
        // the whole table would pass.
        QVERIFY(!cell("RA", "html", Qt::FontRole).value<QFont>().strikeOut());
        // Checks that a colour of its own is set for the deleted row, not which colour it is.
        QVERIFY(cell("RX", "recordTime", Qt::ForegroundRole).isValid());
        report()->close();

        // A snapshot: a record that arrives later shows only at the next launch; the toggle stays off.
        QVERIFY(write(m_->other.get(), "LogbookRecords", MDR_FLAG_INSERT, "RN",
                      {{"ShiftKey", "SO"}, {"WorkerKey", "W3"}, {"status", 0}, {"recordTime", T0 + 400.0},
                       {"eventTime", T0 + 400.0}, {"html", QByteArray("Новая")}, {"direction", 0}}));
        m_->deliver();
        // The change message has been delivered by now, yet the closed report still holds its five
        // rows.
        QCOMPARE(rows().size(), 5);
        home()->showReportDialog();
        QCOMPARE(rows().size(), 6);
        // The button pointer found before close() is used again, so this relies on the dialog
        // being kept and reused, not built anew at each launch.
        QVERIFY(!toggle->isChecked());
    }

    // A view loaded by an interval shows bare dates in the second title line; a view loaded by a
    // shift key shows the word for a shift in front of them. Going from one to the other in a
    // single test shows that the title is built again at each launch.
    void periodTitles()
    {
        const QDateTime from(QDate(2026, 12, 25), QTime(8, 0));
        const QDateTime to(QDate(2026, 12, 26), QTime(20, 0));
        home()->uploadRecordsIn(from, to);
        home()->showReportDialog();
        QCOMPARE(report()->titleLabel()->text(), home()->title() + "\n25.12.2026 08:00 - 26.12.2026 20:00");
        home()->uploadRecordsIn(QStringLiteral("SC"));
        home()->showReportDialog();
        QVERIFY(report()->titleLabel()->text().contains("\nСмена "));
    }

    // The preview: its window, the footer, and real pages when printed to a PDF file.
    void preview()
    {
        home()->showReportDialog();
        QTest::mouseClick(child<QToolButton>(report(), "printButton"), Qt::LeftButton);
        OrvPreview* preview = report()->preview();
        // The pointer is tested first, so a dialog that was not created fails the check instead of
        // crashing it.
        QVERIFY(preview->previewDialog() && preview->previewDialog()->isVisible());
        QCOMPARE(preview->previewDialog()->windowTitle(), QStringLiteral("Печать отчета"));
        QCOMPARE(preview->footer(), report()->titleLabel()->text());

        const std::unique_ptr<QTextDocument> doc = preview->document();
        const QString text = doc->toPlainText();
        QVERIFY(text.contains("Смену принял"));
        QVERIFY(text.contains("Автор"));
        QVERIFY(!text.contains("Статус"));  // hidden with the toggle on

        // Declared before the QFile, so the file is closed before the directory is removed.
        QTemporaryDir dir;
        const QString path = dir.filePath("report.pdf");
        const int pages = preview->printToPdf(path);
        QVERIFY(pages >= 1);
        QFile pdf(path);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        const QByteArray bytes = pdf.readAll();
        QVERIFY(bytes.startsWith("%PDF"));
        // The line end after the word matters: without it the page tree's "/Type /Pages" would be
        // counted as well. Either line end is taken.
        QCOMPARE(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r"), pages);
        // The document's title is the report's first line (UTF-16 in the file's information).
        QByteArray title;
        // The bytes are built high byte first, as PDF stores UTF-16 text: U+0421 becomes 04 21.
        for (const QChar c : home()->title()) {
            title.append(char(c.unicode() >> 8));
            title.append(char(c.unicode() & 0xff));
        }
        QVERIFY(bytes.contains(title));
    }

    // A long shift prints on several pages, each with its footer.
    void pages()
    {
        DialogTools::ArrayPtr rows = DialogTools::newRequest(LogbookRecordFields, fieldCount(LogbookRecordFields));
        // The keys run from P0 to P149 and the times rise by one second, from T0 + 1000 to T0 +
        // 1149.
        for (int i = 0; i < 150; ++i) {
            MDRData* r = DialogTools::newChangeRow(rows.get(), MDR_FLAG_INSERT);
            DialogTools::writeText(r, "KeyLink", QByteArray("P") + QByteArray::number(i));
            DialogTools::writeText(r, "ShiftKey", "SO");
            DialogTools::writeText(r, "WorkerKey", "W3");
            DialogTools::writeInt(r, "status", 0);
            DialogTools::writeTime(r, "recordTime", T0 + 1000 + i);
            DialogTools::writeText(r, "html", QStringLiteral("Запись %1").arg(i).toUtf8());
            DialogTools::postRow(rows.get(), r);
        }
        QVERIFY(m_->other->SqlUpdate("LogbookRecords", rows.get(), true, nullptr));
        m_->deliver();
        home()->showReportDialog();
        // 150 new records and the fixture's RA and RO make 152: the toggle is still on here, and
        // records of status 0 pass it.
        QCOMPARE(report()->tableTool()->proxy()->rowCount(), 152);
        QTemporaryDir dir;
        const int pages = report()->preview()->printToPdf(dir.filePath("long.pdf"));
        QVERIFY(pages > 2);
        QFile pdf(dir.filePath("long.pdf"));
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QCOMPARE(pdf.readAll().count("/Type /Page\n"), pages);
        // The screenshot is taken just when the variable names a directory; an ordinary run ends
        // here.
        const QByteArray shots = qgetenv("ORV_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            report()->showPreview();
            QPrintPreviewDialog* preview = report()->preview()->previewDialog();
            if (auto* widget = preview->findChild<QPrintPreviewWidget*>()) {
                widget->setViewMode(QPrintPreviewWidget::FacingPagesView);
                widget->fitInView();
            }
            QVERIFY(preview->grab().save(QDir(QString::fromLocal8Bit(shots)).filePath("report_preview_pages.png")));
        }
    }
};

QTEST_MAIN(TestReport)
#include "test_report.moc"
