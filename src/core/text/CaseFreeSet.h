#pragma once
// A set of Texts compared without regard to case (ASCII letters only), for the duplicate and
// blacklist tests: one hash look-up gives exactly what a linear SameText search over the same
// Texts would give.
#include "text/TextParts.h"

#include <string>
#include <string_view>
#include <unordered_set>

class CaseFreeSet {
public:
    CaseFreeSet() = default;
    template <class Range> explicit CaseFreeSet(const Range& Texts) {
        FKeys.reserve(Texts.size());
        for (const auto& text : Texts)
            insert(text);
    }
    // True when no equal text was there before (the first spelling is the one that counts).
    bool insert(std::string_view Text) { return FKeys.insert(CaseFreeKey(Text)).second; }
    bool contains(std::string_view Text) const { return FKeys.count(CaseFreeKey(Text)) != 0; }
    void reserve(std::size_t N) { FKeys.reserve(N); }
    std::size_t size() const { return FKeys.size(); }

private:
    std::unordered_set<std::string> FKeys;
};
