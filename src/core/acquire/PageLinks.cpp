// The links of a page on libgumbo: the tree is walked once (without recursion), each link's
// text gathered from its own small subtree, and the addresses resolved once the first
// <base href> is known.
#include "acquire/PageLinks.h"

#include "acquire/HtmlTree.h"
#include "acquire/WebAddress.h"
#include "text/ByteString.h"
#include "text/TextParts.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <utility>

namespace {

constexpr std::size_t npos = std::string_view::npos;
// A link text past this is a sentence, not a button; no more is needed to see that.
constexpr std::size_t MaxTextBytes = 300;
// How many elements around a link say what part of the page it stands in.
constexpr int ParentLevels = 4;

std::string Utf8(const QString& Text) {
    const QByteArray bytes = Text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The character references that matter in link texts (arrows, quotes, blanks), and numeric
// ones; any other is left as written. Only for pages that are not UTF-8, whose text the parser
// could not decode without spoiling it.
std::string DecodeReferences(std::string_view Text) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> names = {{
        {"amp", "&"},
        {"lt", "<"},
        {"gt", ">"},
        {"quot", "\""},
        {"apos", "'"},
        {"nbsp", " "},
        {"raquo", "\u00BB"},
        {"laquo", "\u00AB"},
        {"rsaquo", "\u203A"},
        {"lsaquo", "\u2039"},
        {"rarr", "\u2192"},
        {"larr", "\u2190"},
        {"hellip", "\u2026"},
        {"middot", "\u00B7"},
    }};
    std::string out;
    out.reserve(Text.size());
    for (std::size_t i = 0; i < Text.size(); ++i) {
        const std::size_t end = Text[i] == '&' ? Text.find(';', i) : npos;
        if (end == npos || end - i > 10) {
            out += Text[i];
            continue;
        }
        const std::string_view name = Text.substr(i + 1, end - i - 1);
        std::string decoded;
        if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            bool ok = false;
            const uint code =
                QString::fromLatin1(name.substr(hex ? 2 : 1).data(),
                                    static_cast<qsizetype>(name.size() - (hex ? 2 : 1)))
                    .toUInt(&ok, hex ? 16 : 10);
            if (ok && code > 0 && code <= 0x10FFFF) {
                const char32_t c = code;
                decoded = Utf8(QString::fromUcs4(&c, 1));
            }
        } else {
            for (const auto& [n, text] : names)
                if (name == n)
                    decoded = text;
        }
        if (decoded.empty()) {
            out += Text[i];
            continue;
        }
        out += decoded;
        i = end;
    }
    return out;
}

// Text the page wrote (Raw) in UTF-8: the parser's decoded copy when the page wrote UTF-8,
// else the bytes decoded by the page's encoding and their references by us.
std::string ReadableText(std::string_view Raw, const char* Decoded, std::string_view Charset) {
    if (IsValidUtf8(Raw))
        return Decoded ? std::string(Decoded) : std::string(Raw);
    return DecodeReferences(Utf8(ShownText(Raw, Charset)));
}

std::string AttributeText(const GumboElement& E, const char* Name, std::string_view Charset) {
    const GumboAttribute* a = FindAttribute(E, Name);
    if (!a)
        return {};
    std::string_view raw = PieceOf(a->original_value);
    if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front())
        raw = raw.substr(1, raw.size() - 2);
    return ReadableText(raw, a->value, Charset);
}

// Blanks (also no-break and ideographic spaces) run together into one space, and trimmed.
std::string Squeezed(std::string_view Text) {
    std::string out;
    bool blank = false;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(Text[i]);
        std::size_t skip = 0;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f')
            skip = 1;
        else if (Text.substr(i, 2) == "\xC2\xA0")
            skip = 2;
        else if (Text.substr(i, 3) == "\xE3\x80\x80")
            skip = 3;
        if (skip) {
            blank = true;
            i += skip - 1;
            continue;
        }
        if (blank && !out.empty())
            out += ' ';
        blank = false;
        out += static_cast<char>(c);
    }
    return out;
}

void AddHint(std::string& Hints, std::string Text) {
    if (Text.empty())
        return;
    LowerAsciiInPlace(Text);
    if (!Hints.empty())
        Hints += ' ';
    Hints += Text;
}

