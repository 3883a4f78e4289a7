/*
 * Turns the value reported from a rendered page into a CollectedPage. ReadCollectedPage checks the
 * outer form first, then the document's own address, and fails on either; after that, unusable
 * values only cost themselves, as they are cleared, left out or counted in Dropped.
 * IsRenderedWebAddress is the one test for both the document and its pictures.
 */
#include "browser/CollectedPage.h"

#include "browser/CollectionScriptText.h"

#include <QJsonArray>
#include <QJsonObject>
#include <unordered_set>

bool IsRenderedWebAddress(std::string_view Address) {
    if (Address.size() > MaxAddressBytes)
        return false;
    std::size_t hostStart = 0;
    // Setting bit 0x20 folds capitals, so 'H' (0x48) matches 'h' (0x68). It also turns the control
    // byte 0x1a into ':' (0x3a), which the byte check at the end of the function still refuses.
    auto startsWith = [&](std::string_view Scheme) {
        if (Address.size() < Scheme.size())
            return false;
        for (std::size_t i = 0; i < Scheme.size(); ++i)
            if ((Address[i] | 0x20) != Scheme[i] && Address[i] != Scheme[i])
                return false;
        return true;
    };
    if (startsWith("http://"))
        hostStart = 7;
    else if (startsWith("https://"))
        hostStart = 8;
    else
        return false;
    if (hostStart >= Address.size() || Address[hostStart] == '/' || Address[hostStart] == '?' ||
        Address[hostStart] == '#')
        return false;
    for (char c : Address)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f)
            return false;
    return true;
}

Result<CollectedPage> ReadCollectedPage(const QJsonValue& Value) {
    const auto malformed = [] {
        return Result<CollectedPage>::Failure("the page's addresses came back malformed");
    };
    if (!Value.isObject())
        return malformed();
    const QJsonObject object = Value.toObject();
    const QJsonValue address = object.value(QLatin1String("url"));
    const QJsonValue charset = object.value(QLatin1String("charset"));
    const QJsonValue addresses = object.value(QLatin1String("addresses"));
    // Only a missing charset is accepted beside a string; it reads as empty further down.
    if (!address.isString() || !addresses.isArray() ||
        (!charset.isUndefined() && !charset.isString()))
        return malformed();
    CollectedPage page;
    page.Address = address.toString().toStdString();
    if (!IsRenderedWebAddress(page.Address))
        return Result<CollectedPage>::Failure("the page left the web for " +
                                              page.Address.substr(0, 64));
    page.Charset = charset.toString().toStdString();
    // A name of an encoding, not a text the page chose: anything else is ignored.
    if (page.Charset.size() > 40 ||
        page.Charset.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                       "0123456789-_.:") != std::string::npos)
        page.Charset.clear();
    const QJsonArray list = addresses.toArray();
    std::unordered_set<std::string> seen;
    for (const QJsonValue& item : list) {
        // Once the list is full, each further item counts as dropped without being looked at, even
        // a repeat.
        if (page.Addresses.size() >= MaxCollectedAddresses) {
            ++page.Dropped;
            continue;
        }
        std::string text = item.isString() ? item.toString().toStdString() : std::string();
        if (!IsRenderedWebAddress(text)) {
            ++page.Dropped;
            continue;
        }
        // The set takes a copy, so the text can still be moved into the list. A repeat is skipped
        // without counting as dropped.
        if (seen.insert(text).second)
            page.Addresses.push_back(std::move(text));
    }
    // Markup that is too large leaves Html empty and the page still succeeds. The size is taken
    // after conversion, as the limit is in UTF-8 bytes.
    if (const QJsonValue html = object.value(QLatin1String("html")); html.isString()) {
        const QByteArray markup = html.toString().toUtf8();
        if (static_cast<std::size_t>(markup.size()) <= MaxCollectedHtmlBytes)
            page.Html.assign(markup.constData(), static_cast<std::size_t>(markup.size()));
    }
    return Result<CollectedPage>::Success(std::move(page));
}

const std::string& CollectionScript() {
    static const std::string script(CollectionScriptText);
    return script;
}
