#include "DialogTools.h"

#include <OrvCliMod.h>
#include <OrvCliSes.h>

#include <QDateEdit>
#include <QKeyEvent>
#include <QTimeEdit>

namespace DialogTools {

COrvCliMod* moduleOf(const QWidget* dialog)
{
    return dialog ? qobject_cast<COrvCliMod*>(dialog->parentWidget()) : nullptr;
}

COrvCliSes* sessionOf(const QWidget* dialog)
{
    COrvCliMod* module = moduleOf(dialog);
    return module ? module->Ses() : nullptr;
}

QTextCodec* codecOf(const QWidget* dialog)
{
    COrvCliMod* module = moduleOf(dialog);
    return module ? module->Codec() : nullptr;
}

QDateTime sessionNow(const QWidget* dialog)
{
    COrvCliSes* ses = sessionOf(dialog);
    return ses ? ses->KelTimeToSesTime() : QDateTime::currentDateTime();
}

Key boundKey(const QKeyEvent* event)
{
    if (!event)
        return Key::None;
    if (event->key() == Qt::Key_Escape)
        return Key::Close;
    if (event->key() == Qt::Key_Enter)
        return Key::Apply;
    return Key::None;
}

QTime toMinute(const QTime& time)
{
    return time.isValid() ? QTime(time.hour(), time.minute()) : time;
}

QDateTime chosenDateTime(const QDateEdit* date, const QTimeEdit* time)
{
    return QDateTime(date->date(), toMinute(time->time()), Qt::LocalTime);
}

}  // namespace DialogTools

#include <QRadioButton>

namespace DialogTools {

void MomentChoice::updateState() const
{
    const bool on = set->isChecked();
    date->setEnabled(on);
    time->setEnabled(on);
}

void MomentChoice::renew(const QDateTime& moment) const
{
    date->setFocus(Qt::OtherFocusReason);
    date->setDate(moment.date());
    time->setTime(toMinute(moment.time()));
}

}  // namespace DialogTools
