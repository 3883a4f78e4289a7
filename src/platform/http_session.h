#pragma once
// The HTTP layer under the page fetcher and the transfer worker, on libcurl. Everything that
// every request shares lives here: global start-up, the easy handle's life, and the options
// every request gets (agent, proxy from the environment, redirects, verified TLS, bounded
// waits, no signals).
#include <curl/curl.h>
#include <memory>
#include <string>

namespace http_session {

// Initialises libcurl once for the process. Must run before the first worker thread starts;
// later calls do nothing. Thread-safe.
void GlobalInit();

// Bounded waits: how long a connection may take to be made, and how long a transfer may go
// without receiving a byte before it is given up.
inline constexpr long ConnectTimeoutSeconds = 15;
inline constexpr long StallTimeoutSeconds = 30;

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

// A new easy handle with the common options set; Agent empty sends no user agent.
EasyHandle NewEasyHandle(const std::string& Agent);

} // namespace http_session
