// Dialog base: a window-modal QWidget with dialog window flags. Not a QDialog,
// so every key (Escape and Return included) reaches keyPressEvent.
#pragma once

#include <QWidget>

class QShowEvent;

class CPopTemplate : public QWidget {
    Q_OBJECT
public:
    // flags -1: Qt::Dialog; otherwise the Qt::WindowFlags value to use.
    CPopTemplate(QWidget* parent, int flags = -1);
    ~CPopTemplate() override;

    // Centres the dialog over its parent's window (or the screen without a parent).
    void moveToCenter();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool shown_ = false;
};
