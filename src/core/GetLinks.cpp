// The loading half of GetLinks: one synchronous GET on libcurl, and GetImageLinks on top of it.
#include "GetLinks.h"

#include "PageCharset.h"
#include "Unit_Function.h"
#include "http_session.h"

#include <algorithm>
#include <chrono>
#include <curl/curl.h>
#include <exception>
#include <string_view>

namespace {

constexpr const char* PageAgent = "Internet Explorer 6.0";
// A Content-Length is only a promise; never reserve more than this up front on its word.
constexpr curl_off_t MaxReserve = curl_off_t{64} << 20;

// What one load collects. Header lines arrive for every response on the way (informational
// answers, followed redirects); only the block of the final response counts.
struct Collector {
    using Clock = std::chrono::steady_clock;
    CURL* handle = nullptr;
    Clock::duration stallLimit{};
    Clock::time_point lastArrival = Clock::now(); // of the last byte, or of the start
    bool includeHeaders = false;
    std::string headers;      // the header block being received
    int status = 0;           // of that block
    bool location = false;    // that block names a place to go on to
    bool opened = false;      // the final response's headers are all in
    std::string text;         // header text (when asked for), then the body
    std::exception_ptr error; // raised inside a callback; rethrown after the transfer
};

int StatusOf(std::string_view StatusLine) {
    // "HTTP/1.1 200 OK", "HTTP/2 404"
    const std::size_t blank = StatusLine.find(' ');
    if (blank == std::string_view::npos)
        return 0;
    int code = 0;
    for (std::size_t i = blank + 1; i < StatusLine.size() && i < blank + 4; ++i) {
        const char c = StatusLine[i];
        if (c < '0' || c > '9')
            return 0;
        code = code * 10 + (c - '0');
    }
    return code;
}

// A "Location:" line with a value (libcurl ignores an empty one and does not follow it).
bool IsLocationLine(std::string_view Line) {
    constexpr std::string_view name = "location:";
    if (Line.size() < name.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = Line[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != name[i])
            return false;
    }
    const std::string_view value = Line.substr(name.size());
    return value.find_first_not_of(" \t\r\n") != std::string_view::npos;
}

void EndOfHeaderBlock(Collector& C) {
    // libcurl goes on by itself after an informational answer and after a redirect it follows
    // (any 3xx with a Location); every other block belongs to the final response.
    const bool informational = C.status >= 100 && C.status < 200;
    const bool followed = C.status >= 300 && C.status < 400 && C.location;
    if (informational || followed)
        return;
    C.opened = true;
    if (C.includeHeaders)
        C.text = std::move(C.headers);
    curl_off_t length = -1;
    if (curl_easy_getinfo(C.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length > 0)
        C.text.reserve(C.text.size() + static_cast<std::size_t>(std::min(length, MaxReserve)));
}

std::size_t OnHeader(char* Data, std::size_t Size, std::size_t Count, void* User) {
    auto& c = *static_cast<Collector*>(User);
    const std::size_t n = Size * Count;
    c.lastArrival = Collector::Clock::now();
    // Trailers of a chunked body come after the final block; they are not header text.
    if (c.opened)
        return n;
    try {
        const std::string_view line(Data, n);
        if (line.starts_with("HTTP/")) {
            c.headers.clear();
            c.status = StatusOf(line);
            c.location = false;
        } else if (IsLocationLine(line)) {
            c.location = true;
        }
        c.headers.append(line);
        if (line == "\r\n" || line == "\n")
            EndOfHeaderBlock(c);
    } catch (...) {
        c.error = std::current_exception();
        return 0; // aborts the transfer
    }
    return n;
}

std::size_t OnBody(char* Data, std::size_t Size, std::size_t Count, void* User) {
    auto& c = *static_cast<Collector*>(User);
    const std::size_t n = Size * Count;
    c.lastArrival = Collector::Clock::now();
    try {
        c.text.append(Data, n);
    } catch (...) {
        c.error = std::current_exception();
        return 0;
    }
    return n;
}

// libcurl's own low-speed check averages over several seconds, so after a burst a stalled
// server would hold the window that much longer; this one counts from the last byte.
int OnProgress(void* User, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& c = *static_cast<const Collector*>(User);
    return Collector::Clock::now() - c.lastArrival > c.stallLimit ? 1 : 0;
}

} // namespace

FetchLimits DefaultFetchLimits() {
    return {http_session::ConnectTimeoutSeconds, http_session::StallTimeoutSeconds};
}

void GetUrlContent(const std::string& Address, bool IncludeHeaders, std::string& Content) {
    GetUrlContent(Address, IncludeHeaders, Content, DefaultFetchLimits());
}

void GetUrlContent(const std::string& Address, bool IncludeHeaders, std::string& Content,
                   const FetchLimits& Limits) {
    // libcurl takes the address as a C string; one with a zero byte cannot be what was meant.
    if (Address.find('\0') != std::string::npos)
        return;
    const http_session::EasyHandle handle = http_session::NewEasyHandle(PageAgent);
    if (!handle)
        return;
    CURL* h = handle.get();
    Collector collected;
    collected.handle = h;
    collected.includeHeaders = IncludeHeaders;
    collected.stallLimit = std::chrono::seconds(Limits.StallSeconds);
    curl_easy_setopt(h, CURLOPT_URL, Address.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    // Large pieces: a big page then takes far fewer calls to arrive.
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 256L * 1024);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, Limits.ConnectSeconds);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, Limits.StallSeconds);
    // A proxy's answer to CONNECT is not the page's header text.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &collected);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &collected);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &collected);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    // The outcome code is not needed: a transfer that failed after the final response's
    // headers still hands over what arrived; one that failed before leaves Content alone.
    curl_easy_perform(h);
    if (collected.error)
        std::rethrow_exception(collected.error);
    if (collected.opened)
        Content = std::move(collected.text);
}

std::vector<std::string> GetImageLinks(const std::string& PageAddress) {
    std::string page;
    GetUrlContent(PageAddress, false, page);
    return ExtractImageLinks(std::move(page), PageAddress);
}

PageLinks GetImageLinksOfPage(const std::string& PageAddress) {
    std::string response;
    GetUrlContent(PageAddress, true, response);
    // The header text of the final response comes first and ends with an empty line; only
    // its Content-Type is wanted here.
    std::string contentType;
    std::size_t bodyStart = response.size();
    std::size_t lineStart = 0;
    while (lineStart < response.size()) {
        std::size_t lineEnd = response.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = response.size();
        std::string_view line(response.data() + lineStart, lineEnd - lineStart);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lineStart = std::min(lineEnd + 1, response.size());
        if (line.empty()) {
            bodyStart = lineStart;
            break;
        }
        constexpr std::string_view name = "content-type:";
        if (contentType.empty() && line.size() >= name.size() &&
            LowerAscii(line.substr(0, name.size())) == name)
            contentType = line.substr(name.size());
    }
    response.erase(0, bodyStart);
    PageLinks page;
    page.Charset = DeclaredCharset(contentType, response);
    page.Links = ExtractImageLinks(std::move(response), PageAddress);
    return page;
}
