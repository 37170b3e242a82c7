/*
 * Turns a table view into a paged printout with a footer, shown in a preview dialog, written to a
 * PDF or sent to a given printer. The view's visible cells become one HTML table in a text
 * document; that document is laid out once at page width, measured row by row, and cut into pages
 * between rows. Preview and PDF both end in print(), which rebuilds the document from the model on
 * each call, so the output follows the view's current state. Layout sizes are in units of 1/96
 * inch and are scaled to the printer only while painting.
 */
#include "OrvPreview.h"

#include <QAbstractItemModel>
#include <QBuffer>
#include <QFont>
#include <QHeaderView>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTableView>
#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>

namespace {

// Layout units of the document: screen pixels at this density.
constexpr double DocumentDpi = 96.0;

QString cellHtml(QTextDocument* doc, const QModelIndex& index, bool header, const QAbstractItemModel* model,
                 int section)
{
    // Header sections and cells answer the same roles, so one lookup lets the rest treat them
    // alike; for a header the index is unused, for a cell the section is.
    const auto value = [&](int role) {
        return header ? model->headerData(section, Qt::Horizontal, role) : model->data(index, role);
    };
    QString html;
    const QVariant decoration = value(Qt::DecorationRole);
    QIcon icon = decoration.value<QIcon>();
    // A model may hand out its decoration as a pixmap instead of an icon; both end up as an icon
    // here.
    if (icon.isNull() && decoration.canConvert<QPixmap>())
        icon = QIcon(decoration.value<QPixmap>());
    if (!icon.isNull()) {
        // The picture is stored in the document under the name the img tag refers to. The name
        // comes from the icon's cache key, so cells showing the same icon share one entry.
        const QString url = QStringLiteral("icon:%1").arg(icon.cacheKey());
        doc->addResource(QTextDocument::ImageResource, QUrl(url), icon.pixmap(16, 16).toImage());
        html += QStringLiteral("<img src=\"%1\" width=\"16\" height=\"16\"/>").arg(url);
    }
    // Escape first, then insert tags: "a<b", newline, "c" becomes "a&lt;b<br/>c". The other way
    // round the line breaks would print as text.
    QString text = value(Qt::DisplayRole).toString().toHtmlEscaped();
    text.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
    if (!header) {
        const QFont font = value(Qt::FontRole).value<QFont>();
        if (value(Qt::FontRole).isValid() && font.strikeOut())
            text = QStringLiteral("<s>%1</s>").arg(text);
        const QVariant fg = value(Qt::ForegroundRole);
        QColor color;
        if (fg.canConvert<QBrush>())
            color = fg.value<QBrush>().color();
        if (fg.isValid() && color.isValid())
            text = QStringLiteral("<span style=\"color:%1\">%2</span>").arg(color.name(), text);
    }
    return html + text;
}

// Where the rows of the document's table begin, and where the last one ends:
// n + 1 values for n rows (the header row first); empty without a table.
QVector<double> rowBounds(QTextDocument* doc)
{
    QVector<double> bounds;
    const QList<QTextFrame*> frames = doc->rootFrame()->childFrames();
    auto* table = frames.isEmpty() ? nullptr : qobject_cast<QTextTable*>(frames.first());
    if (!table)
        return bounds;
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    const QRectF frame = layout->frameBoundingRect(table);
    // Each row starts with an inverted extent, top at the frame's bottom and bottom at its top, so
    // the first cell measured replaces both.
    QVector<double> tops(table->rows(), frame.bottom());
    QVector<double> bottoms(table->rows(), frame.top());
    for (int r = 0; r < table->rows(); ++r)
        for (int c = 0; c < table->columns(); ++c) {
            // The tallest cell decides the row: the top comes from a cell's first block, the
            // bottom from its last, which differ when the text has several lines.
            const QTextTableCell cell = table->cellAt(r, c);
            tops[r] = qMin(tops[r], layout->blockBoundingRect(cell.firstCursorPosition().block()).top());
            bottoms[r] = qMax(bottoms[r], layout->blockBoundingRect(cell.lastCursorPosition().block()).bottom());
        }
    bounds << frame.top();
    // Between two rows: halfway through the padding and border that part them.
    for (int r = 1; r < table->rows(); ++r)
        bounds << (bottoms[r - 1] + tops[r]) / 2;
    bounds << frame.bottom();
    return bounds;
}

}  // namespace

