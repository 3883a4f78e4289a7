/*
 * Picks out of a page's links those lying in or below the start page's folder and passing an
 * optional name filter. PagesToFollow puts the links through its tests one by one and asks
 * AcceptedByPattern about those still standing, which splits the list into entries for
 * EntryAccepts and, where there are wildcards, Matches. Nothing is loaded here, and no state
 * outlives a call.
 */
#include "acquire/FollowPages.h"

#include "acquire/WebAddress.h"
#include "text/TextParts.h"

#include <QByteArray>
#include <unordered_set>

namespace {

// An address that ends after its host gives "/", so the folder made from it is never empty.
std::string EncodedPath(const QUrl& Url) {
    const QByteArray path = Url.path(QUrl::FullyEncoded).toLatin1();
    std::string p(path.constData(), static_cast<std::size_t>(path.size()));
    return p.empty() ? std::string("/") : p;
}

// The folder of a path: up to and including its last "/".
std::string_view FolderOf(std::string_view Path) {
    return Path.substr(0, Path.rfind('/') + 1);
}

// The last segment of a path that is not empty ("/a/b/" -> "b").
std::string_view FileNameOf(std::string_view Path) {
    while (!Path.empty() && Path.back() == '/')
        Path.remove_suffix(1);
    const std::size_t slash = Path.rfind('/');
    return slash == std::string_view::npos ? Path : Path.substr(slash + 1);
}

// "*" and "?" over Text, both already in lower case.
bool Matches(std::string_view Pattern, std::string_view Text) {
    // star holds the place of the last "*" passed, resume where its run ends for now. On a
    // mismatch that run takes one more byte: "*.html" on "a.b.html" first matches the dot at 1,
    // fails at "b", and goes on to the dot at 3.
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (t < Text.size()) {
        if (p < Pattern.size() && (Pattern[p] == '?' || Pattern[p] == Text[t])) {
            ++p;
            ++t;
        } else if (p < Pattern.size() && Pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < Pattern.size() && Pattern[p] == '*')
        ++p;
    return p == Pattern.size();
}

// An empty entry would count as the ending of every name, so the caller must drop it first.
bool EntryAccepts(std::string_view Entry, std::string_view Path) {
    const bool wildcard = Entry.find_first_of("*?") != std::string_view::npos;
    if (Entry.find('/') != std::string_view::npos)
        return wildcard ? Matches(Entry, Path) : Path == Entry;
    const std::string_view name = FileNameOf(Path);
    if (wildcard)
        return Matches(Entry, name);
    return name.size() >= Entry.size() && name.substr(name.size() - Entry.size()) == Entry;
}

} // namespace

bool AcceptedByPattern(std::string_view Address, std::string_view Accept) {
    if (Accept.find_first_not_of(" ,") == std::string_view::npos)
        return true;
    const QUrl url = UrlAsBrowsersSend(Address, "UTF-8");
    // A blank in a file name reads "%20" here, and an entry has to spell it so or cover it with
    // "*".
    const std::string path = LowerAscii(EncodedPath(url));
    const std::string accept = LowerAscii(Accept);
    std::size_t begin = 0;
    while (begin <= accept.size()) {
        std::size_t end = accept.find(',', begin);
        if (end == std::string::npos)
            end = accept.size();
        std::string_view entry = std::string_view(accept).substr(begin, end - begin);
        while (!entry.empty() && entry.front() == ' ')
            entry.remove_prefix(1);
        while (!entry.empty() && entry.back() == ' ')
            entry.remove_suffix(1);
        if (!entry.empty() && EntryAccepts(entry, path))
            return true;
        begin = end + 1;
    }
    return false;
}

std::vector<std::string> PagesToFollow(std::string_view StartAddress,
                                       const std::vector<PageLink>& Links,
                                       std::string_view Accept) {
    const QUrl start = UrlAsBrowsersSend(StartAddress, "UTF-8");
    if (!IsWebUrl(start))
        return {};
    const std::string startNormal = NormalPageAddress(StartAddress);
    const std::string folder(FolderOf(EncodedPath(start.adjusted(QUrl::NormalizePathSegments))));
    std::vector<std::string> pages;
    std::unordered_set<std::string> seen{startNormal};
    for (const PageLink& link : Links) {
        if (link.Tag == "link")
            continue;
        // Dot segments go first, or "/album/../other/x.html" would pass as lying in "/album/".
        const QUrl url =
            UrlAsBrowsersSend(link.Address, "UTF-8").adjusted(QUrl::NormalizePathSegments);
        if (!IsWebUrl(url) || !SameSite(url, start) || PathIsPicture(url) || PathIsStyleOrFont(url))
            continue;
        const std::string path = EncodedPath(url);
        // The folder ends in "/", so "/album2/x.html" is not taken for a page below "/album/".
        if (path.compare(0, folder.size(), folder) != 0)
            continue;
        if (!AcceptedByPattern(link.Address, Accept))
            continue;
        // Only links that passed are recorded, so an address met first in a "link" tag can still
        // be taken from a later "a" tag.
        if (seen.insert(NormalPageAddress(link.Address)).second)
            pages.push_back(link.Address);
    }
    return pages;
}
