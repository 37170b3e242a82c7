// What the log book's pop-ups share: the module behind them, its session and
// codec, the keys they bind and the "hh:mm" date-time of two editors.
#pragma once

#include <QDateTime>
#include <QString>

class COrvCliMod;
class COrvCliSes;
class QDateEdit;
class QKeyEvent;
class QTextCodec;
class QTimeEdit;
class QWidget;

namespace DialogTools {

// The parent widget as the module; null when the parent is no module.
COrvCliMod* moduleOf(const QWidget* dialog);
COrvCliSes* sessionOf(const QWidget* dialog);
QTextCodec* codecOf(const QWidget* dialog);

// Now in the session's time, or the local clock without a session.
QDateTime sessionNow(const QWidget* dialog);

enum class Key { None, Close, Apply };
// Escape closes; only the keypad's Enter applies (Return has no binding).
Key boundKey(const QKeyEvent* event);

// The date and the hours and minutes of the two editors, as local time:
// seconds and milliseconds the time editor keeps from its value are dropped.
QDateTime chosenDateTime(const QDateEdit* date, const QTimeEdit* time);
QTime toMinute(const QTime& time);

}  // namespace DialogTools

class QRadioButton;

namespace DialogTools {

// The clear-or-set choice of a date-time, as the marker and execution-time
// editors show it: the editors are enabled only while "set" is chosen.
struct MomentChoice {
    QRadioButton* clear = nullptr;
    QRadioButton* set = nullptr;
    QDateEdit* date = nullptr;
    QTimeEdit* time = nullptr;

    void updateState() const;
    // Focus to the date, both editors to the moment.
    void renew(const QDateTime& moment) const;
    QDateTime chosen() const { return chosenDateTime(date, time); }
};

}  // namespace DialogTools
