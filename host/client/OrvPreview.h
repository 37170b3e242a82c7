// Print preview of a table view: the visible columns in their shown order,
// a coloured header row, column widths capped, a footer on every page.
// Printing goes through Qt's print preview to a printer or a PDF file.
#pragma once

#include <QColor>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QTableView>
#include <QString>

#include <memory>

class QPrinter;
class QTextDocument;
class QWidget;

class OrvPreview : public QObject {
    Q_OBJECT
public:
    explicit OrvPreview(QWidget* parent);
    ~OrvPreview() override;

    void setWindowTitle(const QString& title) { title_ = title; }
    void setWindowIcon(const QIcon& icon) { icon_ = icon; }
    void setHeaderBackground(const QColor& color) { headerColor_ = color; }
    void setView(QTableView* view) { view_ = view; }
    // Widest a column may be, in screen pixels; 0: as wide as in the view.
    void setMaxColummnWidth(int width) { maxColumnWidth_ = width; }
    void setFooter(const QString& footer) { footer_ = footer; }
    QString footer() const { return footer_; }

    // Shows the preview window over the parent; printing starts from there.
    void showDocument();
    QPrintPreviewDialog* previewDialog() const { return dialog_; }

    // The table as a document (rebuilt from the view at each call).
    std::unique_ptr<QTextDocument> document() const;
    // Paints every page on the printer; the number of pages.
    int print(QPrinter* printer) const;
    // The same into a PDF file; the number of pages, 0 on failure.
    int printToPdf(const QString& path) const;

private:
    QWidget* parent_;
    QString title_;
    QIcon icon_;
    QColor headerColor_ = Qt::lightGray;
    QPointer<QTableView> view_;
    int maxColumnWidth_ = 0;
    QString footer_;
    std::unique_ptr<QPrinter> printer_;
    QPointer<QPrintPreviewDialog> dialog_;
};
