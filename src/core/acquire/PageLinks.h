#pragma once
// The links of a page, read with the HTML5 parser of deep acquisition, with what a reader of
// the page sees of each: its text and the names its element and the elements around it carry.
// They are what the next page of an album is picked from (NextPage.h) and what one level of
// pages is followed by (FollowPages.h).
#include <string>
#include <string_view>
#include <vector>

struct PageLink {
    // Absolute, fully percent-encoded as browsers send it (DeepLinks.h), without fragment.
    std::string Address;
    // "a", "area" or "link".
    std::string Tag;
    // The rel attribute in lower case ("next", "prev nofollow"); empty when there is none.
    std::string Rel;
    // What a reader sees, in UTF-8: the element's text and the alt text of its pictures,
    // character references decoded, blanks run together into one space, trimmed. At most a
    // few hundred bytes: a longer text is cut.
    std::string Text;
    // The element's class, id, title and aria-label, in UTF-8, ASCII letters in lower case,
    // separated by spaces.
    std::string Hints;
    // The class and id of the few elements around it (parent first), as Hints.
    std::string ParentHints;
};

// Every <a href>, <area href> and <link href> of PageText (a page at PageAddress, in the
// encoding Charset) whose address is http or https, in page order, repeats kept. Links to the
// page itself by a bare fragment ("#top", "#") and script links are left out. The first
// <base href> is honoured, as browsers do.
std::vector<PageLink> ExtractPageLinks(std::string_view PageText, std::string_view PageAddress,
                                       std::string_view Charset = "UTF-8");
