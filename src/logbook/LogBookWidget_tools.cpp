/*
 * Loads the shift length options through the client session and warns when a shift runs past its
 * end. uploadWorkshiftDurationControl fetches an XML file and fills checkLengthShift_, delayTime_
 * and intervalMessage_; controlWorkshiftDuration reads them through isDurationWatched. Once the
 * limit is passed, control moves from checkTimer_ to reminderTimer_. A failure before the XML is
 * read leaves the three fields as they were.
 */
#include "LogBookWidget.h"

#include <OrvCliMod.h>
#include <OrvCliSes.h>

#include <QTextCodec>
#include <QTimer>
#include <QXmlStreamReader>
#include <QtDebug>

#include <limits>

void LogBookWidget::uploadWorkshiftDurationControl()
{
    static const char* const function = "void LogBookWidget::uploadWorkshiftDurationControl()";
    COrvCliSes* ses = module ? module->Ses() : nullptr;
    if (!ses)
        return;
    const QString argText = QStringLiteral("options;OperLogOptions");
    QTextCodec* codec = ses->Codec();
    // The session codec encodes the request and decodes the file below; UTF-8 takes its place in
    // both when the session has none.
    const QByteArray arg = codec ? codec->fromUnicode(argText) : argText.toUtf8();
    KELCliParam* result = nullptr;
    // Frees the result however the reading ends.
    struct Free {
        // The guard holds the address of the pointer, because result is still null here and is
        // filled only by the calls that follow.
        COrvCliSes* ses;
        KELCliParam** result;
        ~Free()
        {
            if (*result)
                ses->PrmFree(*result);
        }
    } free{ses, &result};
    if (!ses->PacketExec("FileGet", arg.constData(), arg.size(), &result)) {
        qDebug().noquote() << function << QStringLiteral("request PacketExec('%1', '%2') returned FALSE").arg("FileGet", argText);
        return;
    }
    if (!ses->WaitResult(&result, -1) || !result) {
        qDebug().noquote() << function
                           << QStringLiteral("can not wait result or result is nullptr for request PacketExec('%1', '%2')")
                                  .arg("FileGet", argText);
        return;
    }
    // Field 0 carries the return code, and anything but zero ends the load; field 2 carries the
    // packed file array.
    const int code = MDRGetAsInt32(MDRFldByNum(result, 0), result);
    if (code != 0) {
        qDebug().noquote() << function
                           << QStringLiteral("request PacketExec('%1', '%2') return error code %3").arg("FileGet", argText).arg(code);
        return;
    }
    const MDRField* dataField = MDRFldByNum(result, 2);
    std::unique_ptr<MDArray> file(MDACreate());
    const bool unpacked = dataField && KELArrayUnPack(file.get(), MDRGetBytes(dataField, result), 1) == 0;
    // Exactly one record must be present, since the content is read from that record alone.
    if (!unpacked || MDAKeyCount(file.get()) < 1 || MDARecCount(file.get()) != 1) {
        qDebug().noquote() << function
                           << QStringLiteral("request PacketExec('%1', '%2') return empty data (CMDArray::RecCount() == 0)")
                                  .arg("FileGet", argText);
        return;
    }
    const QByteArray bytes = MDRGetBytes(MDRFldByNum(file.get(), 3), MDARec(file.get(), 0, 0));
    if (bytes.isEmpty()) {
        qDebug().noquote() << function << QStringLiteral("request PacketExec('%1', '%2') return empty data").arg("FileGet", argText);
        return;
    }
    QXmlStreamReader xml(codec ? codec->toUnicode(bytes) : QString::fromUtf8(bytes));
    // The switch starts from its current value, so options without CheckLengthShift keep it. The
    // two numbers start from 0, so a missing one does not keep its old value.
    bool check = checkLengthShift_;
    bool seen = false;
    int delay = 0, interval = 0;
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("Options"))
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        // The switch is read before the numbers because it decides whether they are read at all.
        // For CheckLengthShift="1" DelayTime="600" the result is check true, delay 600, interval
        // 0, and isDurationWatched then answers false.
        if (a.hasAttribute(QLatin1String("CheckLengthShift"))) {
            seen = true;
            check = a.value(QLatin1String("CheckLengthShift")).toInt() != 0;
        }
        if (check) {
            if (a.hasAttribute(QLatin1String("DelayTime")))
                delay = a.value(QLatin1String("DelayTime")).toInt();
            if (a.hasAttribute(QLatin1String("IntervalMessage")))
                interval = a.value(QLatin1String("IntervalMessage")).toInt();
        }
    }
    // An XML error found after the switch was read is not logged, and the values read up to that
    // point are used.
    if (!seen && xml.hasError())
        qDebug().noquote() << function << QStringLiteral("options are not valid XML: %1").arg(xml.errorString());
    checkLengthShift_ = check;
    // With the check off the old numbers stay, which has no effect because isDurationWatched tests
    // the switch first.
    if (check) {
        delayTime_ = delay;
        intervalMessage_ = interval;
    }
}

bool LogBookWidget::isDurationWatched() const
{
    // A delay or interval of 0, the result of a missing or non-numeric attribute, turns the watch
    // off.
    return checkLengthShift_ && delayTime_ >= 1 && intervalMessage_ >= 1 && mode_ == 1 && isOpenWorkshift() &&
           isWorkerInWorkshift();
}

void LogBookWidget::controlWorkshiftDuration()
{
    if (!isDurationWatched())
        return;
    const MDRField* end = MDRFldByName(table(QStringLiteral("LogbookWorkshifts"))->array, "endTime");
    if (!end || MDRIsNull(end, currentWorkshift_))
        return;
    const double endTime = MDRGetAsDouble(end, currentWorkshift_);
    // An end time below 1 counts as not set, just like a null one.
    if (endTime < 1.0)
        return;
    // The session clock: the real time, or the one a test set.
    const double now = GetKelTime();
    // The limit itself already counts as exceeded: with an end of 1000 and a delay of 60 the
    // warning comes from 1060 on.
    if (endTime + delayTime_ <= now) {
        // The periodic check stops here, so repeating the warning is left to reminderTimer_; the
        // shift's key records which shift it was given for.
        checkTimer_->stop();
        remindedShift_ = textOf(workshifts_.array, currentWorkshift_, "KeyLink");
        showNotifyWorkshiftLimit();
        // A reminder interval from the options beyond the timer's range waits as long as it can.
        reminderTimer_->start(int(qMin<qint64>(qint64(intervalMessage_) * 1000, std::numeric_limits<int>::max())));
    }
}

void LogBookWidget::showNotifyWorkshiftLimit()
{
    // The reminder repeats in every display mode until the shift's row changes.
    showMsgBox(tr("Предупреждение"),
               QStringLiteral("<center>") + tr("Превышена допустимая длительность смены.") + QStringLiteral("<br/>") +
                   tr("Необходимо провести сдачу/прием смены.") + QStringLiteral("</center>"),
               CPopMessageBox::WarningIcon, CPopMessageBox::OkButtons, SLOT(closeMsgBox(QAbstractButton*)));
}
