#pragma once
// The type filter of the processed list: an address is of a type when it ends in the type's
// suffix, letters A-Z compared without regard to case and every other byte as it is.
#include <string>
#include <string_view>
#include <vector>

// True when the last bytes of Entry, with A-Z lowered, equal Suffix (which is lower case). An
// entry shorter than the suffix never matches.
bool MatchesSuffix(std::string_view Entry, std::string_view Suffix);

// The suffix for an extension typed by the user: lowered (A-Z only), every "." removed, one "."
// put in front. "GIF", "gif", ".gif" and "g.if" all give ".gif"; blanks stay.
std::string SuffixOfExtension(std::string_view Typed);

// The entries that match Suffix, in their order and unchanged.
std::vector<std::string> SelectBySuffix(const std::vector<std::string>& Entries,
                                        std::string_view Suffix);
