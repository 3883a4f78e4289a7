/*
 * Turns libcurl results, HTTP statuses and errno values into short phrases, and separately sorts
 * libcurl results by whether a repeat may help. The functions share no state and can be called in
 * any order. Wording and retry rule are two independent switches over the same codes, so a code
 * given a phrase still counts as lasting until the second switch lists it too.
 */
#include "http/FailReason.h"

#include <cerrno>
#include <cstring>
#include <curl/curl.h>

namespace http {

std::string ReasonForTransfer(int CurlCode, long OsErrno) {
    switch (static_cast<CURLcode>(CurlCode)) {
    case CURLE_OK:
        return {};
    case CURLE_COULDNT_RESOLVE_HOST:
        return "host not found";
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "proxy not found";
    case CURLE_COULDNT_CONNECT:
        // One libcurl code covers every failed connect, so only the errno tells the causes apart;
        // 0 or an unlisted value gives the general phrase.
        switch (OsErrno) {
        case ECONNREFUSED:
            return "connection refused";
        case ENETUNREACH:
            return "network unreachable";
        case EHOSTUNREACH:
            return "host unreachable";
        default:
            return "cannot connect";
        }
    case CURLE_OPERATION_TIMEDOUT:
        return ReasonTimedOut;
    case CURLE_PEER_FAILED_VERIFICATION:
        return "TLS certificate not trusted";
    case CURLE_SSL_CONNECT_ERROR:
        return "TLS handshake failed";
    case CURLE_SSL_CACERT_BADFILE:
        return "TLS certificates unreadable";
    case CURLE_UNSUPPORTED_PROTOCOL:
        return "not a web address";
    case CURLE_URL_MALFORMAT:
        return "malformed address";
    case CURLE_TOO_MANY_REDIRECTS:
        return "too many redirects";
    case CURLE_GOT_NOTHING:
        return "empty reply";
    case CURLE_WEIRD_SERVER_REPLY:
        return "malformed reply";
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        if (OsErrno == ECONNRESET)
            return "connection reset";
        return "connection broken";
    case CURLE_PARTIAL_FILE:
        return "cut short";
    case CURLE_OUT_OF_MEMORY:
        return "out of memory";
    case CURLE_BAD_CONTENT_ENCODING:
        return "malformed body";
    default:
        // CURLE_HTTP2 and CURLE_HTTP2_STREAM end up here, with libcurl's own wording, although
        // they count as transient below.
        return curl_easy_strerror(static_cast<CURLcode>(CurlCode));
    }
}

bool IsTransientTransfer(int CurlCode) {
    switch (static_cast<CURLcode>(CurlCode)) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return true;
    default:
        // Among them: a name not found, a certificate not trusted, a malformed address or reply.
        return false;
    }
}

std::string ReasonForStatus(int Status) {
    return "HTTP " + std::to_string(Status);
}

std::string ReasonCutShort(std::int64_t Got, std::int64_t Announced) {
    std::string reason = "cut short after ";
    reason += std::to_string(Got);
    // Zero is a known length: (0, 0) reads "cut short after 0 of 0 bytes", while (500, -1) reads
    // "cut short after 500 bytes".
    if (Announced >= 0) {
        reason += " of ";
        reason += std::to_string(Announced);
    }
    reason += " bytes";
    return reason;
}

std::string ReasonForFile(const std::string& What, int Errno) {
    // A used-up quota (EDQUOT) reads the same as a full disk, and What is dropped in both cases.
    if (Errno == ENOSPC || Errno == EDQUOT)
        return "disk full";
    return What + ": " + std::strerror(Errno);
}

} // namespace http