OrvPreview::OrvPreview(QWidget* parent) : QObject(parent), parent_(parent) {}

OrvPreview::~OrvPreview()
{
    // The dialog works with a plain pointer to printer_, so it goes here, before the members are
    // destroyed.
    delete dialog_;
}

// Without a view or model the result is an empty document, which print() still turns into one page
// with the footer.
std::unique_ptr<QTextDocument> OrvPreview::document() const
{
    auto doc = std::make_unique<QTextDocument>();
    QFont font = view_ ? view_->font() : QFont();
    font.setPointSizeF(9);
    doc->setDefaultFont(font);
    const QAbstractItemModel* model = view_ ? view_->model() : nullptr;
    if (!model)
        return doc;
    const QHeaderView* header = view_->horizontalHeader();
    QList<int> columns;
    // Walks the header in visual order, so columns the user has moved print where they are seen.
    // With the order 2, 0, 1 and column 0 hidden, the list is 2, 1.
    for (int v = 0; v < header->count(); ++v) {
        const int c = header->logicalIndex(v);
        if (!view_->isColumnHidden(c))
            columns << c;
    }
    QString html = QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\" width=\"100%\">");
    html += QStringLiteral("<thead><tr>");
    for (int c : columns) {
        // A maximum of 0 or less means no limit; with 250, a column 400 wide is printed at 250.
        int width = view_->columnWidth(c);
        if (maxColumnWidth_ > 0)
            width = qMin(width, maxColumnWidth_);
        // The last column takes what the others leave, as in the view.
        const QString widthAttribute =
            c == columns.last() ? QString() : QStringLiteral(" width=\"%1\"").arg(width);
        // The three texts are filled in by one arg() call, so a "%1" inside a heading stays as it
        // is.
        html += QStringLiteral("<th bgcolor=\"%1\"%2>%3</th>")
                    .arg(headerColor_.name(), widthAttribute, cellHtml(doc.get(), {}, true, model, c));
    }
    html += QStringLiteral("</tr></thead>");
    for (int r = 0; r < model->rowCount(); ++r) {
        html += QStringLiteral("<tr>");
        for (int c : columns)
            html += QStringLiteral("<td>%1</td>").arg(cellHtml(doc.get(), model->index(r, c), false, model, c));
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
    doc->setHtml(html);
    return doc;
}

