/*
 * Turns a JSON message into a SentPage, and writes and reads the short replies to it. ReadSentPage
 * takes the fields in a fixed order through a Reader that holds on to the first fault; later reads
 * then give empty values, and the whole message is refused at the end with that one reason.
 * Pictures and cookies are checked one by one, and their faults end up in the same Reader.
 * ReadReply understands what SuccessReply and RefusalReply write.
 */
#include "handoff/SentPage.h"

#include "http/BrowserCookieLines.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <cmath>
#include <optional>

namespace handoff {

namespace {

// The first fault of a message, once found; every reader below stops at it.
class Reader {
public:
    // Only a reference is kept, so Object must outlive the Reader.
    explicit Reader(const QJsonObject& Object) : FObject(Object) {}

    bool Failed() const { return !FReason.empty(); }
    // Moves the reason out, so Failed can't be relied on afterwards: take it as the last step.
    std::string TakeReason() { return std::move(FReason); }
    void Fail(std::string Reason) {
        if (FReason.empty())
            FReason = std::move(Reason);
    }

    // A missing field and one of the wrong type get different reasons; a JSON null counts as the
    // wrong type.
    std::optional<QJsonValue> Field(const char* Name, QJsonValue::Type Type, const char* TypeName) {
        if (Failed())
            return std::nullopt;
        const QJsonValue value = FObject.value(QLatin1String(Name));
        if (value.isUndefined()) {
            Fail(FieldName(Name) + " is missing");
            return std::nullopt;
        }
        if (value.type() != Type) {
            Fail(FieldName(Name) + " is not " + TypeName);
            return std::nullopt;
        }
        return value;
    }
    // An empty string comes back for a fault as well as for an empty field, so ask Failed before
    // judging the text.
    std::string Text(const char* Name) {
        const auto value = Field(Name, QJsonValue::String, "a string");
        return value ? value->toString().toStdString() : std::string();
    }
    bool Flag(const char* Name) {
        const auto value = Field(Name, QJsonValue::Bool, "true or false");
        return value && value->toBool();
    }
    QJsonArray List(const char* Name) {
        const auto value = Field(Name, QJsonValue::Array, "a list");
        return value ? value->toArray() : QJsonArray();
    }

