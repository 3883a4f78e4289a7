/*
 * Settles on one encoding name for a page, falling from the response header to the body and then
 * to UTF-8. DeclaredCharset takes the header's label from CharsetParameter, which cuts the value
 * at semicolons, and keeps it only if Qt can build a decoder for it.
 */
#include "text/PageCharset.h"

#include "text/TextParts.h"

#include <QByteArrayView>
#include <QStringDecoder>

namespace {

std::string_view Trimmed(std::string_view Text) {
    const std::size_t first = Text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = Text.find_last_not_of(" \t");
    return Text.substr(first, last - first + 1);
}

} // namespace

std::string CharsetParameter(std::string_view ContentType) {
    // "text/html; charset=GBK", "text/html;Charset=\"gb2312\""; the media type comes first.
    std::size_t next = ContentType.find(';');
    while (next != std::string_view::npos) {
        const std::size_t start = next + 1;
        // Moved on before the parameter is tested, so that continue goes to the next one instead
        // of looping on this one.
        next = ContentType.find(';', start);
        const std::string_view parameter = Trimmed(ContentType.substr(
            start, next == std::string_view::npos ? std::string_view::npos : next - start));
        const std::size_t equals = parameter.find('=');
        if (equals == std::string_view::npos ||
            LowerAscii(std::string(Trimmed(parameter.substr(0, equals)))) != "charset")
            continue;
        std::string_view value = Trimmed(parameter.substr(equals + 1));
        // The size test keeps a lone quote from matching itself as both ends, where size() - 2
        // would wrap round.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        // The first charset parameter ends the search, even when its value is empty.
        return std::string(Trimmed(value));
    }
    return {};
}

std::string DeclaredCharset(std::string_view ContentType, std::string_view Body) {
    const std::string label = CharsetParameter(ContentType);
    if (!label.empty()) {
        // An unknown label is not an error: the body is then asked, as if the header had named
        // none.
        const QStringDecoder declared(label.c_str());
        if (declared.isValid())
            return declared.name();
    }
    // Qt reads the byte-order mark and the meta declarations the way a browser's first look
    // at a page does.
    const QStringDecoder page = QStringDecoder::decoderForHtml(
        QByteArrayView(Body.data(), static_cast<qsizetype>(Body.size())));
    return page.isValid() ? page.name() : "UTF-8";
}