// The text a reader sees in a link: its text nodes and the alt text of its pictures, in order,
// until MaxTextBytes.
std::string LinkText(const GumboNode* Link, std::string_view Charset) {
    std::string text;
    std::vector<const GumboNode*> pending{Link};
    while (!pending.empty() && text.size() < MaxTextBytes) {
        const GumboNode* node = pending.back();
        pending.pop_back();
        if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
            node->type == GUMBO_NODE_CDATA) {
            text += ReadableText(PieceOf(node->v.text.original_text), node->v.text.text, Charset);
            continue;
        }
        if (node->type != GUMBO_NODE_ELEMENT)
            continue;
        const GumboElement& e = node->v.element;
        if (e.tag == GUMBO_TAG_SCRIPT || e.tag == GUMBO_TAG_STYLE)
            continue;
        if (e.tag == GUMBO_TAG_IMG) {
            text += ' ';
            text += AttributeText(e, "alt", Charset);
            text += ' ';
        }
        for (unsigned i = e.children.length; i-- > 0;)
            pending.push_back(static_cast<const GumboNode*>(e.children.data[i]));
    }
    std::string squeezed = Squeezed(text);
    if (squeezed.size() > MaxTextBytes)
        squeezed.resize(MaxTextBytes);
    return squeezed;
}

std::string ParentHints(const GumboNode* Node, std::string_view Charset) {
    std::string hints;
    const GumboNode* parent = Node->parent;
    for (int level = 0; level < ParentLevels && parent && parent->type == GUMBO_NODE_ELEMENT;
         ++level, parent = parent->parent) {
        const GumboElement& e = parent->v.element;
        if (e.tag == GUMBO_TAG_BODY || e.tag == GUMBO_TAG_HTML)
            break;
        AddHint(hints, AttributeText(e, "class", Charset));
        AddHint(hints, AttributeText(e, "id", Charset));
    }
    return hints;
}

// A link as found, before its address is resolved.
struct Found {
    std::string href;
    PageLink link;
};

void ReadLink(const GumboNode* Node, std::string_view Charset, std::vector<Found>& Out) {
    const GumboElement& e = Node->v.element;
    const char* tag = e.tag == GUMBO_TAG_A ? "a" : e.tag == GUMBO_TAG_AREA ? "area" : "link";
    const GumboAttribute* href = FindAttribute(e, "href");
    if (!href)
        return;
    Found found;
    found.href = AttributeValue(*href);
    found.link.Tag = tag;
    found.link.Rel = LowerAscii(AttributeText(e, "rel", Charset));
    if (e.tag != GUMBO_TAG_LINK) {
        found.link.Text = LinkText(Node, Charset);
        for (const char* name : {"class", "id", "title", "aria-label"})
            AddHint(found.link.Hints, AttributeText(e, name, Charset));
        found.link.ParentHints = ParentHints(Node, Charset);
    }
    Out.push_back(std::move(found));
}

} // namespace

std::vector<PageLink> ExtractPageLinks(std::string_view PageText, std::string_view PageAddress,
                                       std::string_view Charset) {
    const HtmlTree tree = ParseHtml(PageText);
    if (!tree)
        return {};
    std::vector<Found> found;
    const GumboAttribute* baseHref = VisitHtmlElements(tree->document, [&](const GumboNode* Node) {
        const GumboTag tag = Node->v.element.tag;
        if (tag == GUMBO_TAG_A || tag == GUMBO_TAG_AREA || tag == GUMBO_TAG_LINK)
            ReadLink(Node, Charset, found);
    });

    QUrl base = UrlAsBrowsersSend(PageAddress, "UTF-8");
    if (baseHref) {
        const QUrl declared = base.resolved(UrlAsBrowsersSend(AttributeValue(*baseHref), Charset));
        if (IsWebUrl(declared))
            base = declared;
    }
    std::vector<PageLink> links;
    links.reserve(found.size());
    for (Found& f : found) {
        const std::size_t first = f.href.find_first_not_of(" \t\n\f\r");
        if (first == npos || f.href[first] == '#')
            continue;
        const QUrl address = base.resolved(UrlAsBrowsersSend(f.href, Charset));
        if (!IsWebUrl(address))
            continue;
        f.link.Address = EncodedAddress(address);
        links.push_back(std::move(f.link));
    }
    return links;
}
