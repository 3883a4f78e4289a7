#include "http/RetryPolicy.h"

#include "http/ResponseHead.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <curl/curl.h>

namespace http {

namespace {

std::string_view Trimmed(std::string_view Text) {
    const std::size_t first = Text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = Text.find_last_not_of(" \t");
    return Text.substr(first, last - first + 1);
}

bool AllDigits(std::string_view Text) {
    return !Text.empty() &&
           std::all_of(Text.begin(), Text.end(), [](char C) { return C >= '0' && C <= '9'; });
}

// "HTTP 503 after 3 tries"; the reason alone after one try.
std::string WithTries(const std::string& Reason, int Tries) {
    if (Tries <= 1)
        return Reason;
    return Reason + " after " + std::to_string(Tries) + " tries";
}

} // namespace

bool IsTransientStatus(int Status) {
    switch (Status) {
    case 408:
    case 429:
    case 500:
    case 502:
    case 503:
    case 504:
        return true;
    default:
        return false;
    }
}

std::optional<std::int64_t> RetryAfterSeconds(std::string_view Value, std::time_t Now) {
    const std::string_view text = Trimmed(Value);
    if (AllDigits(text)) {
        // More digits than a 64-bit count holds is still "a very long time".
        if (text.size() > 18)
            return INT64_MAX;
        return ParseDecimal(text);
    }
    // Every form of an HTTP date names its month in letters; a bare sign or fraction is no date.
    if (std::none_of(text.begin(), text.end(), [](char C) { return std::isalpha(C & 0xff); }))
        return std::nullopt;
    const std::string date(text);
    const std::time_t when = curl_getdate(date.c_str(), nullptr);
    if (when == -1)
        return std::nullopt;
    return std::max<std::int64_t>(0, static_cast<std::int64_t>(when) - Now);
}

RetryStep NextStep(const RetryPolicy& Policy, int Try, const FailedTry& Failed, std::time_t Now,
                   double Spread) {
    RetryStep step;
    if (!Failed.Transient || Try >= Policy.Tries) {
        step.Reason = WithTries(Failed.Reason, Try);
        return step;
    }
    const std::optional<std::int64_t> asked =
        Failed.RetryAfter.empty() ? std::nullopt : RetryAfterSeconds(Failed.RetryAfter, Now);
    if (asked && *asked > Policy.LongestAsked.count()) {
        // Waiting that long would hold the whole run; the user can run the command again later.
        step.Reason = WithTries(Failed.Reason, Try) + ", server asks to wait " +
                      std::to_string(*asked) + " s";
        return step;
    }
    step.Again = true;
    if (asked) {
        step.Wait = std::chrono::seconds(*asked);
        step.Cause = WaitCause::RetryAfter;
        return step;
    }
    // 1, 2, 4, ... times the first wait, each spread by the jitter so that pictures that failed
    // together do not all come back at the same moment.
    const double doubled =
        std::ldexp(static_cast<double>(Policy.FirstWait.count()), std::clamp(Try - 1, 0, 30));
    const double spread = 1.0 + Policy.Jitter * (2.0 * std::clamp(Spread, 0.0, 1.0) - 1.0);
    const double longest = std::chrono::duration<double, std::milli>(Policy.LongestAsked).count();
    step.Wait =
        std::chrono::milliseconds(static_cast<std::int64_t>(std::min(doubled * spread, longest)));
    return step;
}

std::chrono::milliseconds DefaultFirstWait() {
    if (const char* set = std::getenv("GALVORA_RETRY_FIRST_WAIT_MS"))
        if (const std::optional<long long> ms = ParseDecimal(set); ms && *ms >= 0)
            return std::chrono::milliseconds(*ms);
    return std::chrono::seconds(1);
}

} // namespace http
