// The host log: one line per event, written to the sink the application installs.
#pragma once

#include <QString>

#include <functional>

void OrvHostLog(const QString& line);
// An empty sink restores the default (qInfo).
void SetOrvHostLogSink(std::function<void(const QString&)> sink);
