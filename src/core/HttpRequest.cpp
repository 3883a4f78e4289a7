/*
 * Performs one HTTP request at a time through libcurl's multi interface and reports how it ended.
 * Perform clears the state left by the request before, sets the options anew on a reused easy
 * handle, and loops between running the transfer and waiting for the network. During that loop
 * libcurl calls HeaderLine, which gathers a head and hands it to OnHead at its blank line, and
 * BodyBytes, which passes the bytes to OnBody. Cancel may come from another thread and shares only
 * an atomic flag and the multi handle with the loop.
 */
#include "HttpRequest.h"

#include "Unit_Function.h"
#include "http_session.h"

#include <atomic>
#include <curl/curl.h>

namespace http_request {

namespace {

// The result is a view into the caller's text, so it must be copied before that text goes away.
// Line ends are cut only at the back, where a header line carries them.
std::string_view TrimBlanks(std::string_view S) {
    while (!S.empty() && (S.front() == ' ' || S.front() == '\t'))
        S.remove_prefix(1);
    while (!S.empty() &&
           (S.back() == ' ' || S.back() == '\t' || S.back() == '\r' || S.back() == '\n'))
        S.remove_suffix(1);
    return S;
}

// libcurl follows these when they carry a Location; their bodies never reach the write
// callback, so their heads are not the ones the caller decides on.
bool IsFollowedRedirect(const ResponseHead& Head) {
    // 304 is not in the list, so its head goes to the caller like any other final answer.
    switch (Head.Status) {
    case 300:
    case 301:
    case 302:
    case 303:
    case 307:
    case 308: {
        const std::string* location = Head.Find("Location");
        return location && !location->empty();
    }
    default:
        return false;
    }
}

// A host that libcurl would read as something else (user info, a path, a port, IPv6
// brackets) cannot be connected to as named.
bool UsableHost(std::string_view Host) {
    if (Host.empty())
        return false;
    // Bytes are taken as unsigned so that those from 0x80 up count as above 0x7f instead of
    // negative; a host name in raw UTF-8 is therefore refused.
    for (unsigned char c : Host)
        if (c <= 0x20 || c >= 0x7f ||
            std::string_view("/?#@[]\\:%").find(static_cast<char>(c)) != std::string_view::npos)
            return false;
    return true;
}

struct SlistDeleter {
    void operator()(curl_slist* List) const { curl_slist_free_all(List); }
};

} // namespace

// The pointer leads into Fields and holds only until the head is changed or reset, as the next
// Perform does.
const std::string* ResponseHead::Find(std::string_view Name) const {
    for (const auto& [name, value] : Fields)
        if (SameText(name, Name))
            return &value;
    return nullptr;
}

std::string EncodeUnsafeBytes(std::string_view Text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(Text.size());
    for (unsigned char c : Text) {
        // Byte 0xE9 gives hex[14] and hex[9], so "%E9". A percent sign is printable and stays,
        // which keeps text that is already escaped from being escaped twice.
        if (c <= 0x20 || c >= 0x7f) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

struct HttpExchange::Impl {
    HttpExchange* Owner = nullptr;
    http_session::EasyHandle Easy;
    CURLM* Multi = nullptr;
    std::atomic<bool> CancelRequested{false};

    // State of the request being performed.
    ResponseHead Head;
    // Set at the blank line of any head, also an interim or redirect one; Delivered is set only
    // once OnHead's turn has come, at most once per request.
    bool HeadComplete = false;
    bool Delivered = false;
    bool Abandoned = false;
    char ErrorBuffer[CURL_ERROR_SIZE] = {};

    // The callbacks run inside libcurl: nothing may unwind through it.
    bool Deliver() {
        // Set before the callback runs, so a head that OnHead refuses or throws on is not offered
        // again. A missing OnHead counts as consent.
        Delivered = true;
        try {
            if (!Owner->OnHead || Owner->OnHead(Head))
                return true;
        } catch (...) {
        }
        Abandoned = true;
        return false;
    }

    // libcurl passes one header line per call, not zero-terminated. Returning anything but its
    // length makes libcurl abort the transfer, which is how a refusal by OnHead stops it.
    static size_t HeaderLine(char* Buffer, size_t Size, size_t Count, void* User) {
        auto* d = static_cast<Impl*>(User);
        const size_t length = Size * Count;
        std::string_view line(Buffer, length);
        if (d->Delivered || line.empty()) // trailer fields after a chunked body
            return length;
        if (line.starts_with("HTTP/")) {
            // Each status line starts a new head, so fields of an interim answer or a followed
            // redirect never mix with those of the final one.
            d->Head = ResponseHead{};
            d->HeadComplete = false;
            const auto space = line.find(' ');
            if (space != std::string_view::npos) {
                int status = 0;
                // At most three digits are read: "HTTP/1.1 206 Partial Content" has its blank at
                // 8, and positions 9 to 11 build 2, 20, 206.
                for (size_t i = space + 1; i < line.size() && i < space + 4; ++i) {
                    if (line[i] < '0' || line[i] > '9')
                        break;
                    status = status * 10 + (line[i] - '0');
                }
                d->Head.Status = status;
            }
            return length;
        }
        if (line == "\r\n" || line == "\n") {
            d->HeadComplete = true;
            if (d->Head.Status / 100 == 1 || IsFollowedRedirect(d->Head))
                return length;
            return d->Deliver() ? length : 0;
        }
        // A line that begins with a blank continues the field before it: "a" followed by " b"
        // becomes "a b".
        if ((line.front() == ' ' || line.front() == '\t') && !d->Head.Fields.empty()) {
            auto& value = d->Head.Fields.back().second;
            value += ' ';
            value += TrimBlanks(line);
            return length;
        }
        // Only the first colon splits, so a value may contain more of them; a line without one is
        // dropped.
        const auto colon = line.find(':');
        if (colon != std::string_view::npos)
            d->Head.Fields.emplace_back(std::string(TrimBlanks(line.substr(0, colon))),
                                        std::string(TrimBlanks(line.substr(colon + 1))));
        return length;
    }

    static size_t BodyBytes(char* Buffer, size_t Size, size_t Count, void* User) {
        auto* d = static_cast<Impl*>(User);
        const size_t length = Size * Count;
        // If HeaderLine held a head back as a redirect but its body arrives after all, the head is
        // delivered here, so OnHead still comes before OnBody.
        if (!d->Delivered && !d->Deliver())
            return 0;
        try {
            if (!d->Owner->OnBody || d->Owner->OnBody(Buffer, length))
                return length;
        } catch (...) {
        }
        d->Abandoned = true;
        return 0;
    }
};

// A handle that could not be created is not reported here; each Perform checks both and fails with
// an error text.
HttpExchange::HttpExchange() : d(std::make_unique<Impl>()) {
    d->Owner = this;
    d->Easy = http_session::NewEasyHandle(std::string());
    d->Multi = curl_multi_init();
}

HttpExchange::~HttpExchange() {
    if (d->Multi)
        curl_multi_cleanup(d->Multi);
}

void HttpExchange::Cancel() {
    // The flag is set before the wake-up, so the loop in Perform finds it as soon as its poll
    // returns. Nothing clears it: every later Perform ends as Cancelled too.
    d->CancelRequested.store(true);
    if (d->Multi)
        curl_multi_wakeup(d->Multi);
}

Outcome HttpExchange::Perform(const Request& Asked) {
    Outcome outcome;
    d->Head = ResponseHead{};
    d->HeadComplete = false;
    d->Delivered = false;
    d->Abandoned = false;
    d->ErrorBuffer[0] = 0;

    if (d->CancelRequested.load()) {
        outcome.How = Ending::Cancelled;
        return outcome;
    }
    CURL* h = d->Easy.get();
    if (!h || !d->Multi) {
        outcome.Error = "no transfer handle";
        return outcome;
    }
    if (!UsableHost(Asked.Host) || !Asked.ObjectName.starts_with("/")) {
        outcome.Error = "no usable host in the address";
        return outcome;
    }

    // Port 80 and the object name "/a b" give ":80/a%20b" after the host.
    const std::string url = std::string(Asked.Secure ? "https://" : "http://") + Asked.Host + ":" +
                            std::to_string(Asked.Port) + EncodeUnsafeBytes(Asked.ObjectName);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // The object path is sent as written: no dot segments removed.
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // A proxy tunnel's own answer is not the server's head.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // The easy handle keeps its options between requests, so an empty field must pass null to
    // remove the value of the request before.
    curl_easy_setopt(h, CURLOPT_USERAGENT, Asked.Agent.empty() ? nullptr : Asked.Agent.c_str());
    curl_easy_setopt(h, CURLOPT_REFERER, Asked.Referer.empty() ? nullptr : Asked.Referer.c_str());
    curl_easy_setopt(h, CURLOPT_USERNAME,
                     Asked.UserName.empty() ? nullptr : Asked.UserName.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD,
                     Asked.Password.empty() ? nullptr : Asked.Password.c_str());

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    auto append = [&headers](const std::string& Line) {
        // Appending returns the head of the list, the same pointer as before unless the list was
        // empty, so ownership is released first; reset would otherwise free the list it is to
        // keep. On failure null comes back and the old list stays.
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
    // libcurl does not copy this list; it has to outlive the transfer and is detached below before
    // it is freed.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    if (Asked.Post) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // The size must be set before the copy is asked for: it tells libcurl how many bytes to
        // take, zero bytes included.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(Asked.PostBody.size()));
        curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, Asked.PostBody.data());
    } else {
        // Also switches the handle back after an earlier POST.
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }

    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Impl::HeaderLine);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, d.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Impl::BodyBytes);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, d.get());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, d->ErrorBuffer);

    CURLcode result = CURLE_OK;
    bool cancelled = false;
    bool finished = false;
    if (curl_multi_add_handle(d->Multi, h) != CURLM_OK) {
        outcome.Error = "cannot add the request";
        return outcome;
    }
    for (;;) {
        if (d->CancelRequested.load()) {
            cancelled = true;
            break;
        }
        int running = 0;
        if (curl_multi_perform(d->Multi, &running) != CURLM_OK)
            break;
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(d->Multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                result = message->data.result;
                finished = true;
            }
        }
        // Leaving with nothing running and no final message keeps finished false, which is
        // reported below as an interrupted transfer.
        if (finished || running == 0)
            break;
        // Sleeps until a socket is ready, Cancel wakes it or a second has passed.
        if (curl_multi_poll(d->Multi, nullptr, 0, 1000, nullptr) != CURLM_OK)
            break;
    }
    // Ends a transfer that is still under way and frees the handle to be added again by the next
    // Perform.
    curl_multi_remove_handle(d->Multi, h);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);

    // Stays true for a body cut short, which lets ExecuteString tell that case from a request that
    // got no answer.
    outcome.HeadDelivered = d->Delivered;
    // Tested first because a refusing callback also makes libcurl report a write error, which
    // would otherwise count as Failed.
    if (d->Abandoned) {
        outcome.How = Ending::Abandoned;
    } else if (cancelled) {
        outcome.How = Ending::Cancelled;
    } else if (finished && result == CURLE_OK) {
        // A head without body (or a redirect that was not followed) is decided on here.
        if (!d->Delivered && d->HeadComplete && d->Head.Status != 0) {
            // OnHead may refuse here as well, so Abandoned is tested again afterwards.
            d->Deliver();
            outcome.HeadDelivered = true;
        }
        if (d->Abandoned)
            outcome.How = Ending::Abandoned;
        else if (outcome.HeadDelivered)
            outcome.How = Ending::Complete;
        else
            outcome.Error = "no response";
    } else {
        outcome.Error = finished ? curl_easy_strerror(result) : "transfer interrupted";
        if (d->ErrorBuffer[0])
            outcome.Error += std::string(": ") + d->ErrorBuffer;
    }
    return outcome;
}

} // namespace http_request
