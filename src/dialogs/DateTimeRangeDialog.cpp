/*
 * Lets the user pick a start and an end, each as a date editor and a time editor, and emits the
 * pair as rangeSelected. A change in any of the four editors re-evaluates the apply button, which
 * is enabled only while the start lies before the end. A change of the end date also renews the
 * upper limits of the end editors.
 */
#include "DateTimeRangeDialog.h"

#include "DialogTools.h"
#include "ui_DateTimeRangeDialog.h"

#include <OrvCliMod.h>

#include <QKeyEvent>

DateTimeRangeDialog::DateTimeRangeDialog(QWidget* parent, int flags)
    : CPopTemplate(parent, flags), ui(new Ui_DateTimeRangeDialog)
{
    ui->setupUi(this);
    setWindowTitle(tr("Выбор диапазона времени"));
    setWindowIcon(COrvCliMod::icon(QStringLiteral(":/icons/clock_blue.png")));
    const QDateTime now = QDateTime::currentDateTime();
    for (QDateEdit* d : {ui->startDateEdit, ui->endDateEdit})
        d->setDate(now.date());
    for (QTimeEdit* t : {ui->startTimeEdit, ui->endTimeEdit})
        t->setTime(DialogTools::toMinute(now.time()));
    connect(ui->startDateEdit, &QDateEdit::dateChanged, this, &DateTimeRangeDialog::updateStateControls);
    connect(ui->endDateEdit, &QDateEdit::dateChanged, this, &DateTimeRangeDialog::updateStateControls);
    connect(ui->endDateEdit, &QDateEdit::dateChanged, this, &DateTimeRangeDialog::boundEnd);
    connect(ui->startTimeEdit, &QTimeEdit::timeChanged, this, &DateTimeRangeDialog::updateStateControls);
    connect(ui->endTimeEdit, &QTimeEdit::timeChanged, this, &DateTimeRangeDialog::updateStateControls);
    connect(ui->applyButton, &QPushButton::clicked, this, &DateTimeRangeDialog::apply);
    connect(ui->cancelButton, &QPushButton::clicked, this, &QWidget::close);
    // Both ends hold the same minute here, so start() < end() is false and apply begins disabled.
    // As seconds are dropped, the shortest period is one minute.
    updateStateControls();
}

DateTimeRangeDialog::~DateTimeRangeDialog() { delete ui; }

QDateTime DateTimeRangeDialog::start() const { return DialogTools::chosenDateTime(ui->startDateEdit, ui->startTimeEdit); }
QDateTime DateTimeRangeDialog::end() const { return DialogTools::chosenDateTime(ui->endDateEdit, ui->endTimeEdit); }

void DateTimeRangeDialog::updateStateControls() { ui->applyButton->setEnabled(start() < end()); }

void DateTimeRangeDialog::apply()
{
    // The slot is public and can be called without the button, so the button's state is checked
    // again as the one record of a valid range.
    if (!ui->applyButton->isEnabled())
        return;
    emit rangeSelected(start(), end());
    close();
}

void DateTimeRangeDialog::boundEnd()
{
    const QDateTime now = QDateTime::currentDateTime();
    // The date is capped first because the time limit depends on it. At 14:20, an end of today
    // 16:00 is pulled back to 14:20, while yesterday 16:00 stays, its limit being the end of the
    // day. A value moved by a limit signals its change, so apply is evaluated again.
    ui->endDateEdit->setMaximumDate(now.date());
    ui->endTimeEdit->setMaximumTime(ui->endDateEdit->date() >= now.date() ? now.time() : QTime(23, 59, 59, 999));
}

void DateTimeRangeDialog::keyPressEvent(QKeyEvent* event)
{
    switch (DialogTools::boundKey(event)) {
    case DialogTools::Key::Apply:
        if (ui->applyButton->isEnabled())
            apply();
        break;
    case DialogTools::Key::Close: close(); break;
    case DialogTools::Key::None: break;
    }
    CPopTemplate::keyPressEvent(event);
}

void DateTimeRangeDialog::showEvent(QShowEvent* event)
{
    // Bounding may move the end, which re-evaluates apply: disable it after.
    boundEnd();
    ui->applyButton->setEnabled(false);
    ui->startDateEdit->setFocus(Qt::OtherFocusReason);
    ui->startDateEdit->setSelectedSection(QDateTimeEdit::DaySection);
    resize(300, 100);
    moveToCenter();
    CPopTemplate::showEvent(event);
}
