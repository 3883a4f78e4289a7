#include "transfer/WorkerDispatcher.h"

#include <QCoreApplication>

// Events posted to the thread (none are expected) are still delivered when asked for, so that
// nothing posted is ever lost; there is nothing to wait for.
bool WorkerDispatcher::processEvents(QEventLoop::ProcessEventsFlags) {
    QCoreApplication::sendPostedEvents();
    return false;
}

void WorkerDispatcher::registerSocketNotifier(QSocketNotifier*) {
    qWarning("a transfer worker's thread watches no socket through Qt");
}

void WorkerDispatcher::unregisterSocketNotifier(QSocketNotifier*) {}

void WorkerDispatcher::registerTimer(int, qint64, Qt::TimerType, QObject*) {
    qWarning("a transfer worker's thread runs no Qt timer");
}

bool WorkerDispatcher::unregisterTimer(int) {
    return false;
}

bool WorkerDispatcher::unregisterTimers(QObject*) {
    return false;
}

QList<QAbstractEventDispatcher::TimerInfo> WorkerDispatcher::registeredTimers(QObject*) const {
    return {};
}

int WorkerDispatcher::remainingTime(int) {
    return -1;
}

void WorkerDispatcher::wakeUp() {}

void WorkerDispatcher::interrupt() {}
