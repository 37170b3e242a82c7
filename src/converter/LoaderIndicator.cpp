/*
 * Covers a window with an animation and a line of text while work runs, and gives the window back
 * on closing. Showing the overlay disables the window's other child widgets and notes them in
 * disabled_; closing enables the noted ones, stops the animation and empties the text. Both halves
 * hang on Qt's show and close events, so a mouse press, which calls close(), takes the same way
 * back as a close() from code.
 */
#include "LoaderIndicator.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QMovie>
#include <QVBoxLayout>

LoaderIndicator::LoaderIndicator(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("loaderIndicator"));
    movieLabel_ = new QLabel(this);
    movieLabel_->setObjectName(QStringLiteral("loaderMovie"));
    textLabel_ = new QLabel(this);
    textLabel_->setObjectName(QStringLiteral("loaderText"));
    // The overlay owns its animation: it goes when the overlay goes.
    movie_ = new QMovie(QStringLiteral(":/gifs/loader.gif"), QByteArray(), this);

    auto* row = new QHBoxLayout(this);
    auto* column = new QVBoxLayout;
    row->addStretch();
    row->addLayout(column);
    row->addStretch();
    column->addStretch();
    column->addWidget(movieLabel_);
    column->addWidget(textLabel_);
    column->addStretch();

    movieLabel_->setAlignment(Qt::AlignCenter);
    textLabel_->setAlignment(Qt::AlignCenter);
    // Without the animation the label stays empty; the text still shows.
    if (movie_->isValid())
        movieLabel_->setMovie(movie_);
    textLabel_->setStyleSheet(QStringLiteral(
        "border-radius: 4px; opacity: 150; background: #5F5F5F; color: #F4F4F4; padding: 10px;"));
}

LoaderIndicator::~LoaderIndicator() = default;

void LoaderIndicator::setText(const QString& text) { textLabel_->setText(text); }

void LoaderIndicator::show(const QString& text)
{
    setText(text);
    QWidget::show();
}

int LoaderIndicator::movieSide(const QSize& size)
{
    // Integer division comes first, so the side grows by 3 for each full 100 pixels of the longer
    // edge: 1999 by 900 gives 19 * 3 = 57. Up to 1699 the product is 48 or less and the floor of
    // 50 takes over.
    return qMax(50, qMax(size.width(), size.height()) / 100 * 3);
}

void LoaderIndicator::showEvent(QShowEvent* event)
{
    if (auto* window = qobject_cast<QMainWindow*>(parentWidget())) {
        // Disabling the window itself would disable the overlay too, and then no
        // click could close it: its siblings (the window's content) go instead.
        for (QWidget* w : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            // A widget that was already disabled stays out of disabled_, or closing would enable
            // something this overlay never turned off. Child windows such as dialogs are left
            // alone.
            if (w == this || w->isWindow() || !w->isEnabled())
                continue;
            w->setEnabled(false);
            disabled_.append(w);
        }
        setEnabled(true);
        setGeometry(0, 0, window->width(), window->height());
        raise();
    }
    const int side = movieSide(size());
    QFont font = textLabel_->font();
    font.setPointSize(16);
    textLabel_->setFont(font);
    movie_->setScaledSize(QSize(side, side));
    movie_->start();
    QWidget::showEvent(event);
}

void LoaderIndicator::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int side = movieSide(size());
    movie_->setScaledSize(QSize(side, side));
}

void LoaderIndicator::closeEvent(QCloseEvent* event)
{
    // A widget deleted while the overlay was up leaves a null QPointer here and is passed over.
    for (const QPointer<QWidget>& w : qAsConst(disabled_))
        if (w)
            w->setEnabled(true);
    disabled_.clear();
    movie_->stop();
    textLabel_->clear();
    QWidget::closeEvent(event);
}

void LoaderIndicator::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    close();
}
