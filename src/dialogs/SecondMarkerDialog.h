// Sets or clears the record's second marker. Touches no server: the records view acts on the
// record whose key the dialog was given when it opened.
#pragma once

#include <PopTemplate.h>

#include <QDateTime>
#include <QString>

#include "DialogTools.h"

class QKeyEvent;
class QShowEvent;
class QTextCodec;
class Ui_SecondMarkerDialog;

class SecondMarkerDialog : public CPopTemplate {
    Q_OBJECT
public:
    SecondMarkerDialog(QWidget* parent, int flags);
    ~SecondMarkerDialog() override;

    QTextCodec* Codec() const;
    // The record the next signal is about (its KeyLink).
    void setRecordKey(const QString& key) { recordKey_ = key; }
    QString recordKey() const { return recordKey_; }

public slots:
    void updateStateControls();
    void apply();

signals:
    void removeMarker(const QString& recordKey);
    void setMarker(const QDateTime& dt, const QString& recordKey);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Ui_SecondMarkerDialog* ui;
    DialogTools::MomentChoice choice_;
    QString recordKey_;
};
