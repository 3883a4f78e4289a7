#pragma once
// The one HTTP engine of the program, on libcurl: the page load and every transfer worker make
// their requests here. This is the only place where libcurl handles are made and performed, so
// what every request gets is decided once: proxies from the environment (http_proxy,
// https_proxy, all_proxy, no_proxy), verified TLS, http and https only, the redirect rule of
// ResponseHead.h, bounded waits (Limits), no signals, and no waiting for a name lookup that a
// cancelled request no longer needs. A request waits for one of its host's few connections
// and leaves it open for the next request of any thread (HostSlots.h); a cancel also ends
// that wait.
//
// The head of the final response is handed over complete before its first body byte, the body
// arrives through a callback, and another thread can cancel a request at any moment, also
// while it waits for a name lookup. One Exchange serves one thread and can perform several
// requests in a row.
#include "http/BrowserCookie.h"
#include "http/ResponseHead.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace http {

// Initialises libcurl once for the process; later calls do nothing. Thread-safe.
void GlobalInit();

// Bounded waits of one request: for the connection to be made, for the next byte once it
// stops coming, and for the whole request (zero: no bound).
struct Limits {
    std::chrono::milliseconds Connect{15000};
    std::chrono::milliseconds Stall{30000};
    std::chrono::milliseconds Overall{0};
};

struct Request {
    std::string Address;   // as libcurl reads it (http or https)
    bool PathAsIs = false; // the path goes out as written: no dot segments removed
    bool Http11 = false;   // never a newer protocol version than HTTP/1.1
    std::string Agent;     // empty: no User-Agent
    std::string Referer;   // empty: none
    std::string UserName, Password;
    std::vector<std::string> HeaderLines; // extra header lines, without line breaks
    bool Post = false;
    std::string PostBody;
    Limits Waits;
    long BufferBytes = 0; // what is read from the network at once at most; 0: libcurl's own
    // 0: the body is handed to OnBody in the pieces libcurl delivers (16 KiB at most). Else
    // the body is gathered into blocks of this many bytes, each handed on once it is full, and
    // what has come is handed on as soon as the network has nothing more for the moment: a
    // shorter block means the network has paused (or the body ended). Fewer, larger blocks for
    // a consumer that pays per block.
    std::size_t GatherBytes = 0;
    // Cookies of a browser the user is logged in with (null or empty: none). They go into the
    // request's own cookie store, which libcurl's rules of domain, path, secure and expiry
    // read, together with what the responses set while the request follows its redirects; the
    // store is wiped as the request ends, so nothing of it reaches another request, a file or
    // the process's shared cookies.
    std::shared_ptr<const BrowserCookies> Cookies;
};

// Base with Extra laid over it: a line of Extra replaces the lines of Base that name the same
// field (letter case ignored), and the others follow Base's. A line "Name:" with no value keeps
// that field out of the request altogether, as libcurl reads it. For header lines a user adds.
std::vector<std::string> HeaderLinesWith(std::vector<std::string> Base,
                                         const std::vector<std::string>& Extra);
// "Name: value": a field name of visible characters other than ":", then ":", and no line
// break anywhere.
bool IsHeaderLine(std::string_view Line);

enum class Ending {
    Complete,  // the body ended as its framing says
    Abandoned, // a callback declined to go on
    Cancelled, // Cancel() was called
    Failed,    // no usable response, or the body was cut short
};

struct Outcome {
    Ending How = Ending::Failed;
    bool HeadDelivered = false; // OnHead ran for this request
    std::int64_t BodyBytes = 0; // handed to OnBody
    // Why it did not complete ("connection refused", "timed out", "cut short after N of M
    // bytes", "cancelled", ...); empty when it completed or a callback abandoned it.
    std::string FailReason;
    // The failure may pass when the request is made again (see IsTransientTransfer in
    // FailReason.h; a stall counts as a time-out); false when it completed or was cancelled.
    bool Transient = false;
};

class Exchange {
public:
    Exchange();
    ~Exchange();
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // Runs on the performing thread when the head of the final response is complete, before
    // its first body byte (also for a response without body). false: abandon the request
    // unread.
    std::function<bool(const ResponseHead&)> OnHead;
    // The body of the final response in the pieces libcurl delivers (or gathered, see
    // Request::GatherBytes). false: abandon it.
    std::function<bool(const char* Data, std::size_t Size)> OnBody;

    // Performs one request and returns when it has ended. Not reentrant.
    Outcome Perform(const Request& Asked);

    // Any thread: makes the running (or the next) Perform end as Cancelled at once, without
    // waiting for a name lookup in progress or for a free connection.
    void Cancel();

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

} // namespace http
