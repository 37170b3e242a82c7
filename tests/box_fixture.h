// Answers a modal QMessageBox that the code under test opens in its own loop.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <functional>

namespace boxfixture {

// Answers the next modal message box with the button and keeps the text it
// showed; meanwhile runs while the box is open, before the answer. Gives up
// after 10 s, so that it never answers a box of a later test.
inline void answerNextBox(QMessageBox::StandardButton button, QString* text, std::function<void()> meanwhile = {})
{
    auto* timer = new QTimer;
    auto* deadline = new QTimer(timer);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, timer, &QObject::deleteLater);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, button, text, meanwhile] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        *text = box->text();
        if (meanwhile)
            meanwhile();
        box->button(button)->click();
        timer->stop();
        timer->deleteLater();
    });
    timer->start(10);
    deadline->start(10000);
}

}  // namespace boxfixture
