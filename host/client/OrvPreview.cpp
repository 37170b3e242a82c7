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
#include <QTextDocument>
#include <QUrl>

namespace {

// Layout units of the document: screen pixels at this density.
constexpr double DocumentDpi = 96.0;

QString cellHtml(QTextDocument* doc, const QModelIndex& index, bool header, const QAbstractItemModel* model,
                 int section)
{
    const auto value = [&](int role) {
        return header ? model->headerData(section, Qt::Horizontal, role) : model->data(index, role);
    };
    QString html;
    const QVariant decoration = value(Qt::DecorationRole);
    QIcon icon = decoration.value<QIcon>();
    if (icon.isNull() && decoration.canConvert<QPixmap>())
        icon = QIcon(decoration.value<QPixmap>());
    if (!icon.isNull()) {
        const QString url = QStringLiteral("icon:%1").arg(icon.cacheKey());
        doc->addResource(QTextDocument::ImageResource, QUrl(url), icon.pixmap(16, 16).toImage());
        html += QStringLiteral("<img src=\"%1\" width=\"16\" height=\"16\"/>").arg(url);
    }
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

}  // namespace

OrvPreview::OrvPreview(QWidget* parent) : QObject(parent), parent_(parent) {}

OrvPreview::~OrvPreview()
{
    delete dialog_;
}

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
    for (int v = 0; v < header->count(); ++v) {
        const int c = header->logicalIndex(v);
        if (!view_->isColumnHidden(c))
            columns << c;
    }
    QString html = QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\" width=\"100%\">");
    html += QStringLiteral("<thead><tr>");
    for (int c : columns) {
        int width = view_->columnWidth(c);
        if (maxColumnWidth_ > 0)
            width = qMin(width, maxColumnWidth_);
        html += QStringLiteral("<th bgcolor=\"%1\" width=\"%2\">%3</th>")
                    .arg(headerColor_.name())
                    .arg(width)
                    .arg(cellHtml(doc.get(), {}, true, model, c));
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

int OrvPreview::print(QPrinter* printer) const
{
    if (!printer)
        return 0;
    printer->setDocName(footer_.section(QLatin1Char('\n'), 0, 0));
    std::unique_ptr<QTextDocument> doc = document();
    QPainter painter;
    if (!painter.begin(printer))
        return 0;
    const double scale = printer->resolution() / DocumentDpi;
    const QRectF area = printer->pageRect(QPrinter::DevicePixel);
    const QSizeF page(area.width() / scale, area.height() / scale);
    QFont footerFont = doc->defaultFont();
    const QFontMetricsF metrics(footerFont);
    const int footerLines = footer_.isEmpty() ? 1 : footer_.count(QLatin1Char('\n')) + 1;
    const double footerHeight = metrics.lineSpacing() * footerLines + metrics.lineSpacing();
    const QSizeF body(page.width(), qMax(page.height() - footerHeight, page.height() / 2));
    doc->setPageSize(body);
    const int pages = qMax(1, doc->pageCount());
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            printer->newPage();
        painter.save();
        painter.scale(scale, scale);
        painter.save();
        painter.translate(0, -i * body.height());
        doc->drawContents(&painter, QRectF(0, i * body.height(), body.width(), body.height()));
        painter.restore();
        painter.setFont(footerFont);
        const QRectF footerRect(0, body.height() + metrics.lineSpacing() / 2, body.width(), footerHeight);
        painter.drawText(footerRect, Qt::AlignLeft | Qt::AlignTop, footer_);
        painter.drawText(footerRect, Qt::AlignRight | Qt::AlignTop, QStringLiteral("%1 / %2").arg(i + 1).arg(pages));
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
