/*
 * Gives pop-up windows their flags and window modality, and centres each one over its parent's
 * window when it is first shown.
 */
#include "PopTemplate.h"

#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>

namespace {

Qt::WindowFlags popFlags(int flags)
{
    if (flags == -1)
        return Qt::Dialog;
    // A pop-up must stay a window of its own whatever the caller passes.
    return Qt::WindowFlags(flags) | Qt::Window;
}

}  // namespace

CPopTemplate::CPopTemplate(QWidget* parent, int flags) : QWidget(parent, popFlags(flags))
{
    setWindowModality(Qt::WindowModal);
}

CPopTemplate::~CPopTemplate() = default;

void CPopTemplate::moveToCenter()
{
    QRect area;
    if (QWidget* p = parentWidget())
        area = p->window()->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (!area.isValid())
        return;
    // frameGeometry() includes the title bar and move() places the frame's corner, so the whole
    // window gets centred, not just its contents.
    QRect frame = frameGeometry();
    frame.moveCenter(area.center());
    move(frame.topLeft());
}

void CPopTemplate::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!shown_ && !event->spontaneous()) {
        shown_ = true;
        moveToCenter();
    }
}
