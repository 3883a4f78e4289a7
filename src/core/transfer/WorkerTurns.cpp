#include "transfer/WorkerTurns.h"

#include "http/HostSlots.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

namespace WorkerTurns {

namespace {

struct HostTurns {
    int Running = 0;
    std::deque<THTTPGetThread*> Queue; // in order of arrival
};

struct TurnTable {
    std::mutex Lock;
    std::map<std::string, HostTurns> Hosts;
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
    HostTurns& host = table.Hosts[Host];
    if (host.Running < TurnsPerHost()) {
        ++host.Running;
        return true;
    }
    host.Queue.push_back(Worker);
    return false;
}

THTTPGetThread* Pass(const std::string& Host) {
    TurnTable& table = Table();
    std::lock_guard lock(table.Lock);
    const auto found = table.Hosts.find(Host);
    if (found == table.Hosts.end())
        return nullptr;
    HostTurns& host = found->second;
    if (!host.Queue.empty()) {
        THTTPGetThread* next = host.Queue.front();
        host.Queue.pop_front();
        return next;
    }
    if (--host.Running == 0)
        table.Hosts.erase(found);
    return nullptr;
}

bool Withdraw(const std::string& Host, THTTPGetThread* Worker) {
    TurnTable& table = Table();
    std::lock_guard lock(table.Lock);
    const auto found = table.Hosts.find(Host);
    if (found == table.Hosts.end())
        return false;
    std::deque<THTTPGetThread*>& queue = found->second.Queue;
    const auto queued = std::find(queue.begin(), queue.end(), Worker);
    if (queued == queue.end())
        return false;
    queue.erase(queued);
    return true;
}

} // namespace WorkerTurns
