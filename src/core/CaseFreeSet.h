#pragma once
// A set of texts compared without regard to case (ASCII letters only), for the duplicate and
// blacklist tests: one hash look-up gives exactly what a linear SameText search over the same
// texts would give.
#include "Unit_Function.h"

#include <string>
#include <string_view>
#include <unordered_set>

class CaseFreeSet {
public:
    CaseFreeSet() = default;
    template <class Range> explicit CaseFreeSet(const Range& texts) {
        keys_.reserve(texts.size());
        for (const auto& text : texts)
            insert(text);
    }
    // True when no equal text was there before (the first spelling is the one that counts).
    bool insert(std::string_view text) { return keys_.insert(CaseFreeKey(text)).second; }
    bool contains(std::string_view text) const { return keys_.count(CaseFreeKey(text)) != 0; }
    void reserve(std::size_t n) { keys_.reserve(n); }
    std::size_t size() const { return keys_.size(); }

private:
    std::unordered_set<std::string> keys_;
};
