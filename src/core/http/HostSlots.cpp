#include "http/HostSlots.h"

#include "http/Exchange.h"
#include "text/TextParts.h"

#include <algorithm>
#include <array>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace http {

namespace {

std::atomic<int> SlotsPerHost{DefaultConnectionsPerHost};

// One lock per kind of shared data, so a DNS lookup never waits for the connection cache.
std::array<std::mutex, CURL_LOCK_DATA_LAST> ShareLocks;

void LockShare(CURL*, curl_lock_data Data, curl_lock_access, void*) {
    ShareLocks.at(static_cast<std::size_t>(Data)).lock();
}

void UnlockShare(CURL*, curl_lock_data Data, void*) {
    ShareLocks.at(static_cast<std::size_t>(Data)).unlock();
}

struct UrlDeleter {
    void operator()(CURLU* Url) const { curl_url_cleanup(Url); }
};

// A part of a parsed address, or empty.
std::string UrlPart(CURLU* Url, CURLUPart Part, unsigned Flags) {
    char* text = nullptr;
    if (curl_url_get(Url, Part, &text, Flags) != CURLUE_OK || !text)
        return {};
    std::string part(text);
    curl_free(text);
    return part;
}

// Hosts whose connections were halved, and how many they have left; a leaf lock, taken inside
// the slots' and the turns' own.
struct HalvedHosts {
    std::mutex Lock;
    std::map<std::string, int> Left;
};

HalvedHosts& Halved() {
    static HalvedHosts* hosts = new HalvedHosts; // never destroyed, as the slot table
    return *hosts;
}

std::atomic<std::chrono::milliseconds::rep> GapMs{0};

} // namespace

struct SlotTable {
    std::mutex Lock;
    HostQueues<SlotWaiter*> Queues;
    // When each host's next request may start, while there is a request gap.
    std::map<std::string, std::chrono::steady_clock::time_point> NextStart;

    // Hands free slots of Key to its first waiters. Lock held.
    void Admit(const std::string& Key) {
        while (SlotWaiter* next = Queues.AdmitNext(Key, ConnectionsOf(Key))) {
            next->FGranted = true;
            next->FWake.notify_one();
        }
    }
};

namespace {

SlotTable& Slots() {
    // Never destroyed: a worker that outlives main's return may still give its slot back.
    static SlotTable* table = new SlotTable;
    return *table;
}

} // namespace

void SetConnectionsPerHost(int Count) {
    SlotsPerHost.store(std::max(1, Count));
    SlotTable& table = Slots();
    std::lock_guard lock(table.Lock);
    for (const std::string& key : table.Queues.Hosts())
        table.Admit(key);
}

int ConnectionsPerHost() {
    return SlotsPerHost.load();
}

int HalveConnectionsOf(const std::string& Host) {
    HalvedHosts& hosts = Halved();
    std::lock_guard lock(hosts.Lock);
    const auto known = hosts.Left.find(Host);
    const int now = known == hosts.Left.end() ? SlotsPerHost.load() : known->second;
    const int halved = std::max(1, now / 2);
    hosts.Left[Host] = halved;
    return halved;
}

int ConnectionsOf(const std::string& Host) {
    const int all = SlotsPerHost.load();
    HalvedHosts& hosts = Halved();
    std::lock_guard lock(hosts.Lock);
    const auto known = hosts.Left.find(Host);
    return known == hosts.Left.end() ? all : std::min(all, known->second);
}

void SetRequestGap(std::chrono::milliseconds Gap) {
    GapMs.store(std::max<std::chrono::milliseconds::rep>(0, Gap.count()));
}

CURLSH* SharedConnections() {
    // Never cleaned up: easy handles of workers that are still ending may use it until the
    // process is gone, and libcurl refuses to free a share in use anyway.
    static CURLSH* const share = [] {
        GlobalInit();
        CURLSH* made = curl_share_init();
        if (!made)
            return made;
        curl_share_setopt(made, CURLSHOPT_LOCKFUNC, &LockShare);
        curl_share_setopt(made, CURLSHOPT_UNLOCKFUNC, &UnlockShare);
        curl_share_setopt(made, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(made, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(made, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        return made;
    }();
    return share;
}

std::mutex& ConnectionPickLock() {
    static std::mutex* const lock = new std::mutex;
    return *lock;
}

std::string HostKey(const std::string& Address) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, Address.c_str(), 0) != CURLUE_OK)
        return {};
    std::string key = UrlPart(url.get(), CURLUPART_SCHEME, 0);
    const std::string host = UrlPart(url.get(), CURLUPART_HOST, 0);
    const std::string port = UrlPart(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (key.empty() || host.empty())
        return {};
    key += "://" + host + ":" + port;
    LowerAsciiInPlace(key);
    return key;
}

bool SlotWaiter::Enter(const std::string& Host, const std::atomic<bool>& Cancelled) {
    if (Host.empty())
        return !Cancelled.load();
    SlotTable& table = Slots();
    std::unique_lock lock(table.Lock);
    if (Cancelled.load())
        return false;
    FGranted = false;
    if (!table.Queues.TakeOrQueue(Host, this, ConnectionsOf(Host))) {
        FWake.wait(lock, [&] { return FGranted || Cancelled.load(); });
        if (!FGranted) {
            table.Queues.Withdraw(Host, this);
            table.Admit(Host); // a limit raised meanwhile may have freed a slot for the next
            return false;
        }
        if (Cancelled.load()) {
            // Granted and cancelled in the same moment: the slot goes on to the next one.
            table.Queues.Release(Host);
            table.Admit(Host);
            return false;
        }
    }
    FHost = Host;
    return true;
}

bool SlotWaiter::Pace(const std::atomic<bool>& Cancelled) {
    const std::chrono::milliseconds gap(GapMs.load());
    if (gap.count() == 0 || FHost.empty())
        return !Cancelled.load();
    SlotTable& table = Slots();
    std::unique_lock lock(table.Lock);
    // Each request books its start at once, so requests that hold slots of one host at the
    // same time start one gap apart, in the order they got here.
    const auto now = std::chrono::steady_clock::now();
    auto& next = table.NextStart[FHost];
    const auto start = std::max(now, next);
    next = start + gap;
    FWake.wait_until(lock, start, [&] { return Cancelled.load(); });
    return !Cancelled.load();
}

void SlotWaiter::Leave() {
    if (FHost.empty())
        return;
    SlotTable& table = Slots();
    std::lock_guard lock(table.Lock);
    table.Queues.Release(FHost);
    table.Admit(FHost);
    FHost.clear();
}

void SlotWaiter::Interrupt() {
    SlotTable& table = Slots();
    std::lock_guard lock(table.Lock);
    FWake.notify_all();
}

} // namespace http
