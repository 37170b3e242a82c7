/*
 * Lets the user remove a record's second marker or set one at a chosen date and time. choice_ ties
 * the two radio buttons to the date and time editors, and showEvent renews it with the session's
 * time. apply reports the result by signal, together with the key stored beforehand, and closes
 * the window.
 */
#include "SecondMarkerDialog.h"

#include "ui_SecondMarkerDialog.h"

#include <OrvCliMod.h>

#include <QKeyEvent>

SecondMarkerDialog::SecondMarkerDialog(QWidget* parent, int flags) : CPopTemplate(parent, flags), ui(new Ui_SecondMarkerDialog)
{
    ui->setupUi(this);
    setWindowTitle(tr("Второй маркер..."));
    setWindowIcon(COrvCliMod::icon(QStringLiteral(":/icons/two.png")));
    // Needs the widgets made by setupUi, and must be filled before updateStateControls uses it.
    choice_ = {ui->removeMarkCheck, ui->setMarkCheck, ui->dateEdit, ui->timeEdit};
    ui->setMarkCheck->setChecked(true);
    // Called directly because setChecked does not emit clicked.
    updateStateControls();
    connect(ui->removeMarkCheck, &QRadioButton::clicked, this, &SecondMarkerDialog::updateStateControls);
    connect(ui->setMarkCheck, &QRadioButton::clicked, this, &SecondMarkerDialog::updateStateControls);
    connect(ui->applyButton, &QPushButton::clicked, this, &SecondMarkerDialog::apply);
    connect(ui->cancelButton, &QPushButton::clicked, this, &QWidget::close);
}

SecondMarkerDialog::~SecondMarkerDialog() { delete ui; }

QTextCodec* SecondMarkerDialog::Codec() const { return DialogTools::codecOf(this); }

void SecondMarkerDialog::updateStateControls() { choice_.updateState(); }

void SecondMarkerDialog::apply()
{
    // At most one signal is emitted, and it goes out before the window closes.
    if (ui->removeMarkCheck->isChecked())
        emit removeMarker(recordKey_);
    else if (ui->setMarkCheck->isChecked())
        emit setMarker(choice_.chosen(), recordKey_);
    close();
}

void SecondMarkerDialog::keyPressEvent(QKeyEvent* event)
{
    switch (DialogTools::boundKey(event)) {
    case DialogTools::Key::Apply: apply(); break;
    case DialogTools::Key::Close: close(); break;
    case DialogTools::Key::None: break;
    }
    CPopTemplate::keyPressEvent(event);
}

void SecondMarkerDialog::showEvent(QShowEvent* event)
{
    choice_.renew(DialogTools::sessionNow(this));
    resize(300, 150);
    moveToCenter();
    CPopTemplate::showEvent(event);
}
