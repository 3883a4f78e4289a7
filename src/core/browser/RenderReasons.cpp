/*
 * Turns a failure code of the browser into a reason, by a table searched from the top. A code that
 * no row matches, or a text without the "net::ERR_" prefix, comes back whole behind a marker.
 * RenderSession looks for that same marker on a failed command to tell the browser's refusal,
 * which it may pass over or look into further, from a reason that ends the work.
 */
#include "browser/RenderReasons.h"

#include "http/FailReason.h"

#include <utility>

namespace {

struct NetError {
    std::string_view Name; // after "net::ERR_"; a trailing '*' takes every name it begins
    const char* Reason;
};

// The first match wins, so an exact name that begins with a starred stem has to stand above that
// row to be reached.
constexpr NetError NetErrors[] = {
    {"NAME_NOT_RESOLVED", "host not found"},
    {"NAME_RESOLUTION_FAILED", "host not found"},
    {"CONNECTION_REFUSED", "connection refused"},
    {"CONNECTION_RESET", "connection reset"},
    {"CONNECTION_ABORTED", "connection broken"},
    {"CONNECTION_CLOSED", "empty reply"},
    {"EMPTY_RESPONSE", "empty reply"},
    {"CONNECTION_TIMED_OUT", http::ReasonTimedOut},
    {"TIMED_OUT", http::ReasonTimedOut},
    {"ADDRESS_UNREACHABLE", "host unreachable"},
    {"NETWORK_UNREACHABLE", "network unreachable"},
    {"INTERNET_DISCONNECTED", "network unreachable"},
    {"CONNECTION_FAILED", "cannot connect"},
    {"PROXY_CONNECTION_FAILED", "proxy not found"},
    {"TUNNEL_CONNECTION_FAILED", "proxy not found"},
    {"CERT_*", "TLS certificate not trusted"},
    {"SSL_*", "TLS handshake failed"},
    {"TOO_MANY_REDIRECTS", "too many redirects"},
    {"INVALID_URL", "malformed address"},
    {"UNKNOWN_URL_SCHEME", "not a web address"},
    {"DISALLOWED_URL_SCHEME", "not a web address"},
    {"INVALID_HTTP_RESPONSE", "malformed reply"},
    {"INVALID_RESPONSE", "malformed reply"},
    {"CONTENT_LENGTH_MISMATCH", "cut short"},
    {"INCOMPLETE_CHUNKED_ENCODING", "cut short"},
};

} // namespace

// "net::ERR_CERT_DATE_INVALID" loses its prefix, matches the stem "CERT_" and gives "TLS
// certificate not trusted".
std::string ReasonForNetError(std::string_view BrowserError) {
    constexpr std::string_view prefix = "net::ERR_";
    if (BrowserError.substr(0, prefix.size()) == prefix) {
        const std::string_view name = BrowserError.substr(prefix.size());
        for (const NetError& known : NetErrors) {
            const bool family = !known.Name.empty() && known.Name.back() == '*';
            const std::string_view stem =
                family ? known.Name.substr(0, known.Name.size() - 1) : known.Name;
            // A name shorter than the stem is compared whole and does not match: "SSL" is not
            // taken by "SSL_*".
            if (family ? name.substr(0, stem.size()) == stem : name == stem)
                return known.Reason;
        }
    }
    // One the HTTP layer has no words for: the browser's own, so that nothing is hidden.
    return InBrowsersWords(BrowserError);
}

namespace {
// No reason in the table may begin with this, or it would pass for the browser's own.
constexpr std::string_view BrowsersWordsPrefix = "browser: ";
}

std::string InBrowsersWords(std::string_view BrowserError) {
    return std::string(BrowsersWordsPrefix).append(BrowserError);
}

bool IsInBrowsersWords(std::string_view Reason) {
    return Reason.substr(0, BrowsersWordsPrefix.size()) == BrowsersWordsPrefix;
}
