// A busy overlay laid over a module window while a long operation runs: an
// animation above a line of text, the window's content disabled beneath it.
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QMovie;

class LoaderIndicator : public QWidget {
public:
    explicit LoaderIndicator(QWidget* parent);
    ~LoaderIndicator() override;

    void setText(const QString& text);
    void show(const QString& text);

    QLabel* movieLabel() const { return movieLabel_; }
    QLabel* textLabel() const { return textLabel_; }
    QMovie* movie() const { return movie_; }
    // Side of the animation for an overlay of that size.
    static int movieSide(const QSize& size);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QLabel* movieLabel_ = nullptr;
    QLabel* textLabel_ = nullptr;
    QMovie* movie_ = nullptr;
    // What this overlay disabled, so closing enables exactly that again.
    QList<QPointer<QWidget>> disabled_;
};
