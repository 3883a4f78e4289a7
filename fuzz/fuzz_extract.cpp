// libFuzzer target for the extractor: arbitrary page bytes under an arbitrary page address.
// The first input byte gives the length of the address (taken from the bytes that follow);
// the rest is the page. PosText is checked against a plain byte-by-byte search on the way.
#include "acquire/GetLinks.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Same fold table, written out the slow way: two bytes match when they are equal or fold to
// the same upper-case byte.
unsigned char FoldSlow(unsigned char b) {
    if ((b >= 0x61 && b <= 0x7A) || b >= 0xE0)
        return static_cast<unsigned char>(b - 0x20);
    switch (b) {
    case 0x83:
        return 0x81;
    case 0x90:
        return 0x80;
    case 0x9A:
        return 0x8A;
    case 0x9C:
        return 0x8C;
    case 0x9D:
        return 0x8D;
    case 0x9E:
        return 0x8E;
    case 0x9F:
        return 0x8F;
    case 0xA2:
        return 0xA1;
    case 0xB3:
        return 0xB2;
    case 0xB4:
        return 0xA5;
    case 0xB8:
        return 0xA8;
    case 0xBA:
        return 0xAA;
    case 0xBC:
        return 0xA3;
    case 0xBE:
        return 0xBD;
    case 0xBF:
        return 0xAF;
    default:
        return b;
    }
}

int PosTextSlow(std::string_view Pattern, std::string_view Text, int Offset) {
    if (Pattern.empty() || Text.empty())
        return 0;
    const int from = Offset < 1 ? 1 : Offset;
    const int last = static_cast<int>(Text.size()) - static_cast<int>(Pattern.size()) + 1;
    for (int p = from; p <= last; ++p) {
        bool all = true;
        for (std::size_t k = 0; k < Pattern.size() && all; ++k)
            all = FoldSlow(static_cast<unsigned char>(Text[p - 1 + k])) ==
                  FoldSlow(static_cast<unsigned char>(Pattern[k]));
        if (all)
            return p;
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    if (Size == 0)
        return 0;
    const std::string_view input(reinterpret_cast<const char*>(Data), Size);
    const std::size_t addressLength = std::min<std::size_t>(Data[0] % 64, Size - 1);
    const std::string_view address = input.substr(1, addressLength);
    const std::string_view page = input.substr(1 + addressLength);

    const auto links = ExtractImageLinks(std::string(page), address);
    for (const auto& link : links)
        if (link.empty())
            std::abort();

    // The page's first bytes as a pattern, searched from a few offsets.
    const std::string_view pattern = page.substr(0, std::min<std::size_t>(4, page.size()));
    for (int offset : {0, 1, 2, static_cast<int>(page.size() / 2)})
        if (PosText(pattern, address, offset) != PosTextSlow(pattern, address, offset) ||
            PosText(address.substr(0, 3), page, offset) !=
                PosTextSlow(address.substr(0, 3), page, offset))
            std::abort();
    return 0;
}
