#pragma once
// One HTTP exchange on libcurl, shaped for the transfer worker: the head of the final response
// (after redirects) is handed over complete before any body byte, the body arrives through a
// callback, and another thread can cancel a request that waits on the network at any moment.
// One HttpExchange serves one worker and can perform several requests in a row.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http_request {

// The status line and header fields of one response.
struct ResponseHead {
    int Status = 0;
    std::vector<std::pair<std::string, std::string>> Fields; // name, value without outer blanks
    // The value of the first field of that name (letter case ignored); nullptr when absent.
    const std::string* Find(std::string_view Name) const;
};

struct Request {
    // Where to connect and what to ask for. The object path goes out byte for byte except that
    // bytes outside printable ASCII are percent-encoded.
    bool Secure = false; // https
    std::string Host;
    int Port = 80;
    std::string ObjectName; // path and query, beginning with "/"
    std::string Agent;      // empty: no User-Agent
    std::string Referer;    // empty: none
    std::string UserName, Password;
    std::vector<std::string> HeaderLines; // extra header lines, without line breaks
    bool Post = false;
    std::string PostBody;
};

enum class Ending {
    Complete,  // the body ended as its framing says
    Abandoned, // a callback declined to go on
    Cancelled, // Cancel() was called
    Failed,    // no usable response, or the body was cut short
};

struct Outcome {
    Ending How = Ending::Failed;
    bool HeadDelivered = false; // OnHead ran for this request
    std::string Error;          // libcurl's words when it failed
};

// Bytes outside printable ASCII (and the space) as %XX; every other byte unchanged.
std::string EncodeUnsafeBytes(std::string_view Text);

class HttpExchange {
public:
    HttpExchange();
    ~HttpExchange();
    HttpExchange(const HttpExchange&) = delete;
    HttpExchange& operator=(const HttpExchange&) = delete;

    // Runs on the performing thread when the head of the final response is complete, before
    // its first body byte (also for a response without body). false: abandon the request
    // unread.
    std::function<bool(const ResponseHead&)> OnHead;
    // The body of the final response in the pieces libcurl delivers. false: abandon it.
    std::function<bool(const char* Data, std::size_t Size)> OnBody;

    // Performs one request and returns when it has ended. Not reentrant.
    Outcome Perform(const Request& Asked);

    // Any thread: makes the running (or the next) Perform end as Cancelled at once.
    void Cancel();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace http_request
