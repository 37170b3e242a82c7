// New keys and the time scale.
#include "kel_p.h"

QByteArray GenGuid32()
{
    // Four words are 16 bytes and so 32 hex digits.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex().toUpper();
}

static double g_fixedClock = 0;

double GetKelTime()
{
    // 0 stands for the real clock.
    if (g_fixedClock != 0)
        return g_fixedClock;
    return QDateTime::currentMSecsSinceEpoch() / 1000.0;
}

void SetKelClock(double fixedTime) { g_fixedClock = fixedTime; }

double DateTime_To_KelTime(const QDateTime& dt)
{
    if (!dt.isValid())
        return 0;
    return dt.toMSecsSinceEpoch() / 1000.0;
}

QDateTime KelTime_to_DateTime(double t, int zone)
{
    // 0 is what DateTime_To_KelTime gives for an invalid date, so it becomes one again.
    if (t == 0 || !std::isfinite(t))
        return QDateTime();
    const qint64 ms = qint64(std::llround(t * 1000.0));
    // A zone other than -1 is an offset from UTC in seconds: 3600 is one hour east.
    if (zone == -1)
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, zone);
}
