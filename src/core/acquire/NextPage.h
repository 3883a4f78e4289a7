#pragma once
// The next page of a page that is one of many (an album, a list, a forum thread), found the way
// reading modes of browsers find it.
//
// A link marked rel="next" (<link> or <a>) wins outright. Otherwise every <a> and <area> is
// scored from what a reader would go by: its text (下一页, Next, », ...), its class, id or
// title, a pager around it, and a page number in its address one above this page's. Words of
// the other direction (上一页, prev, first, last, «, ...), comments and long texts count
// against a link; a generic word ("更多", "more") alone gives nothing. Only links of the same
// scheme, host and port count, never the page itself, a picture, a script or a bare fragment.
// The best link at or above NextPageThreshold is the next page; the rules and their points are
// in docs/internals/acquire.md.
#include "acquire/PageLinks.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int NextPageThreshold = 30;

struct NextPageChoice {
    // The next page's address (as PageLinks gives it); empty when there is none.
    std::string Address;
    // The chosen link's points (100 for rel="next"), or the best link's when none passed.
    int Score = 0;
    // Why, for the status text and for debugging: "rel=next", or the points of the parts
    // ("score 65: text 下一页 +50, pager around it +15"); for none, what the best link lacked.
    std::string Why;
};

// The next page among Links, the links of the page at PageAddress.
NextPageChoice FindNextPage(const std::vector<PageLink>& Links, std::string_view PageAddress);
// The same, from the page's bytes in the encoding Charset.
NextPageChoice FindNextPage(std::string_view PageText, std::string_view PageAddress,
                            std::string_view Charset = "UTF-8");

// How the page number of Link differs from that of Page when the two addresses differ in one
// number alone ("list_3.html" -> "list_4.html": +1; "?page=3" -> "?page=1": -2), or when Link
// adds a page number 2 where Page has none ("list.html" -> "list_2.html", "/album/" ->
// "/album/page/2/": +1, the first page being number 1). Number is Link's page number. nullopt
// when the addresses differ otherwise.
struct PageNumberStep {
    long long Step = 0;
    long long Number = 0;
};
std::optional<PageNumberStep> PageNumberStepBetween(std::string_view Page, std::string_view Link);
