#pragma once
// Whether a failed request is worth making again, and how long to wait before it: the rule of
// galvora-get's retries. The window tries every transfer once. Why the rule is what it is:
// docs/internals/http.md.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace http {

// Answers that say the server may answer otherwise later: 408, 429, 500, 502, 503, 504.
bool IsTransientStatus(int Status);

// The wait a Retry-After value asks for, in seconds from Now: delta-seconds ("120") or an HTTP
// date in any of the three forms HTTP allows (read by libcurl's date parser); a date that has
// passed asks for 0. nullopt when the value is neither.
std::optional<std::int64_t> RetryAfterSeconds(std::string_view Value, std::time_t Now);

struct RetryPolicy {
    int Tries = 1; // every try, the first included; 1: none again
    // The wait after the first failed try when the server names none; it doubles with every
    // further try and varies by Jitter either way.
    std::chrono::milliseconds FirstWait{1000};
    double Jitter = 0.25;
    // A server that asks for a longer wait than this gets no further try.
    std::chrono::seconds LongestAsked{120};
};

// What a failed try left to decide on.
struct FailedTry {
    std::string Reason;     // in a user's words ("HTTP 503", "connection refused", ...)
    bool Transient = false; // the same request may succeed later
    int Status = 0;         // the HTTP status that failed it; 0: none
    std::string RetryAfter; // the failing response's Retry-After value; empty: none
};

// Why a wait before the next try is as long as it is.
enum class WaitCause {
    Backoff,    // the program's own: FirstWait, doubled with every try
    RetryAfter, // what the server asked for with Retry-After
};

// What comes after a failed try.
struct RetryStep {
    bool Again = false;               // try once more, after Wait
    std::chrono::milliseconds Wait{}; // from the failure to the next try
    WaitCause Cause = WaitCause::Backoff;
    // When not Again: why the picture failed, with the tries made when more than one ("HTTP 503
    // after 3 tries") or the server's long wait ("HTTP 503, server asks to wait 3600 s").
    std::string Reason;
};

// Try: the number of the try that failed, from 1. Spread, in [0, 1), picks the jitter: 0.5 none,
// 0 the shortest wait, towards 1 the longest.
RetryStep NextStep(const RetryPolicy& Policy, int Try, const FailedTry& Failed, std::time_t Now,
                   double Spread);

// RetryPolicy::FirstWait as the program uses it: one second, unless GALVORA_RETRY_FIRST_WAIT_MS
// names another number of milliseconds (for the tests, which would otherwise wait seconds per
// case).
std::chrono::milliseconds DefaultFirstWait();

} // namespace http
