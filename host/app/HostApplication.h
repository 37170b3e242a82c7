// The host's application object: it knows how deep in event handling the
// program is, so the frame can wait until no module code is running.
#pragma once

#include <QApplication>

class HostApplication : public QApplication {
public:
    HostApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Events being handled now, the asking one included: 1 when it came
    // straight from the event loop, more inside another handler (a module
    // that processes events in its own loop, say). -1 without a HostApplication.
    static int eventDepth();

private:
    int depth_ = 0;
};
