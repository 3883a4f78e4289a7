// The extraction half of GetLinks: PosText, base address and host part, and the scanner that
// turns a page text into picture addresses. No network and no Qt here, so the fuzzer can build
// this file on its own.
#include "acquire/GetLinks.h"

#include "text/CaseFreeSet.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Upper-case mapping of a Cyrillic single-byte code page. It is a fixed constant on purpose:
// the searches must not change with the user's locale. For the ASCII patterns searched here
// it amounts to ASCII case-free comparison, since no byte above 0x7F folds onto ASCII.
constexpr std::array<unsigned char, 256> MakeFoldTable() {
    std::array<unsigned char, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[b] = static_cast<unsigned char>(b);
    for (int b = 0x61; b <= 0x7A; ++b)
        t[b] = static_cast<unsigned char>(b - 0x20);
    for (int b = 0xE0; b <= 0xFF; ++b)
        t[b] = static_cast<unsigned char>(b - 0x20);
    constexpr unsigned char pairs[][2] = {
        {0x83, 0x81}, {0x90, 0x80}, {0x9A, 0x8A}, {0x9C, 0x8C}, {0x9D, 0x8D},
        {0x9E, 0x8E}, {0x9F, 0x8F}, {0xA2, 0xA1}, {0xB3, 0xB2}, {0xB4, 0xA5},
        {0xB8, 0xA8}, {0xBA, 0xAA}, {0xBC, 0xA3}, {0xBE, 0xBD}, {0xBF, 0xAF},
    };
    for (const auto& p : pairs)
        t[p[0]] = p[1];
    return t;
}
constexpr auto Fold = MakeFoldTable();

// For every byte, the other byte that folds to the same value, or the byte itself when none
// does (no fold value has more than two bytes mapping onto it).
constexpr std::array<unsigned char, 256> MakePartnerTable() {
    std::array<unsigned char, 256> t{};
    for (int b = 0; b < 256; ++b) {
        t[b] = static_cast<unsigned char>(b);
        for (int c = 0; c < 256; ++c)
            if (c != b && Fold[c] == Fold[b])
                t[b] = static_cast<unsigned char>(c);
    }
    return t;
}
constexpr auto Partner = MakePartnerTable();

inline unsigned char Byte(char c) {
    return static_cast<unsigned char>(c);
}

// 0-based form of PosText: first index >= From where Pattern matches through the fold table.
std::size_t FindFolded(std::string_view Pattern, std::string_view Text, std::size_t From) {
    if (Pattern.empty() || Text.size() < Pattern.size())
        return npos;
    const std::size_t last = Text.size() - Pattern.size();
    if (From > last)
        return npos;
    const unsigned char a = Byte(Pattern[0]);
    const unsigned char b = Partner[a];
    const char* base = Text.data();
    const auto restMatches = [&](std::size_t at) {
        for (std::size_t k = 1; k < Pattern.size(); ++k)
            if (Fold[Byte(base[at + k])] != Fold[Byte(Pattern[k])])
                return false;
        return true;
    };
    std::size_t i = From;
    if (a == b) {
        // The first byte matches only itself: let memchr skip ahead.
        while (i <= last) {
            const void* hit = std::memchr(base + i, Pattern[0], last - i + 1);
            if (!hit)
                return npos;
            i = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
            if (restMatches(i))
                return i;
            ++i;
        }
        return npos;
    }
    for (; i <= last; ++i) {
        const unsigned char c = Byte(base[i]);
        if ((c == a || c == b) && restMatches(i))
            return i;
    }
    return npos;
}

bool ContainsFolded(std::string_view Pattern, std::string_view Text) {
    return FindFolded(Pattern, Text, 0) != npos;
}

// Replaces every "<input" (in any letter case) by "<img", in place (the text only shrinks):
// input tags of type image carry pictures too, so they are read like picture tags. Nothing
// else changes, so every value is taken as the page wrote it: most servers tell "A.JPG" from
// "a.jpg", and a letter byte may be the second half of a double-byte character.
void MakeWorkingText(std::string& Text) {
    constexpr std::string_view from = "<input";
    constexpr std::string_view to = "<img";
    std::size_t hit = FindFolded(from, Text, 0);
    if (hit == npos)
        return;
    std::size_t write = hit;
    std::size_t read = hit;
    while (hit != npos) {
        std::memcpy(Text.data() + write, to.data(), to.size());
        write += to.size();
        read += from.size();
        hit = FindFolded(from, Text, read);
        const std::size_t end = hit == npos ? Text.size() : hit;
        std::memmove(Text.data() + write, Text.data() + read, end - read);
        write += end - read;
        read = end;
    }
    Text.resize(write);
}