    std::string FieldName(const char* Name) const { return FWhere + "field \"" + Name + "\""; }
    // Names the cookie whose fields are read next in every reason.
    void Within(std::string Where) { FWhere = std::move(Where); }

private:
    const QJsonObject& FObject;
    std::string FWhere;
    std::string FReason;
};

// The cast matters where char is signed: bytes of 0x80 and up, as in UTF-8 letters, would be
// negative and count as below 0x20. Tabs and line breaks are refused.
bool HasControl(std::string_view Text) {
    for (const char c : Text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return true;
    return false;
}

// Why Address is no address to fetch; empty when it is one.
std::string AddressFault(std::string_view Address) {
    if (Address.size() > MaxAddressBytes)
        return "is over 8 KiB";
    const std::size_t colon = Address.find("://");
    const QString scheme =
        QString::fromUtf8(Address.substr(0, colon).data(),
                          static_cast<qsizetype>(Address.substr(0, colon).size()))
            .toLower();
    if (colon == std::string_view::npos ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        Address.size() == colon + 3)
        return "is not an http or https address";
    if (HasControl(Address))
        return "holds a control character";
    return {};
}

void CheckAddress(Reader& Fields, const std::string& What, std::string_view Address) {
    if (const std::string fault = AddressFault(Address); !fault.empty())
        Fields.Fail(What + " " + fault);
}

// The match is exact, so "Page" is no kind.
std::optional<SentKind> KindNamed(const std::string& Name) {
    if (Name == "page")
        return SentKind::Page;
    if (Name == "picture")
        return SentKind::Picture;
    if (Name == "link")
        return SentKind::Link;
    return std::nullopt;
}

// A Reader of its own lets each reason carry the cookie's number, as in: cookie 2: field "path" is
// missing. The first fault is handed to Outer, which ends the loop in ReadCookies; the half-filled
// cookie returned then is dropped with the message.
http::BrowserCookie ReadCookie(const QJsonObject& Object, std::size_t Number, Reader& Outer) {
    Reader fields(Object);
    fields.Within("cookie " + std::to_string(Number) + ": ");
    http::BrowserCookie cookie;
    cookie.Name = fields.Text("name");
    cookie.Value = fields.Text("value");
    cookie.Domain = fields.Text("domain");
    cookie.HostOnly = fields.Flag("hostOnly");
    cookie.Path = fields.Text("path");
    cookie.Secure = fields.Flag("secure");
    cookie.HttpOnly = fields.Flag("httpOnly");
    if (const auto expires = fields.Field("expires", QJsonValue::Double, "a number")) {
        const double seconds = expires->toDouble();
        // The bounds keep the cast to a 64-bit integer in range. Zero and 1e15 themselves pass,
        // and a fraction is cut off: 1.9 becomes 1.
        if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e15)
            fields.Fail(fields.FieldName("expires") + " is out of range");
        else
            cookie.Expires = static_cast<std::int64_t>(seconds);
    }
    if (!fields.Failed())
        if (const std::string fault = http::BrowserCookieFault(cookie); !fault.empty())
            fields.Fail("cookie " + std::to_string(Number) + ": " + fault);
    if (fields.Failed())
        Outer.Fail(fields.TakeReason());
    return cookie;
}

std::vector<std::string> ReadPictures(const QJsonArray& List, Reader& Fields) {
    std::vector<std::string> pictures;
    // Checked before the reserve, so an oversized list costs no memory here.
    if (static_cast<std::size_t>(List.size()) > MaxPictures) {
        Fields.Fail("more than 100000 pictures (" + std::to_string(List.size()) + ")");
        return pictures;
    }
    pictures.reserve(static_cast<std::size_t>(List.size()));
    for (qsizetype i = 0; i < List.size() && !Fields.Failed(); ++i) {
        const std::string what = "picture " + std::to_string(i + 1);
        if (!List.at(i).isString()) {
            Fields.Fail(what + " is not a string");
            break;
        }
        // Stored first because CheckAddress takes a view, which needs a string that stays. A bad
        // address left in the list does no harm: the fault refuses the message.
        pictures.push_back(List.at(i).toString().toStdString());
        CheckAddress(Fields, what, pictures.back());
    }
    return pictures;
}

// An empty list gives an empty set of cookies, not a null pointer.
std::shared_ptr<const http::BrowserCookies> ReadCookies(const QJsonArray& List, Reader& Fields) {
    auto cookies = std::make_shared<http::BrowserCookies>();
    cookies->reserve(static_cast<std::size_t>(List.size()));
    for (qsizetype i = 0; i < List.size() && !Fields.Failed(); ++i) {
        const auto number = static_cast<std::size_t>(i + 1);
        if (!List.at(i).isObject()) {
            Fields.Fail("cookie " + std::to_string(number) + " is not an object");
            break;
        }
        cookies->push_back(ReadCookie(List.at(i).toObject(), number, Fields));
    }
    return cookies;
}

QString JsonText(const QJsonObject& Object) {
    return QString::fromUtf8(QJsonDocument(Object).toJson(QJsonDocument::Compact));
}

} // namespace

Result<SentPage> ReadSentPage(std::string_view Json) {
    // fromRawData copies nothing, so Json's bytes must stay in place while they are parsed.
    QJsonParseError parsed{};
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromRawData(Json.data(), static_cast<qsizetype>(Json.size())), &parsed);
    if (parsed.error != QJsonParseError::NoError)
        return Result<SentPage>::Failure(
            "the message is not JSON: " + parsed.errorString().toStdString() + " at byte " +
            std::to_string(parsed.offset));
    if (!document.isObject())
        return Result<SentPage>::Failure("the message is not a JSON object");
    const QJsonObject object = document.object();
    Reader fields(object);
    SentPage sent;
    const std::string kind = fields.Text("kind");
    if (!fields.Failed()) {
        if (const auto known = KindNamed(kind))
            sent.Kind = *known;
        else
            fields.Fail("field \"kind\" is not page, picture or link");
    }
    // Page must be a real address: an empty one fails for want of "://". An empty referer, below,
    // is accepted.
    sent.Page = fields.Text("page");
    if (!fields.Failed())
        CheckAddress(fields, "field \"page\"", sent.Page);
    sent.Title = fields.Text("title");
    sent.Referer = fields.Text("referer");
    if (!fields.Failed() && !sent.Referer.empty())
        CheckAddress(fields, "field \"referer\"", sent.Referer);
    sent.UserAgent = fields.Text("userAgent");
    if (!fields.Failed() && (HasControl(sent.UserAgent) || sent.UserAgent.size() > MaxAddressBytes))
        fields.Fail("field \"userAgent\" holds a control character or is over 8 KiB");
    // Both lists must be present, even when empty: [] passes, a missing field is a fault.
    const QJsonArray pictures = fields.List("pictures");
    if (!fields.Failed())
        sent.Pictures = ReadPictures(pictures, fields);
    const QJsonArray cookies = fields.List("cookies");
    if (!fields.Failed())
        sent.Cookies = ReadCookies(cookies, fields);
    if (fields.Failed())
        return Result<SentPage>::Failure(fields.TakeReason());
    return Result<SentPage>::Success(std::move(sent));
}

std::string SuccessReply(std::size_t Count) {
    QJsonObject reply;
    reply.insert(QStringLiteral("ok"), true);
    reply.insert(QStringLiteral("count"), static_cast<qint64>(Count));
    return JsonText(reply).toStdString();
}

std::string RefusalReply(std::string_view Reason) {
    QJsonObject reply;
    reply.insert(QStringLiteral("ok"), false);
    reply.insert(QStringLiteral("error"),
                 QString::fromUtf8(Reason.data(), static_cast<qsizetype>(Reason.size())));
    return JsonText(reply).toStdString();
}

Result<std::size_t> ReadReply(std::string_view Json) {
    // Text that is no JSON gives a null document, whose object is empty; "ok" is then undefined
    // and the answer counts as not understood, with no need to look at the parse error.
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromRawData(Json.data(), static_cast<qsizetype>(Json.size())));
    const QJsonObject reply = document.object();
    const QJsonValue ok = reply.value(QStringLiteral("ok"));
    if (!document.isObject() || !ok.isBool())
        return Result<std::size_t>::Failure("the answer is not understood");
    if (!ok.toBool())
        return Result<std::size_t>::Failure(
            reply.value(QStringLiteral("error")).toString().toStdString());
    // The default of -1 turns a missing or non-numeric count into a failure, while a count of 0 is
    // still a success.
    const double count = reply.value(QStringLiteral("count")).toDouble(-1);
    if (count < 0)
        return Result<std::size_t>::Failure("the answer has no count");
    return Result<std::size_t>::Success(static_cast<std::size_t>(count));
}

} // namespace handoff
