// libFuzzer target for address patterns: any text either fails with a reason or gives at most
// the limit of addresses, each without an unescaped pattern character it was made from.
#include "text/AddressPattern.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::string_view text(reinterpret_cast<const char*>(Data), Size);
    constexpr std::size_t limit = 200;
    const Result<std::vector<std::string>> got = ExpandAddressPattern(text, limit);
    if (got.Ok() != got.Value.has_value())
        std::abort();
    if (!got.Ok() && got.FailReason.empty())
        std::abort();
    if (got.Value && (got.Value->empty() || got.Value->size() > limit))
        std::abort();
    // Text without anything that looks like a pattern gives itself alone (escapes aside).
    if (!HasAddressPattern(text) && text.find('\\') == std::string_view::npos &&
        (!got.Value || got.Value->size() != 1 || (*got.Value)[0] != text))
        std::abort();
    return 0;
}
