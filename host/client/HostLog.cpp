/*
 * Passes log lines to a replaceable sink shared by all threads, guarded by one mutex.
 */
#include "HostLog.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex& sinkMutex()
{
    // Made at first use, so a line logged while other static objects are being constructed finds
    // it ready.
    static QMutex mutex;
    return mutex;
}

std::function<void(const QString&)>& sinkRef()
{
    static std::function<void(const QString&)> sink;
    return sink;
}

}  // namespace

void OrvHostLog(const QString& line)
{
    std::function<void(const QString&)> sink;
    {
        QMutexLocker lock(&sinkMutex());
        sink = sinkRef();
    }
    // Called outside the lock so a sink may log itself without deadlocking.
    if (sink)
        sink(line);
    else
        qInfo().noquote() << line;
}

void SetOrvHostLogSink(std::function<void(const QString&)> sink)
{
    QMutexLocker lock(&sinkMutex());
    sinkRef() = std::move(sink);
}
