#include "http/Exchange.h"

#include "http/BrowserCookieLines.h"
#include "http/Cookies.h"
#include "http/FailReason.h"
#include "http/HostSlots.h"
#include "text/TextParts.h"

#include <algorithm>
#include <atomic>
#include <curl/curl.h>
#include <mutex>
#include <vector>

namespace http {

namespace {

struct EasyDeleter {
    void operator()(CURL* Handle) const { curl_easy_cleanup(Handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
    void operator()(curl_slist* List) const { curl_slist_free_all(List); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// The options every request of the program gets.
void ApplyProgramOptions(CURL* h) {
    // Worker threads must never be interrupted by signals from name resolution time-outs.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // A request given up during a name lookup does not wait for the resolver thread: it is
    // left to finish on its own. Without this a cancelled transfer (and the program's exit)
    // would hang on a slow name server.
    curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
    // libcurl reads http_proxy, https_proxy, all_proxy and no_proxy by itself.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // A proxy tunnel's own answer is not the server's head.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // Connections, DNS answers and TLS sessions are kept for the next request of any thread.
    curl_easy_setopt(h, CURLOPT_SHARE, SharedConnections());
    // A handle sends cookies from the shared store only with its own cookie engine on, which
    // an empty file name turns on without reading anything.
    if (CookiesInUse())
        curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
}

EasyHandle NewEasyHandle() {
    GlobalInit();
    EasyHandle handle(curl_easy_init());
    if (handle)
        ApplyProgramOptions(handle.get());
    return handle;
}

// Idle connections the shared cache keeps over all hosts before it closes the oldest.
constexpr long KeptConnections = 256;

// The libcurl handles of one request: an easy handle and the multi handle that drives it.
struct Handles {
    EasyHandle Easy;
    CURLM* Multi = nullptr;
};

// Handles of requests that have ended, for the next one of any thread. A request takes its
// handles only once it has a connection slot, so a thousand transfers waiting for their turn
// hold none (a multi handle alone is some tens of KiB), and the handles are set up once for
// many requests instead of once each.
class HandlePool {
public:
    static HandlePool& Instance() {
        static HandlePool pool;
        return pool;
    }

    // Handles with the program's options and nothing else; empty ones when libcurl has none.
    Handles Take() {
        {
            std::lock_guard lock(FMutex);
            if (!FIdle.empty()) {
                Handles handles = std::move(FIdle.back());
                FIdle.pop_back();
                return handles;
            }
        }
        Handles handles;
        handles.Easy = NewEasyHandle();
        handles.Multi = curl_multi_init();
        // The cache is shared: the multi handle's own default (four per handle in it) would
        // close the connections that other threads' requests are about to reuse.
        if (handles.Multi)
            curl_multi_setopt(handles.Multi, CURLMOPT_MAXCONNECTS, KeptConnections);
        return handles;
    }

    // The easy handle is not in its multi handle any more.
    void Give(Handles Returned) {
        if (Returned.Easy) {
            // Back to the program's options: nothing of one request reaches the next.
            curl_easy_reset(Returned.Easy.get());
            ApplyProgramOptions(Returned.Easy.get());
        }
        std::lock_guard lock(FMutex);
        if (Returned.Easy && Returned.Multi && FIdle.size() < KeptIdle) {
            FIdle.push_back(std::move(Returned));
            return;
        }
        Free(Returned);
    }

    // Handles that must not serve another request: freed, not kept.
    static void Drop(Handles Dropped) { Free(Dropped); }

private:
    ~HandlePool() {
        for (Handles& handles : FIdle)
            Free(handles);
    }
    static void Free(Handles& Dropped) {
        Dropped.Easy.reset();
        if (Dropped.Multi)
            curl_multi_cleanup(Dropped.Multi);
        Dropped.Multi = nullptr;
    }

    // More than the requests that run at once against a few hosts.
    static constexpr std::size_t KeptIdle = 32;
    std::mutex FMutex;
    std::vector<Handles> FIdle;
};

long Milliseconds(std::chrono::milliseconds Span) {
    return static_cast<long>(std::max<std::chrono::milliseconds::rep>(0, Span.count()));
}

} // namespace

namespace {

// The field name of a header line, lowered; empty when it has none.
std::string FieldName(std::string_view Line) {
    const std::size_t colon = Line.find(':');
    return colon == std::string_view::npos ? std::string() : LowerAscii(Line.substr(0, colon));
}

} // namespace

std::vector<std::string> HeaderLinesWith(std::vector<std::string> Base,
                                         const std::vector<std::string>& Extra) {
    for (const std::string& line : Extra) {
        const std::string name = FieldName(line);
        std::erase_if(Base, [&](const std::string& Own) { return FieldName(Own) == name; });
    }
    Base.insert(Base.end(), Extra.begin(), Extra.end());
    return Base;
}

bool IsHeaderLine(std::string_view Line) {
    const std::size_t colon = Line.find(':');
    if (colon == 0 || colon == std::string_view::npos)
        return false;
    for (std::size_t i = 0; i < colon; ++i)
        if (Line[i] <= ' ' || Line[i] == 0x7f)
            return false;
    return Line.find_first_of("\r\n") == std::string_view::npos;
}

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Exchange::Impl {
    using Clock = std::chrono::steady_clock;

    Exchange* Owner = nullptr;
    // The handles of the request being performed; Multi is also read by Cancel, under
    // MultiMutex.
    EasyHandle Easy;
    CURLM* Multi = nullptr;
    std::mutex MultiMutex;
    std::atomic<bool> CancelRequested{false};
    SlotWaiter Slot;

    // State of the request being performed.
    HeadReader Reader;
    bool Delivered = false;
    bool Abandoned = false;
    bool Stalled = false;
    std::int64_t BodyBytes = 0;
    std::size_t GatherLimit = 0; // see Request::GatherBytes
    std::string Gathered;        // body bytes come but not handed on yet
    Clock::duration StallLimit{};
    Clock::time_point LastArrival{}; // of the last byte, or of the start
    bool CarriedCookies = false;     // the easy handle holds a browser's cookies

    // The callbacks run inside libcurl: nothing may unwind through it.
    bool Deliver() {
        Delivered = true;
        try {
            if (!Owner->OnHead || Owner->OnHead(Reader.Head()))
                return true;
        } catch (...) {
        }
        Abandoned = true;
        return false;
    }

    static size_t HeaderLine(char* Buffer, size_t Size, size_t Count, void* User) {
        auto* impl = static_cast<Impl*>(User);
        const size_t length = Size * Count;
        impl->LastArrival = Clock::now();
        if (impl->Delivered || length == 0) // trailer fields after a chunked body
            return length;
        try {
            if (!impl->Reader.Take(std::string_view(Buffer, length)))
                return length;
        } catch (...) {
            impl->Abandoned = true;
            return 0;
        }
        if (IsPassedOver(impl->Reader.Head()))
            return length;
        return impl->Deliver() ? length : 0;
    }

    // Hands Data on to OnBody; false when it declined (the request is then abandoned).
    bool HandOn(const char* Data, std::size_t Size) {
        try {
            if (!Owner->OnBody || Owner->OnBody(Data, Size)) {
                BodyBytes += static_cast<std::int64_t>(Size);
                return true;
            }
        } catch (...) {
        }
        Abandoned = true;
        return false;
    }

    // Hands on what has been gathered; false when OnBody declined it.
    bool HandOnGathered() {
        if (Gathered.empty())
            return true;
        const bool taken = HandOn(Gathered.data(), Gathered.size());
        Gathered.clear();
        return taken;
    }

    static size_t BodyPiece(char* Buffer, size_t Size, size_t Count, void* User) {
        auto* impl = static_cast<Impl*>(User);
        const size_t length = Size * Count;
        impl->LastArrival = Clock::now();
        if (!impl->Delivered && !impl->Deliver())
            return 0;
        if (impl->GatherLimit == 0)
            return impl->HandOn(Buffer, length) ? length : 0;
        // Full blocks of exactly the limit; a piece may end one block and begin the next.
        for (std::size_t taken = 0; taken < length;) {
            const std::size_t room = impl->GatherLimit - impl->Gathered.size();
            const std::size_t part = std::min(room, length - taken);
            try {
                impl->Gathered.append(Buffer + taken, part);
            } catch (...) {
                impl->Abandoned = true;
                return 0;
            }
            taken += part;
            if (impl->Gathered.size() == impl->GatherLimit && !impl->HandOnGathered())
                return 0;
        }
        return length;
    }

    // libcurl's own low-speed check averages over several seconds, so after a burst a stalled
    // server would hold on that much longer; this one counts from the last byte.
    static int Progress(void* User, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* impl = static_cast<Impl*>(User);
        if (Clock::now() - impl->LastArrival <= impl->StallLimit)
            return 0;
        impl->Stalled = true;
        return 1;
    }

    std::string FailureReason(CURLcode Result) const {
        if (Stalled)
            return ReasonTimedOut;
        long osErrno = 0;
        curl_easy_getinfo(Easy.get(), CURLINFO_OS_ERRNO, &osErrno);
        if (Delivered && (Result == CURLE_PARTIAL_FILE || Result == CURLE_RECV_ERROR)) {
            const std::string* length = Reader.Head().Find("Content-Length");
            const std::optional<long long> announced =
                length ? ParseDecimal(*length) : std::nullopt;
            return ReasonCutShort(BodyBytes, announced.value_or(-1));
        }
        return ReasonForTransfer(Result, osErrno);
    }

    // Forgets what the last request left behind.
    void Begin(const Request& Asked) {
        Reader = HeadReader{};
        Delivered = false;
        Abandoned = false;
        Stalled = false;
        BodyBytes = 0;
        GatherLimit = Asked.GatherBytes;
        Gathered.clear();
        if (Asked.GatherBytes > 0)
            Gathered.reserve(Asked.GatherBytes);
    }

    void TakeHandles() {
        Handles taken = HandlePool::Instance().Take();
        std::lock_guard lock(MultiMutex);
        Easy = std::move(taken.Easy);
        Multi = taken.Multi;
    }

    // Out of the multi handle and back to the pool, which resets them to the program's options.
    void GiveHandlesBack() {
        Handles returned;
        {
            std::lock_guard lock(MultiMutex);
            returned.Multi = Multi;
            Multi = nullptr;
        }
        returned.Easy = std::move(Easy);
        // libcurl answers OK for a handle that was never added.
        if (returned.Multi && returned.Easy)
            curl_multi_remove_handle(returned.Multi, returned.Easy.get());
        if (CarriedCookies) {
            // A reset keeps a handle's cookies: a handle that carried a browser's goes, its
            // store wiped first.
            CarriedCookies = false;
            if (returned.Easy)
                curl_easy_setopt(returned.Easy.get(), CURLOPT_COOKIELIST, "ALL");
            HandlePool::Drop(std::move(returned));
            return;
        }
        HandlePool::Instance().Give(std::move(returned));
    }

    // Gives the easy handle what Asked asks for. The easy handle points at the header list that
    // comes back until the handle is reset: the caller keeps it that long.
    HeaderList ApplyRequest(const Request& Asked) {
        if (Asked.Cookies && !Asked.Cookies->empty())
            ApplyCookies(*Asked.Cookies);
        CURL* h = Easy.get();
        curl_easy_setopt(h, CURLOPT_URL, Asked.Address.c_str());
        curl_easy_setopt(h, CURLOPT_PATH_AS_IS, Asked.PathAsIs ? 1L : 0L);
        curl_easy_setopt(
            h, CURLOPT_HTTP_VERSION,
            static_cast<long>(Asked.Http11 ? CURL_HTTP_VERSION_1_1 : CURL_HTTP_VERSION_NONE));
        curl_easy_setopt(h, CURLOPT_USERAGENT, Asked.Agent.empty() ? nullptr : Asked.Agent.c_str());
        curl_easy_setopt(h, CURLOPT_REFERER,
                         Asked.Referer.empty() ? nullptr : Asked.Referer.c_str());
        curl_easy_setopt(h, CURLOPT_USERNAME,
                         Asked.UserName.empty() ? nullptr : Asked.UserName.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD,
                         Asked.Password.empty() ? nullptr : Asked.Password.c_str());
        curl_easy_setopt(h, CURLOPT_BUFFERSIZE, Asked.BufferBytes > 0 ? Asked.BufferBytes : 16384L);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, Milliseconds(Asked.Waits.Connect));
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, Milliseconds(Asked.Waits.Overall));
        StallLimit = Asked.Waits.Stall;
        LastArrival = Clock::now();

        HeaderList headers;
        auto append = [&headers](const std::string& Line) {
            curl_slist* next = curl_slist_append(headers.get(), Line.c_str());
            if (next) {
                (void)headers.release();
                headers.reset(next);
            }
        };
        for (const auto& line : Asked.HeaderLines)
            append(line);
        // The body goes with the request; no waiting for a "100 Continue".
        append("Expect:");
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

        if (Asked.Post) {
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(Asked.PostBody.size()));
            curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, Asked.PostBody.data());
        } else {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        }

        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Impl::HeaderLine);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Impl::BodyPiece);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Impl::Progress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        return headers;
    }

    // A store of the handle's own for Cookies, however the process shares its other cookies.
    void ApplyCookies(const BrowserCookies& Cookies) {
        CURL* h = Easy.get();
        CarriedCookies = true;
        // With a cookies file in use the share holds the process's cookies: a browser's must
        // not join them, so this handle leaves the share (and its connections) behind.
        if (CookiesInUse())
            curl_easy_setopt(h, CURLOPT_SHARE, nullptr);
        curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
        curl_easy_setopt(h, CURLOPT_COOKIELIST, "ALL");
        for (const BrowserCookie& cookie : Cookies)
            if (BrowserCookieFault(cookie).empty())
                curl_easy_setopt(h, CURLOPT_COOKIELIST, BrowserCookieLine(cookie).c_str());
    }

    // How the poll loop left the request.
    struct Run {
        CURLcode Result = CURLE_OK;
        bool Cancelled = false;
        bool Finished = false;
    };

    // Drives the request, added to its multi handle, until it has ended, was cancelled or
    // abandoned, or libcurl failed.
    Run Drive() {
        Run ran;
        bool firstPass = true;
        for (;;) {
            if (CancelRequested.load()) {
                ran.Cancelled = true;
                break;
            }
            int running = 0;
            CURLMcode performed;
            if (firstPass) {
                // The first pass picks a connection out of the shared cache (and drops dead
                // ones).
                std::lock_guard pick(ConnectionPickLock());
                performed = curl_multi_perform(Multi, &running);
                firstPass = false;
            } else {
                performed = curl_multi_perform(Multi, &running);
            }
            if (performed != CURLM_OK)
                break;
            // The network has nothing more for the moment (or the request has ended): what was
            // gathered goes on now, not after the next wait. Declined: the request is abandoned,
            // and taking it out of its multi handle unfinished closes its connection.
            if (!HandOnGathered())
                break;
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(Multi, &queued)) {
                if (message->msg == CURLMSG_DONE) {
                    ran.Result = message->data.result;
                    ran.Finished = true;
                }
            }
            if (ran.Finished || running == 0)
                break;
            if (curl_multi_poll(Multi, nullptr, 0, 1000, nullptr) != CURLM_OK)
                break;
        }
        return ran;
    }

    // What the caller learns of a request that Drive has left.
    Outcome Conclude(const Run& Ran) {
        Outcome outcome;
        outcome.HeadDelivered = Delivered;
        outcome.BodyBytes = BodyBytes;
        if (Abandoned) {
            outcome.How = Ending::Abandoned;
        } else if (Ran.Cancelled) {
            outcome.How = Ending::Cancelled;
            outcome.FailReason = ReasonCancelled;
        } else if (Ran.Finished && Ran.Result == CURLE_OK) {
            // A head without body (or a redirect that was not followed) is decided on here.
            if (!Delivered && Reader.Complete() && Reader.Head().Status != 0) {
                Deliver();
                outcome.HeadDelivered = true;
            }
            if (Abandoned)
                outcome.How = Ending::Abandoned;
            else if (outcome.HeadDelivered)
                outcome.How = Ending::Complete;
            else
                outcome.FailReason = "no response";
        } else {
            outcome.FailReason = Ran.Finished ? FailureReason(Ran.Result) : "transfer interrupted";
            outcome.Transient = Ran.Finished && (Stalled || IsTransientTransfer(Ran.Result));
        }
        return outcome;
    }
};

