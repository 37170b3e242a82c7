// Sets or clears the record's execution time. Touches no server: the records view acts on the
// record whose key the dialog was given when it opened.
#pragma once

#include <PopTemplate.h>

#include <QDateTime>
#include <QString>

#include "DialogTools.h"

class QKeyEvent;
class QShowEvent;
class QTextCodec;
class Ui_TimeExecutionDialog;

class TimeExecutionDialog : public CPopTemplate {
    Q_OBJECT
public:
    TimeExecutionDialog(QWidget* parent, int flags);
    ~TimeExecutionDialog() override;

    QTextCodec* Codec() const;
    // The record the next signal is about (its KeyLink).
    void setRecordKey(const QString& key) { recordKey_ = key; }
    QString recordKey() const { return recordKey_; }

public slots:
    void updateStateControls();
    void apply();

signals:
    void removeTime(const QString& recordKey);
    void setTime(const QDateTime& dt, const QString& recordKey);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Ui_TimeExecutionDialog* ui;
    DialogTools::MomentChoice choice_;
    QString recordKey_;
};
