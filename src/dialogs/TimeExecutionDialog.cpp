/*
 * Lets the user clear a record's execution time or set it to a chosen date and time. choice_ links
 * the two radio buttons with the date and time editors, and showEvent renews it with the session's
 * time. apply passes the outcome on by signal, with the key stored beforehand, and then closes the
 * window.
 */
#include "TimeExecutionDialog.h"

#include "ui_TimeExecutionDialog.h"

#include <OrvCliMod.h>

#include <QKeyEvent>

TimeExecutionDialog::TimeExecutionDialog(QWidget* parent, int flags) : CPopTemplate(parent, flags), ui(new Ui_TimeExecutionDialog)
{
    ui->setupUi(this);
    setWindowTitle(tr("Время выполнения..."));
    setWindowIcon(COrvCliMod::icon(QStringLiteral(":/icons/hour_glass.png")));
    // Needs the widgets made by setupUi, and must be filled before updateStateControls uses it.
    choice_ = {ui->notReadyCheck, ui->readyCheck, ui->dateEdit, ui->timeEdit};
    ui->readyCheck->setChecked(true);
    // Called directly because setChecked does not emit clicked.
    updateStateControls();
    connect(ui->notReadyCheck, &QRadioButton::clicked, this, &TimeExecutionDialog::updateStateControls);
    connect(ui->readyCheck, &QRadioButton::clicked, this, &TimeExecutionDialog::updateStateControls);
    connect(ui->applyButton, &QPushButton::clicked, this, &TimeExecutionDialog::apply);
    connect(ui->cancelButton, &QPushButton::clicked, this, &QWidget::close);
}

TimeExecutionDialog::~TimeExecutionDialog() { delete ui; }

QTextCodec* TimeExecutionDialog::Codec() const { return DialogTools::codecOf(this); }

void TimeExecutionDialog::updateStateControls() { choice_.updateState(); }

void TimeExecutionDialog::apply()
{
    // At most one signal is emitted, and it goes out before the window closes.
    if (ui->notReadyCheck->isChecked())
        emit removeTime(recordKey_);
    else if (ui->readyCheck->isChecked())
        emit setTime(choice_.chosen(), recordKey_);
    close();
}

void TimeExecutionDialog::keyPressEvent(QKeyEvent* event)
{
    switch (DialogTools::boundKey(event)) {
    case DialogTools::Key::Apply: apply(); break;
    case DialogTools::Key::Close: close(); break;
    case DialogTools::Key::None: break;
    }
    CPopTemplate::keyPressEvent(event);
}

void TimeExecutionDialog::showEvent(QShowEvent* event)
{
    choice_.renew(DialogTools::sessionNow(this));
    resize(300, 150);
    moveToCenter();
    CPopTemplate::showEvent(event);
}
