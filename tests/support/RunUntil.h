#pragma once
// Runs the main thread's events until a condition holds, for tests whose outcome arrives
// through the event loop (transfers reporting from their worker threads).
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <functional>

namespace galvora_test {

// Runs events until Done() holds. The bound only keeps a broken transfer from hanging the
// suite; it is never what a test waits for.
inline bool RunUntil(const std::function<bool()>& Done, int BoundMilliseconds = 60000) {
    QDeadlineTimer bound(BoundMilliseconds);
    while (!Done()) {
        if (bound.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::yieldCurrentThread();
    }
    return true;
}

} // namespace galvora_test
