// Addresses as browsers read them, on QUrl.
#include "acquire/WebAddress.h"

#include "text/ByteString.h"
#include "text/TextParts.h"

#include <QByteArray>
#include <algorithm>
#include <array>
#include <optional>

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool IsAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// A value's bytes as browsers send them. They read the page in its encoding and send what
// stands before the query as UTF-8, the query in the page's encoding: on a GBK page "图片.jpg"
// is asked for as "/%E5%9B%BE%E7%89%87.jpg", never as the GBK bytes "/%CD%BC%C6%AC.jpg". A
// value that is not all in the page's encoding keeps the bytes the page wrote.
std::string AsBrowsersSend(std::string_view Value, std::string_view Charset) {
    // npos is the largest size_t, so min gives the first of the two marks, or npos when there is
    // neither; substr then takes the whole value.
    const std::size_t queryAt = std::min(Value.find('?'), Value.find('#'));
    const std::string_view beforeQuery = Value.substr(0, queryAt);
    const bool plainAscii = std::all_of(beforeQuery.begin(), beforeQuery.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x80;
    });
    std::optional<std::string> utf8;
    // Plain ASCII needs no conversion: utf8 stays unset and the value goes back unchanged, as it
    // does when the conversion gives nothing.
    if (!plainAscii)
        utf8 = Utf8FromCharset(beforeQuery, Charset);
    if (!utf8)
        return std::string(Value);
    if (queryAt != npos)
        utf8->append(Value.substr(queryAt));
    return std::move(*utf8);
}

constexpr std::array<std::string_view, 15> PictureSuffixes = {
    ".jpg",  ".jpeg", ".jpe", ".jfif", ".png", ".gif",  ".bmp", ".webp",
    ".avif", ".svg",  ".tif", ".tiff", ".ico", ".heic", ".apng"};
constexpr std::array<std::string_view, 8> NonPictureCssSuffixes = {
    ".css", ".woff", ".woff2", ".ttf", ".otf", ".eot", ".js", ".htc"};

// The path is taken percent-encoded, so it is pure ASCII and toLatin1 loses nothing. The query is
// no part of it: "/a.jpg?w=2" ends in .jpg, "/show?f=a.jpg" does not. The size check in the lambda
// keeps the subtraction from wrapping on a path shorter than the suffix.
template <std::size_t N>
bool PathEndsWithAny(const QUrl& U, const std::array<std::string_view, N>& Suffixes) {
    const QByteArray path = U.path(QUrl::FullyEncoded).toLatin1();
    const std::string_view p(path.constData(), static_cast<std::size_t>(path.size()));
    return std::any_of(Suffixes.begin(), Suffixes.end(), [&](std::string_view s) {
        return p.size() >= s.size() && SameText(p.substr(p.size() - s.size()), s);
    });
}

int PortOf(const QUrl& Url) {
    return Url.port(Url.scheme() == QLatin1String("https") ? 443 : 80);
}

} // namespace

// The order matters: the charset is converted on the raw bytes first, because once they are
// written as %XX the conversion would no longer see them.
QUrl UrlAsBrowsersSend(std::string_view Written, std::string_view Charset) {
    const std::string sent = AsBrowsersSend(Written, Charset);
    // A view into sent, trimmed from both ends without copying; sent has to live as long as it is
    // read.
    std::string_view Value = sent;
    while (!Value.empty() && IsAsciiSpace(Value.front()))
        Value.remove_prefix(1);
    while (!Value.empty() && IsAsciiSpace(Value.back()))
        Value.remove_suffix(1);
    static constexpr char hex[] = "0123456789ABCDEF";
    const auto isHex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    QByteArray encoded;
    encoded.reserve(static_cast<qsizetype>(Value.size()));
    for (std::size_t i = 0; i < Value.size(); ++i) {
        const auto b = static_cast<unsigned char>(Value[i]);
        if (b == '\t' || b == '\n' || b == '\r')
            continue;
        // "?" and "#" count as plain, so they keep dividing path, query and fragment. A blank
        // inside the value is not, and becomes %20.
        const bool plain = b > 0x20 && b < 0x7F &&
                           std::string_view("\"<>`{}|^\\").find(static_cast<char>(b)) == npos;
        // A "%" stays only before two hex digits: "%2F" is kept rather than escaped twice, while
        // "100%" becomes "100%25".
        const bool escape =
            b == '%' && i + 2 < Value.size() && isHex(Value[i + 1]) && isHex(Value[i + 2]);
        if (plain && (b != '%' || escape)) {
            encoded += static_cast<char>(b);
        } else {
            // The high half of the byte, then the low: 0xE5 gives 14 and 5, written "%E5".
            encoded += '%';
            encoded += hex[b >> 4];
            encoded += hex[b & 0xF];
        }
    }
    return QUrl::fromEncoded(encoded, QUrl::TolerantMode);
}

bool IsWebUrl(const QUrl& U) {
    const QString scheme = U.scheme();
    return U.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !U.host().isEmpty();
}

// QUrl holds scheme and host in lower case, so == compares them without regard to how they were
// written.
bool SameSite(const QUrl& A, const QUrl& B) {
    return A.scheme() == B.scheme() && A.host() == B.host() && PortOf(A) == PortOf(B);
}

bool PathIsPicture(const QUrl& Url) {
    return PathEndsWithAny(Url, PictureSuffixes);
}

bool PathIsStyleOrFont(const QUrl& Url) {
    return PathEndsWithAny(Url, NonPictureCssSuffixes);
}

// User name and password stay in the result if the address has them; only the fragment goes.
std::string EncodedAddress(const QUrl& Url) {
    const QByteArray text = Url.toEncoded(QUrl::RemoveFragment);
    return std::string(text.constData(), static_cast<std::size_t>(text.size()));
}

std::string NormalPageAddress(std::string_view Address) {
    QUrl url = UrlAsBrowsersSend(Address, "UTF-8");
    if (!IsWebUrl(url))
        return {};
    url = url.adjusted(QUrl::NormalizePathSegments | QUrl::RemoveFragment);
    // port() gives -1 when none is written, so this holds only for a written default port, and
    // setPort(-1) removes it.
    if (url.port() == (url.scheme() == QLatin1String("https") ? 443 : 80))
        url.setPort(-1);
    // Without this, a bare host and the same host followed by "/" would compare as two pages.
    if (url.path().isEmpty())
        url.setPath(QStringLiteral("/"));
    return EncodedAddress(url);
}
