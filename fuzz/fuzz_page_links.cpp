// libFuzzer target for the links of a page and what the walk of an album decides from them:
// arbitrary page bytes under an arbitrary page address (the first byte gives the address
// length, its top bit the encoding: GBK or UTF-8). Every link must be a printable http or https
// address without fragment; the next page and the pages to follow must be among the links.
#include "acquire/FollowPages.h"
#include "acquire/NextPage.h"
#include "acquire/PageLinks.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    if (Size == 0)
        return 0;
    const std::string_view input(reinterpret_cast<const char*>(Data), Size);
    const std::size_t addressLength = std::min<std::size_t>(Data[0] % 64, Size - 1);
    const std::string_view charset = (Data[0] & 0x80) ? "GBK" : "UTF-8";
    const std::string_view address = input.substr(1, addressLength);
    const std::string_view page = input.substr(1 + addressLength);

    const std::vector<PageLink> links = ExtractPageLinks(page, address, charset);
    std::set<std::string> addresses;
    for (const PageLink& link : links) {
        const std::string& a = link.Address;
        if (!a.starts_with("http://") && !a.starts_with("https://"))
            std::abort();
        if (std::any_of(a.begin(), a.end(),
                        [](char c) { return c <= 0x20 || c >= 0x7F || c == '#'; }))
            std::abort();
        addresses.insert(a);
    }
    const NextPageChoice next = FindNextPage(links, address);
    if (!next.Address.empty() && !addresses.count(next.Address))
        std::abort();
    for (const std::string& followed : PagesToFollow(address, links, "*"))
        if (!addresses.count(followed))
            std::abort();
    return 0;
}
