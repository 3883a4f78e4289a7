/*
 * Wraps the parser for the page readers: one call builds the tree, one reads an attribute, one
 * walks the elements. The original_value pieces in the tree point into the page text, and
 * AttributeValue reads through them, so that text must outlive the tree.
 */
#include "acquire/HtmlTree.h"

#include <vector>

HtmlTree ParseHtml(std::string_view PageText) {
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    return HtmlTree(gumbo_parse_with_options(&options, PageText.empty() ? "" : PageText.data(),
                                             PageText.size()));
}

std::string AttributeValue(const GumboAttribute& A) {
    std::string_view raw = PieceOf(A.original_value);
    if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front())
        raw = raw.substr(1, raw.size() - 2);
    // A value with "&" may need decoding, and a zero byte is replaced by the parser, so both take
    // the parser's copy.
    if (raw.find('&') == std::string_view::npos && raw.find('\0') == std::string_view::npos)
        return std::string(raw);
    return A.value ? std::string(A.value) : std::string();
}

const GumboAttribute* VisitHtmlElements(const GumboNode* Root,
                                        const std::function<void(const GumboNode*)>& Visit) {
    const GumboAttribute* baseHref = nullptr;
    std::vector<const GumboNode*> pending{Root};
    while (!pending.empty()) {
        const GumboNode* node = pending.back();
        pending.pop_back();
        const GumboVector* children = nullptr;
        if (node->type == GUMBO_NODE_DOCUMENT) {
            children = &node->v.document.children;
        } else if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
            const GumboElement& e = node->v.element;
            // An svg element is not handed to Visit, yet its children are still walked, since HTML
            // can be nested in it.
            if (e.tag_namespace == GUMBO_NAMESPACE_HTML) {
                Visit(node);
                if (e.tag == GUMBO_TAG_BASE && !baseHref)
                    baseHref = FindAttribute(e, "href");
            }
            children = &e.children;
        }
        // Pushed last to first, so that the stack gives the first child next.
        if (children)
            for (unsigned i = children->length; i-- > 0;)
                pending.push_back(static_cast<const GumboNode*>(children->data[i]));
    }
    return baseHref;
}
