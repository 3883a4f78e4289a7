#pragma once
// What the collection script reports from a rendered page, read as untrusted data: the page
// can reach the document the script walks, so every value is checked for its type, its size
// and its scheme before it is used.
#include "text/Result.h"

#include <QJsonValue>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// At most this many addresses are taken from one page, each of at most MaxAddressBytes.
inline constexpr std::size_t MaxCollectedAddresses = 100000;
inline constexpr std::size_t MaxAddressBytes = 8192;
// The rendered document's markup is taken up to this many bytes of UTF-8.
inline constexpr std::size_t MaxCollectedHtmlBytes = std::size_t(24) << 20;

struct CollectedPage {
    // The document's address once it was rendered (after redirects and script navigation).
    std::string Address;
    // The document's encoding as the browser decoded it ("UTF-8", "GBK", ...).
    std::string Charset;
    // The picture addresses in document order, absolute, http or https, each once.
    std::vector<std::string> Addresses;
    // Values that were not usable addresses and were left out.
    std::size_t Dropped = 0;
    // The rendered document's markup (UTF-8), for the links of the page; empty when the script
    // left it out (too large) or it was larger than MaxCollectedHtmlBytes.
    std::string Html;
    // The User-Agent the browser asked for the page with (set by PageRender; empty: unknown):
    // a site that gave the page to the browser gives its pictures to the same client.
    std::string Agent;
};

// An absolute http or https address of printable ASCII (the form a browser gives), with a
// host, of at most MaxAddressBytes.
bool IsRenderedWebAddress(std::string_view Address);

// Reads the script's value: {"url": string, "charset": string, "addresses": [string, ...],
// "html": string}; "html" may be missing, and is dropped when it is not a string or too large.
// Fails when its form is wrong or the document is not a web page; addresses that are not usable
// are dropped and counted, repeats left out, and at most MaxCollectedAddresses are kept.
Result<CollectedPage> ReadCollectedPage(const QJsonValue& Value);

// The collection script (an expression whose value is that object). It runs in a world of its
// own beside the page's scripts, so what the page changes of the built-in objects does not
// reach it.
const std::string& CollectionScript();
