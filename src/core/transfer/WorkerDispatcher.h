#pragma once
// The event dispatcher of the threads that transfer workers run on (WorkerCarrier.h). A worker
// runs no event loop and owns no object that gets events, timers or socket notifiers; without a
// dispatcher of its own Qt would give every such thread a full one (its own event context and
// wake-up descriptor), made and torn down for nothing.
#include <QAbstractEventDispatcher>

class WorkerDispatcher final : public QAbstractEventDispatcher {
public:
    WorkerDispatcher() = default;

    bool processEvents(QEventLoop::ProcessEventsFlags Flags) override;
    void registerSocketNotifier(QSocketNotifier* Notifier) override;
    void unregisterSocketNotifier(QSocketNotifier* Notifier) override;
    void registerTimer(int TimerId, qint64 Interval, Qt::TimerType TimerType,
                       QObject* Object) override;
    bool unregisterTimer(int TimerId) override;
    bool unregisterTimers(QObject* Object) override;
    QList<TimerInfo> registeredTimers(QObject* Object) const override;
    int remainingTime(int TimerId) override;
    void wakeUp() override;
    void interrupt() override;
};
