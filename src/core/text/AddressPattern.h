#pragma once
// Address patterns: one typed address that stands for many, in the globbing syntax of the
// command-line transfer tools that users already know.
//
//   [1-30]        1, 2, ..., 30
//   [001-120]     001, 002, ..., 120: the first number's width is kept, zero padded
//   [a-z] [A-Z]   letters of one case
//   [1-100:5]     a step (1, 6, 11, ..., 96); also for letters ([a-z:2])
//   {cats,dogs}   each word of the list in turn (an empty word is allowed: {a,,b})
//
// Several patterns in one address give every combination; the leftmost varies slowest.
// "\[", "\]", "\{" and "\}" stand for the character itself, and so do "\," and "\\" inside
// {...}. A "[" right after "//" opens an IPv6 host literal (http://[::1]:8080/) and is never a
// pattern; a "]" or "}" that closes nothing is an ordinary character.
#include "text/Result.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// How many addresses one pattern may give at most, unless the caller says otherwise.
inline constexpr std::size_t DefaultPatternLimit = 10000;

enum class Globbing {
    Expand, // patterns are expanded
    Off     // the text is one address as it stands (the tools' "globoff")
};

// Every address the pattern Text stands for, in order. Fails, with nothing expanded, on a bad
// pattern ("bad pattern at column 23: range goes backwards", the column counted in characters
// from 1, pointing at the pattern's "[" or "{", or at a nested one) and when the patterns would
// give more than Limit addresses (counted before any is made). Text without a pattern gives
// itself, with its escapes taken off.
Result<std::vector<std::string>> ExpandAddressPattern(std::string_view Text,
                                                      std::size_t Limit = DefaultPatternLimit,
                                                      Globbing Mode = Globbing::Expand);

// A cheap look whether Text holds something meant as a pattern (an unescaped "{", or a "["
// that does not open a host literal), for a front end that decides whether to expand. It does
// not check the pattern: ExpandAddressPattern says what is wrong with it.
bool HasAddressPattern(std::string_view Text);