Exchange::Exchange() : FImpl(std::make_unique<Impl>()) {
    FImpl->Owner = this;
    GlobalInit();
}

Exchange::~Exchange() = default;

void Exchange::Cancel() {
    FImpl->CancelRequested.store(true);
    FImpl->Slot.Interrupt();
    std::lock_guard lock(FImpl->MultiMutex);
    if (FImpl->Multi)
        curl_multi_wakeup(FImpl->Multi);
}

Outcome Exchange::Perform(const Request& Asked) {
    FImpl->Begin(Asked);
    Outcome outcome;
    if (FImpl->CancelRequested.load()) {
        outcome.How = Ending::Cancelled;
        outcome.FailReason = ReasonCancelled;
        return outcome;
    }
    // libcurl takes the address as a C string; one with a zero byte cannot be what was meant.
    if (Asked.Address.find('\0') != std::string::npos) {
        outcome.FailReason = "malformed address";
        return outcome;
    }

    // Waits for a connection slot of the host; only then are handles taken and a connection
    // looked for or made.
    if (!FImpl->Slot.Enter(HostKey(Asked.Address), FImpl->CancelRequested)) {
        outcome.How = Ending::Cancelled;
        outcome.FailReason = ReasonCancelled;
        return outcome;
    }
    struct SlotHolder {
        SlotWaiter& Slot;
        ~SlotHolder() { Slot.Leave(); }
    } slotHolder{FImpl->Slot};
    // A request gap asked for by the user holds the request back here, slot in hand.
    if (!FImpl->Slot.Pace(FImpl->CancelRequested)) {
        outcome.How = Ending::Cancelled;
        outcome.FailReason = ReasonCancelled;
        return outcome;
    }

    // Outlives the handles' holder below, so the easy handle never points at a freed list.
    HeaderList headers;
    FImpl->TakeHandles();
    // Taken out of the multi handle and given back (before the slot) however the request
    // ends.
    struct HandlesHolder {
        Impl& Owner;
        ~HandlesHolder() { Owner.GiveHandlesBack(); }
    } handlesHolder{*FImpl};
    if (!FImpl->Easy || !FImpl->Multi) {
        outcome.FailReason = "no transfer handle";
        return outcome;
    }

    headers = FImpl->ApplyRequest(Asked);
    if (curl_multi_add_handle(FImpl->Multi, FImpl->Easy.get()) != CURLM_OK) {
        outcome.FailReason = "cannot add the request";
        return outcome;
    }
    return FImpl->Conclude(FImpl->Drive());
}

} // namespace http
