#include "transfer/WorkerTurns.h"

#include "http/HostSlots.h"

#include <mutex>

namespace WorkerTurns {

namespace {

struct TurnTable {
    std::mutex Lock;
    http::HostQueues<THTTPGetThread*> Queues;
};

TurnTable& Table() {
    // Never destroyed: a worker that outlives main's return may still pass its turn on.
    static TurnTable* table = new TurnTable;
    return *table;
}

} // namespace

int TurnsPerHost() {
    return http::ConnectionsPerHost();
}

bool Take(const std::string& Host, THTTPGetThread* Worker) {
    TurnTable& table = Table();
    std::lock_guard lock(table.Lock);
    return table.Queues.TakeOrQueue(Host, Worker, http::ConnectionsOf(Host));
}

THTTPGetThread* Pass(const std::string& Host) {
    TurnTable& table = Table();
    std::lock_guard lock(table.Lock);
    // The turn given back is the one the first waiter takes, if any waits.
    table.Queues.Release(Host);
    return table.Queues.AdmitNext(Host, http::ConnectionsOf(Host));
}

bool Withdraw(const std::string& Host, THTTPGetThread* Worker) {
    TurnTable& table = Table();
    std::lock_guard lock(table.Lock);
    return table.Queues.Withdraw(Host, Worker);
}

} // namespace WorkerTurns