// What a byte does inside a value: it belongs to it, it ends it, or it is a quote (passed over
// at the value's beginning, an end anywhere else).
enum class ValueByte : unsigned char { Belongs, Ends, Quote };

constexpr std::array<ValueByte, 256> MakeValueTable() {
    std::array<ValueByte, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[b] = ValueByte::Belongs;
    for (int b = 0x00; b <= 0x21; ++b) // control characters, blank, "!"
        t[b] = ValueByte::Ends;
    for (int b : {0x23, 0x3C, 0x3E, 0x60, 0xFF}) // # < > ` and 0xFF
        t[b] = ValueByte::Ends;
    t['"'] = ValueByte::Quote;
    t['\''] = ValueByte::Quote;
    return t;
}
constexpr auto ValueTable = MakeValueTable();

} // namespace

int PosText(std::string_view Pattern, std::string_view Text, int Offset) {
    const std::size_t from = Offset <= 1 ? 0 : static_cast<std::size_t>(Offset) - 1;
    const std::size_t at = FindFolded(Pattern, Text, from);
    // A position that an int cannot hold reads as "not found" rather than as a wrong place.
    if (at == npos || at >= static_cast<std::size_t>(INT_MAX))
        return 0;
    return static_cast<int>(at) + 1;
}

std::string BaseAddress(std::string_view PageAddress) {
    constexpr std::size_t firstLooked = 8; // 0-based index of position 9
    if (PageAddress.size() <= firstLooked)
        return {};
    const std::size_t slash = PageAddress.rfind('/');
    if (slash != npos && slash >= firstLooked)
        return std::string(PageAddress.substr(0, slash + 1));
    std::string base(PageAddress);
    base += '/';
    return base;
}

std::string HostPart(std::string_view Base) {
    constexpr std::size_t firstLooked = 8;
    if (Base.size() <= firstLooked)
        return {};
    const std::size_t slash = Base.find('/', firstLooked);
    if (slash == npos)
        return {};
    return std::string(Base.substr(0, slash + 1));
}

std::vector<std::string> ExtractImageLinks(std::string PageText, std::string_view PageAddress) {
    std::string& work = PageText;
    MakeWorkingText(work);
    const std::string base = BaseAddress(PageAddress);
    const std::string host = HostPart(base);
    const std::string_view text = work;

    std::vector<std::string> links;
    CaseFreeSet seen;
    // Growing the set step by step costs more than the scan itself; pages rarely hold more
    // than one picture address per 128 bytes, and more only means a rehash or two.
    seen.reserve(std::min<std::size_t>(text.size() / 128, std::size_t{1} << 20));
    std::size_t pos = 0; // 0-based scan position
    for (;;) {
        const std::size_t tag = FindFolded("<img", text, pos);
        // With no "<img" left the search runs from the start of the text; what it finds there
        // lies before the scan position on every pass but the first, and ends the scan.
        const std::size_t src = FindFolded("src=", text, tag == npos ? 0 : tag);
        if (src == npos || src < pos)
            break;

        std::size_t begin = src + 4;
        std::size_t i = begin;
        for (; i < text.size(); ++i) {
            const ValueByte kind = ValueTable[Byte(text[i])];
            if (kind == ValueByte::Belongs)
                continue;
            if (kind == ValueByte::Quote && i == begin) {
                begin = i + 1;
                continue;
            }
            break;
        }
        const std::string_view value = text.substr(begin, i - begin);
        pos = i;

        if (value.size() < 9 || ContainsFolded(".js", value) || ContainsFolded("mailto:", value) ||
            ContainsFolded("javascript:", value))
            continue;

        std::string address;
        if (value.find("://") != npos) {
            address = value;
        } else if (value.front() == '/') {
            // Root-relative values are cut after 100 characters.
            const std::string_view rest = value.substr(1, 100);
            address.reserve(host.size() + rest.size());
            address.append(host).append(rest);
        } else {
            address.reserve(base.size() + value.size());
            address.append(base).append(value);
        }
        if (seen.insert(address))
            links.push_back(std::move(address));
    }
    return links;
}
