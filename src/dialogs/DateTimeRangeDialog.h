// Chooses a period for the records view: a start and an end no later than now.
#pragma once

#include <PopTemplate.h>

#include <QDateTime>

class QKeyEvent;
class QShowEvent;
class Ui_DateTimeRangeDialog;

class DateTimeRangeDialog : public CPopTemplate {
    Q_OBJECT
public:
    DateTimeRangeDialog(QWidget* parent, int flags);
    ~DateTimeRangeDialog() override;

    QDateTime start() const;
    QDateTime end() const;

public slots:
    void updateStateControls();
    void apply();

signals:
    void rangeSelected(const QDateTime& start, const QDateTime& end);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The end may not pass now: its date not after today, on today its time not after now.
    void boundEnd();

    Ui_DateTimeRangeDialog* ui;
};
