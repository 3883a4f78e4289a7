/*
 * Picks the entries that end in a suffix, tested bytewise by MatchesSuffix, and builds such a
 * suffix from typed text.
 */
#include "curation/TypeFilter.h"

#include "text/TextParts.h"

bool MatchesSuffix(std::string_view Entry, std::string_view Suffix) {
    // Also keeps the subtraction below from wrapping.
    if (Entry.size() < Suffix.size())
        return false;
    // Lowered in place: no copy of every address of a long list.
    const char* tail = Entry.data() + (Entry.size() - Suffix.size());
    // Only the entry's side is lowered, so Suffix must come lowered already. An empty Suffix
    // matches every entry.
    for (std::size_t i = 0; i < Suffix.size(); ++i)
        if (LowerAsciiChar(tail[i]) != Suffix[i])
            return false;
    return true;
}

std::string SuffixOfExtension(std::string_view Typed) {
    std::string suffix = ".";
    suffix.reserve(Typed.size() + 1);
    // Empty input, or dots alone, leaves just ".".
    for (const char c : Typed)
        if (c != '.')
            suffix += c;
    LowerAsciiInPlace(suffix);
    return suffix;
}

std::vector<std::string> SelectBySuffix(const std::vector<std::string>& Entries,
                                        std::string_view Suffix) {
    std::vector<std::string> selected;
    for (const auto& entry : Entries)
        if (MatchesSuffix(entry, Suffix))
            selected.push_back(entry);
    return selected;
}
