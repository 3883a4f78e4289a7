// The default referrer rule of browsers ("strict-origin-when-cross-origin"), on QUrl.
#include "acquire/Referer.h"

#include <QByteArray>
#include <QUrl>

namespace {

// Gives an empty QUrl for whatever is not a valid http or https address with a host, so the caller
// has a single thing to test. QUrl keeps the scheme in lower case, so comparing with lower-case
// names is enough.
QUrl WebUrl(std::string_view Address) {
    const QUrl url = QUrl::fromEncoded(
        QByteArray(Address.data(), static_cast<qsizetype>(Address.size())), QUrl::TolerantMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    return url;
}

// An https address without a port and one written with :443 both give 443, so they count as one
// origin.
int PortOf(const QUrl& Url) {
    return Url.port(Url.scheme() == QLatin1String("https") ? 443 : 80);
}

std::string Bytes(const QByteArray& Text) {
    return std::string(Text.constData(), static_cast<std::size_t>(Text.size()));
}

} // namespace

std::string RefererFor(std::string_view PageAddress, std::string_view PictureAddress) {
    const QUrl page = WebUrl(PageAddress);
    const QUrl picture = WebUrl(PictureAddress);
    if (page.isEmpty() || picture.isEmpty())
        return {};
    // A secure page never names itself to a server that is reached without encryption.
    if (page.scheme() == QLatin1String("https") && picture.scheme() == QLatin1String("http"))
        return {};
    const bool sameOrigin = page.scheme() == picture.scheme() && page.host() == picture.host() &&
                            PortOf(page) == PortOf(picture);
    if (sameOrigin)
        return Bytes(page.toEncoded(QUrl::RemoveFragment | QUrl::RemoveUserInfo));
    // RemovePath also takes the slash after host and port, so it is put back: a page at /a/b?c is
    // named by scheme, host, port and "/".
    return Bytes(page.toEncoded(QUrl::RemoveFragment | QUrl::RemoveUserInfo | QUrl::RemovePath |
                                QUrl::RemoveQuery)) +
           "/";
}
