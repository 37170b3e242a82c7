// The lines the host logged while a suite ran, for the suites that check what
// a module wrote to the log. A test class inherits it (after QObject).
#pragma once

#include <HostLog.h>

#include <QString>
#include <QStringList>

struct HostLogFixture {
    QStringList log_;

    void catchHostLog()
    {
        SetOrvHostLogSink([this](const QString& line) { log_ << line; });
    }

    bool logged(const QString& text) const
    {
        for (const QString& l : log_)
            if (l.contains(text))
                return true;
        return false;
    }
};