// Returns the number of pages painted, or 0 without a printer or when painting can't begin.
int OrvPreview::print(QPrinter* printer) const
{
    if (!printer)
        return 0;
    printer->setDocName(footer_.section(QLatin1Char('\n'), 0, 0));
    std::unique_ptr<QTextDocument> doc = document();
    QPainter painter;
    if (!painter.begin(printer))
        return 0;
    // At 1200 dpi the scale is 12.5, so a printable width of 12500 device pixels is 1000 layout
    // units.
    const double scale = printer->resolution() / DocumentDpi;
    const QRectF area = printer->pageRect(QPrinter::DevicePixel);
    const QSizeF page(area.width() / scale, area.height() / scale);
    // The footer is a document too, so it is measured and drawn in the same units as the table.
    const auto footerDoc = [&](int page, int pages) {
        auto f = std::make_unique<QTextDocument>();
        f->setDefaultFont(doc->defaultFont());
        QString lines = footer_.toHtmlEscaped();
        lines.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
        f->setHtml(QStringLiteral("<table width=\"100%\"><tr><td>%1</td><td align=\"right\" valign=\"top\">%2 / %3</td>"
                                  "</tr></table>")
                       .arg(lines)
                       .arg(page)
                       .arg(pages));
        // The width must be set before measuring or drawing: it wraps long lines and puts the page
        // count at the right edge.
        f->setTextWidth(area.width() / scale);
        return f;
    };
    const double footerHeight = footerDoc(1, 1)->size().height();
    // However long the footer, the rows keep at least half the page for the cutting below.
    const double bodyHeight = qMax(page.height() - footerHeight, page.height() / 2);

    // One long layout; pages are cut between rows, never through one, and
    // each page repeats the header row.
    doc->setTextWidth(page.width());
    // Must follow setTextWidth(), since the wrapping at page width decides the row heights.
    const QVector<double> bounds = rowBounds(doc.get());
    const double headerHeight = bounds.size() > 1 ? bounds[1] - bounds[0] : 0;
    QVector<QPair<int, int>> ranges;  // rows [first, last) of each page, 1 being the first under the header
    for (int first = 1; first + 1 < bounds.size();) {
        // Each page takes at least one row, so the loop advances even when a row is taller than
        // the body. With bounds 0, 20, 40, 60, 80 and a body of 60, the header leaves 40: the
        // pages are [1, 3) and [3, 4).
        int last = first + 1;
        while (last + 1 < bounds.size() && bounds[last + 1] - bounds[first] <= bodyHeight - headerHeight)
            ++last;
        ranges << qMakePair(first, last);
        first = last;
    }
    // A table with only a header, or no table, still gives one page; the empty range [1, 1) draws
    // no rows.
    if (ranges.isEmpty())
        ranges << qMakePair(1, 1);
    const int pages = ranges.size();
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            printer->newPage();
        painter.save();
        painter.scale(scale, scale);
        if (headerHeight > 0) {
            painter.save();
            painter.translate(0, -bounds[0]);
            doc->drawContents(&painter, QRectF(0, bounds[0], page.width(), headerHeight));
            painter.restore();
            const auto [first, last] = ranges[i];
            if (last > first) {
                painter.save();
                // Moves the page's first row to just under the header: with a header of 20 and a
                // first bound of 60, everything shifts up by 40. The rectangle clips away the rows
                // of other pages.
                painter.translate(0, headerHeight - bounds[first]);
                doc->drawContents(&painter, QRectF(0, bounds[first], page.width(), bounds[last] - bounds[first]));
                painter.restore();
            }
        } else {
            doc->drawContents(&painter, QRectF(0, 0, page.width(), bodyHeight));
        }
        // Still in layout units, as the scale lasts until the outer restore(); the footer sits on
        // the bottom edge of every page.
        painter.translate(0, page.height() - footerHeight);
        footerDoc(i + 1, pages)->drawContents(&painter);
        painter.restore();
    }
    painter.end();
    return pages;
}

int OrvPreview::printToPdf(const QString& path) const
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageOrientation(QPageLayout::Landscape);
    return print(&printer);
}

void OrvPreview::showDocument()
{
    // Printer and dialog are made once and reused. The printer comes first because the dialog is
    // built on it, and the signal is connected only here, so one paint request prints once.
    if (!printer_) {
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer_->setPageOrientation(QPageLayout::Landscape);
    }
    if (!dialog_) {
        dialog_ = new QPrintPreviewDialog(printer_.get(), parent_);
        dialog_->setObjectName(QStringLiteral("OrvPreviewDialog"));
        connect(dialog_, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { print(p); });
    }
    dialog_->setWindowTitle(title_);
    dialog_->setWindowIcon(icon_);
    dialog_->resize(1000, 700);
    // Not exec(): the log book keeps running (notifications) while it is open.
    dialog_->setWindowModality(Qt::WindowModal);
    // The preview widget is looked up among the dialog's children; updating it raises
    // paintRequested again, which runs print() on the current data.
    if (dialog_->isVisible()) {
        // A second request refreshes the pages it shows.
        for (QWidget* w : dialog_->findChildren<QWidget*>())
            if (auto* widget = qobject_cast<QPrintPreviewWidget*>(w))
                widget->updatePreview();
        dialog_->raise();
        return;
    }
    dialog_->open();
}
