/*
 * Counts nested notify() calls in depth_, so eventDepth() can tell a direct event loop call from a
 * nested one.
 */
#include "HostApplication.h"

HostApplication::HostApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool HostApplication::notify(QObject* receiver, QEvent* event)
{
    // The destructor decrements on an exception too.
    struct Depth {
        int& d;
        explicit Depth(int& depth) : d(depth) { ++d; }
        ~Depth() { --d; }
    } depth(depth_);
    return QApplication::notify(receiver, event);
}

int HostApplication::eventDepth()
{
    auto* app = dynamic_cast<HostApplication*>(QCoreApplication::instance());
    return app ? app->depth_ : -1;
}
