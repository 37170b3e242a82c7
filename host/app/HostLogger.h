// The host log: every line with a time stamp to stderr and to the log file.
#pragma once

#include <QFile>
#include <QMutex>
#include <QString>

class HostLogger {
public:
    static HostLogger& instance();

    // Opens (appending) the log file; false with a reason when it cannot be written.
    bool openFile(const QString& path, QString* error);
    void closeFile();

    void write(const QString& line);

    // Routes OrvHostLog lines and Qt messages (qDebug, qInfo, qWarning, ...) here.
    void install();
    // Back to Qt's own message handler; OrvHostLog then writes to stderr only.
    void uninstall();

private:
    HostLogger() = default;

    QMutex mutex_;
    QFile file_;
};
