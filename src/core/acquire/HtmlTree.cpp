#include "acquire/HtmlTree.h"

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
    if (raw.find('&') == std::string_view::npos && raw.find('\0') == std::string_view::npos)
        return std::string(raw);
    return A.value ? std::string(A.value) : std::string();
}
