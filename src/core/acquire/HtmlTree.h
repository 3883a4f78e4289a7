#pragma once
// The HTML5 parser of this room (libgumbo), and what its readers take from its tree in the
// same way: the page's own bytes where the parser would have spoiled them.
#include <functional>
#include <gumbo.h>
#include <memory>
#include <string>
#include <string_view>

struct GumboOutputDeleter {
    void operator()(GumboOutput* O) const { gumbo_destroy_output(&kGumboDefaultOptions, O); }
};
using HtmlTree = std::unique_ptr<GumboOutput, GumboOutputDeleter>;

// The page parsed, without recording parse errors: they are of no use here, and recording them
// (with a copy of the open elements each) makes badly nested pages many times slower.
HtmlTree ParseHtml(std::string_view PageText);

inline std::string_view PieceOf(const GumboStringPiece& P) {
    return P.data ? std::string_view(P.data, P.length) : std::string_view();
}

// The value of an attribute as the page meant it. The parser hands over a decoded copy in
// UTF-8, in which bytes that are not UTF-8 (a GBK page) have become replacement characters;
// the bytes the page wrote are taken instead whenever there is nothing to decode in them.
std::string AttributeValue(const GumboAttribute& A);

inline const GumboAttribute* FindAttribute(const GumboElement& E, const char* Name) {
    return gumbo_get_attribute(&E.attributes, Name);
}

// Visits every HTML element of the tree (templates' contents too) in document order, without
// recursion: a page of a hundred thousand nested tags must not exhaust the stack. Returns the
// first <base href> met, if any.
const GumboAttribute* VisitHtmlElements(const GumboNode* Root,
                                        const std::function<void(const GumboNode*)>& Visit);
