// libFuzzer target for deep acquisition: arbitrary page bytes under an arbitrary page address,
// split as in fuzz_extract (the first byte gives the address length). Every address that comes
// out must be a printable http or https address, none twice; the Referer of each must be
// empty or a web address.
#include "acquire/DeepLinks.h"
#include "acquire/Referer.h"
#include "text/TextParts.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

namespace {

bool IsWeb(std::string_view S) {
    return S.starts_with("http://") || S.starts_with("https://");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    if (Size == 0)
        return 0;
    const std::string_view input(reinterpret_cast<const char*>(Data), Size);
    const std::size_t addressLength = std::min<std::size_t>(Data[0] % 64, Size - 1);
    const std::string_view address = input.substr(1, addressLength);
    const std::string_view page = input.substr(1 + addressLength);

    std::set<std::string> seen;
    for (const std::string& link : ExtractDeepImageLinks(page, address)) {
        if (!IsWeb(link) || !seen.insert(LowerAscii(link)).second)
            std::abort();
        if (std::any_of(link.begin(), link.end(),
                        [](char c) { return c <= 0x20 || c >= 0x7F || c == '#'; }))
            std::abort();
        const std::string referer = RefererFor(address, link);
        if (!referer.empty() && !IsWeb(referer))
            std::abort();
    }
    return 0;
}
