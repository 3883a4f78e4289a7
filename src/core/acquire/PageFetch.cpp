// The loading half of GetLinks: one GET through the program's HTTP layer, and GetImageLinks on
// top of it.
#include "acquire/GetLinks.h"

#include "http/FailReason.h"
#include "text/TextParts.h"

#include <algorithm>
#include <exception>

namespace {

// A Content-Length is only a promise; never reserve more than this up front on its word.
constexpr long long MaxReserve = 64ll << 20;
// Large pieces: a big page then takes far fewer calls to arrive.
constexpr long PageBufferBytes = 256L * 1024;

// "image/jpeg", "Image/PNG; q=1": a picture whatever its parameters.
bool IsPictureType(const std::string& ContentType) {
    const std::size_t start = ContentType.find_first_not_of(" \t");
    return start != std::string::npos &&
           LowerAscii(std::string_view(ContentType).substr(start, 6)) == "image/";
}

} // namespace

const char* const DefaultPageAgent = "Internet Explorer 6.0";

FetchLimits DefaultFetchLimits() {
    using namespace std::chrono_literals;
    return {15s, 30s, 2min};
}

PageFetch::PageFetch(FetchLimits Limits) : FLimits(Limits) {}

Result<std::string> PageFetch::Load(const std::string& Address, bool IncludeHeaders) {
    http::Request request;
    request.Address = Address;
    request.Agent = Agent;
    request.HeaderLines = HeaderLines;
    request.Referer = Referer;
    request.Cookies = Cookies;
    request.Waits = FLimits;
    request.BufferBytes = PageBufferBytes;

    std::string text;         // header text (when asked for), then the body
    std::exception_ptr error; // raised inside a callback; rethrown after the transfer
    FContentType.clear();
    FStatus = 0;
    FPicture = false;
    FExchange.OnHead = [&](const http::ResponseHead& Head) {
        try {
            FStatus = Head.Status;
            const std::string* type = Head.Find("Content-Type");
            FContentType = type ? *type : std::string();
            if (StopAtPicture && FStatus / 100 == 2 && IsPictureType(FContentType)) {
                FPicture = true;
                return false;
            }
            if (IncludeHeaders)
                text = Head.Text;
            if (const std::string* length = Head.Find("Content-Length"))
                if (const auto announced = http::ParseDecimal(*length); announced > 0)
                    text.reserve(text.size() +
                                 static_cast<std::size_t>(std::min(*announced, MaxReserve)));
        } catch (...) {
            error = std::current_exception();
            return false;
        }
        return true;
    };
    FExchange.OnBody = [&](const char* Data, std::size_t Size) {
        try {
            text.append(Data, Size);
        } catch (...) {
            error = std::current_exception();
            return false;
        }
        return true;
    };
    const http::Outcome outcome = FExchange.Perform(request);
    FExchange.OnHead = nullptr;
    FExchange.OnBody = nullptr;
    if (error)
        std::rethrow_exception(error);

    // A transfer that failed after the final response's head still hands over what arrived;
    // one that failed before has nothing to hand over.
    if (!outcome.HeadDelivered)
        return Result<std::string>::Failure(outcome.FailReason);
    if (FPicture)
        return Result<std::string>::Success({});
    std::string reason = outcome.FailReason;
    if (reason.empty() && FStatus / 100 != 2)
        reason = http::ReasonForStatus(FStatus);
    return {std::move(text), std::move(reason)};
}

void GetUrlContent(const std::string& Address, bool IncludeHeaders, std::string& Content) {
    GetUrlContent(Address, IncludeHeaders, Content, DefaultFetchLimits());
}

void GetUrlContent(const std::string& Address, bool IncludeHeaders, std::string& Content,
                   const FetchLimits& Limits) {
    PageFetch fetch(Limits);
    Result<std::string> loaded = fetch.Load(Address, IncludeHeaders);
    if (loaded.Value)
        Content = std::move(*loaded.Value);
}

std::vector<std::string> GetImageLinks(const std::string& PageAddress) {
    std::string page;
    GetUrlContent(PageAddress, false, page);
    return ExtractImageLinks(std::move(page), PageAddress);
}
