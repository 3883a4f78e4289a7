#pragma once
// Page loading and picture-address extraction.
//
// GetImageLinks loads a page with GetUrlContent and hands its text to ExtractImageLinks, a
// plain text scanner (not an HTML parser): the first "src=" after every "<img" (and "<input")
// is read, evident non-pictures are dropped, relative values are made absolute against the
// page address, and duplicates (ignoring letter case) are left out, the first one winning.
#include "http/BrowserCookie.h"
#include "http/Exchange.h"
#include "text/Result.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// 1-based position of the first place at or after Offset where Pattern occurs in Text,
// comparing bytes through a fixed upper-case fold table (for ASCII patterns: ASCII case-free);
// 0 when there is none or when Pattern or Text is empty. An Offset of 0 (or below) counts as 1.
int PosText(std::string_view Pattern, std::string_view Text, int Offset);

// Loads Address with one GET and stores what the server sent in Content: the body bytes as
// received (no decoding), with the raw header text of the final response in front when
// IncludeHeaders is set. The status is not examined, so an error page is content too. When the
// address cannot be opened (malformed, unknown name, refused, no response in time) Content is
// left exactly as it was; when the body breaks off, Content is what arrived until then.
void GetUrlContent(const std::string& Address, bool IncludeHeaders, std::string& Content);

// The waits that bound one page load: how long the connection may take to be made, how long
// the transfer may go without receiving anything, and how long the whole load may take.
using FetchLimits = http::Limits;
// The limits GetUrlContent uses: 15 s to connect, 30 s of silence, 2 minutes in all.
FetchLimits DefaultFetchLimits();
// GetUrlContent with other limits (tests use short ones).
void GetUrlContent(const std::string& Address, bool IncludeHeaders, std::string& Content,
                   const FetchLimits& Limits);

// One page load that another thread can stop. Load runs on the calling thread; its result has
// a value (the content, as GetUrlContent would store it) whenever the final response's head
// arrived, and a reason whenever the load failed ("HTTP 404", "host not found", "timed out",
// "cut short after N of M bytes", "cancelled", ...).
// The User-Agent of a page load: "Internet Explorer 6.0".
extern const char* const DefaultPageAgent;

class PageFetch {
public:
    explicit PageFetch(FetchLimits Limits = DefaultFetchLimits());
    Result<std::string> Load(const std::string& Address, bool IncludeHeaders);
    // Any thread: ends the load (running or still to come) at once, as failed.
    void Cancel() { FExchange.Cancel(); }
    // When set, a successful answer that is a picture (Content-Type image/...) is not read: the
    // caller downloads pictures its own way, and a large one should not arrive twice. Load then
    // ends after the head with an empty value and no reason, and AnsweredWithPicture() holds.
    bool StopAtPicture = false;
    // The request form: the agent the window's page loads name, and header lines laid over the
    // load's own (http::HeaderLinesWith); galvora-get takes both from its user.
    std::string Agent = DefaultPageAgent;
    std::vector<std::string> HeaderLines;
    // The page that led to this one (RefererFor's rule), for a page of an album that is asked
    // for as a reader's browser would ask; empty: none, as for an address the user gave.
    std::string Referer;
    // A browser's cookies for the load (null: none), sent only where they belong.
    std::shared_ptr<const http::BrowserCookies> Cookies;
    // The last load's final response was a picture that StopAtPicture left unread.
    bool AnsweredWithPicture() const { return FPicture; }
    // The Content-Type of the last load's final response; empty when it had none.
    const std::string& ContentType() const { return FContentType; }
    // The status of the last load's final response; 0 when none arrived.
    int Status() const { return FStatus; }

private:
    FetchLimits FLimits;
    std::string FContentType;
    int FStatus = 0;
    bool FPicture = false;
    http::Exchange FExchange;
};

// Loads the page at PageAddress and returns its picture addresses in the order of first
// appearance; a page that cannot be loaded gives an empty list.
std::vector<std::string> GetImageLinks(const std::string& PageAddress);

// The extraction alone: picture addresses of PageText under PageAddress.
std::vector<std::string> ExtractImageLinks(std::string PageText, std::string_view PageAddress);

// The folder of the page address that relative values are joined to: the address up to and
// including its last "/" at position 9 or later, or the address with "/" appended when it has
// none there; empty for an address of fewer than 9 characters.
std::string BaseAddress(std::string_view PageAddress);
// The base address up to and including its first "/" at position 9 or later (root-relative
// values are joined to it); empty when the base address is empty.
std::string HostPart(std::string_view Base);
