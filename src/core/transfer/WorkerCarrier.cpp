#include "transfer/WorkerCarrier.h"

#include "transfer/HTTPGet.h"
#include "transfer/WorkerDispatcher.h"

#include <QCoreApplication>

namespace {

std::atomic<int> LiveCarriers{0};
std::atomic<unsigned> StackBytes{WorkerCarrier::DefaultStackBytes};

} // namespace

WorkerCarrier::WorkerCarrier(THTTPGetThread* First) : FFirst(First) {
    ++LiveCarriers;
}

WorkerCarrier::~WorkerCarrier() {
    --LiveCarriers;
}

int WorkerCarrier::Live() {
    return LiveCarriers.load();
}

void WorkerCarrier::SetStackBytes(unsigned Bytes) {
    StackBytes = Bytes;
}

bool WorkerCarrier::Carry(THTTPGetThread* First) {
    auto* carrier = new WorkerCarrier(First);
    carrier->setStackSize(StackBytes.load());
    carrier->setEventDispatcher(new WorkerDispatcher);
    // Deleted on the main thread once its thread is over. The application is the context, so
    // that the call does not run on an object that deletes itself from its own slot.
    connect(
        carrier, &QThread::finished, QCoreApplication::instance(),
        [carrier] {
            carrier->wait();
            delete carrier;
        },
        Qt::QueuedConnection);
    carrier->start();
    // Qt leaves a thread that the system refused neither running nor finished.
    if (carrier->isRunning() || carrier->isFinished())
        return true;
    // Qt frees a thread's dispatcher as the thread ends; this one never began.
    delete carrier->eventDispatcher();
    delete carrier;
    return false;
}

void WorkerCarrier::run() {
    for (THTTPGetThread* worker = FFirst; worker;)
        worker = worker->RunOnCarrier();
}
