/*
 * Funnels OrvHostLog lines and Qt messages into write(), which stamps each line and sends it to
 * stderr and, while one is open, to the log file. One mutex keeps lines from different threads
 * whole and stops the file from changing in the middle of a write.
 */
#include "HostLogger.h"

#include <HostLog.h>

#include <QDateTime>

#include <cstdio>
#include <cstdlib>

namespace {

void qtMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    const char* level = "debug";
    switch (type) {
    case QtDebugMsg: level = "debug"; break;
    case QtInfoMsg: level = "info"; break;
    case QtWarningMsg: level = "warning"; break;
    case QtCriticalMsg: level = "critical"; break;
    case QtFatalMsg: level = "fatal"; break;
    }
    HostLogger::instance().write(QStringLiteral("[%1] %2").arg(QLatin1String(level), text));
    // write() has flushed by now, so the fatal line is out before the process ends.
    if (type == QtFatalMsg)
        std::abort();
}

}  // namespace

HostLogger& HostLogger::instance()
{
    // Never destroyed: the module library may still log while statics unwind.
    static HostLogger* logger = new HostLogger;
    return *logger;
}

bool HostLogger::openFile(const QString& path, QString* error)
{
    QMutexLocker lock(&mutex_);
    if (file_.isOpen())
        file_.close();
    file_.setFileName(path);
    // On failure the previous file is already closed, so lines then go to stderr only.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        if (error)
            *error = file_.errorString();
        return false;
    }
    return true;
}

void HostLogger::closeFile()
{
    QMutexLocker lock(&mutex_);
    if (file_.isOpen())
        file_.close();
}

void HostLogger::write(const QString& line)
{
    // Formatted before locking to keep the lock short; threads may therefore land slightly out of
    // time stamp order.
    const QByteArray bytes =
        (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz ")) + line + QLatin1Char('\n'))
            .toUtf8();
    QMutexLocker lock(&mutex_);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
    if (file_.isOpen()) {
        file_.write(bytes);
        file_.flush();
    }
}

void HostLogger::install()
{
    SetOrvHostLogSink([](const QString& line) { HostLogger::instance().write(line); });
    qInstallMessageHandler(qtMessageHandler);
}

void HostLogger::uninstall()
{
    // The OrvHostLog sink stays set and still calls write().
    qInstallMessageHandler(nullptr);
    closeFile();
}
