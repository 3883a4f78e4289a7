/*
 * Translates between the pipe's byte stream and DevTools messages. Incoming bytes go through
 * DevToolsFrames, where Add appends them and Next cuts off one text at each NUL, and each text
 * then goes to ParseDevToolsMessage. DevToolsCommand builds the opposite direction, a JSON text
 * with its closing NUL. Add and Next share one buffer and two offsets, with FStart never beyond
 * FScanned.
 */
#include "browser/DevToolsMessages.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <cmath>

namespace {

constexpr const char* Malformed = "the browser sent a malformed message";

} // namespace

Result<void> DevToolsFrames::Add(std::string_view Bytes) {
    // What earlier messages left is dropped before the buffer grows.
    if (FStart > 0 && FStart >= FBuffer.size() / 2) {
        // Erasing only once half the buffer is used up keeps the bytes moved no more than those
        // dropped. With "ab\0cd" and FStart 3, "cd" moves to the front and an FScanned of 5
        // becomes 2, still just behind the 'd'.
        FBuffer.erase(0, FStart);
        FScanned -= FStart;
        FStart = 0;
    }
    FBuffer.append(Bytes);
    // Only the new bytes are searched: a long message is not read again with every piece.
    if (FBuffer.find('\0', FScanned) != std::string::npos)
        return Result<void>::Success();
    // Reached only when no NUL was found. Otherwise FScanned stays in front of the NUL, so that
    // Next finds it from there.
    FScanned = FBuffer.size();
    if (FBuffer.size() - FStart > MaxDevToolsMessage)
        return Result<void>::Failure("the browser sent a message of more than " +
                                     std::to_string(MaxDevToolsMessage >> 20) + " MiB");
    return Result<void>::Success();
}

std::optional<std::string> DevToolsFrames::Next() {
    // Bytes before FScanned are known to hold no NUL, so a message arriving in many pieces is
    // searched once.
    const std::size_t end = FBuffer.find('\0', std::max(FScanned, FStart));
    if (end == std::string::npos) {
        FScanned = FBuffer.size();
        return std::nullopt;
    }
    std::string message = FBuffer.substr(FStart, end - FStart);
    // Both offsets step over the NUL: for "ab\0cd" the message is "ab" and both become 3.
    FStart = FScanned = end + 1;
    return message;
}

Result<DevToolsMessage> ParseDevToolsMessage(std::string_view Text) {
    QJsonParseError error{};
    // The bytes are wrapped without a copy, so Text has to stay valid while the parser reads them.
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromRawData(Text.data(), static_cast<qsizetype>(Text.size())), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return Result<DevToolsMessage>::Failure(Malformed);
    const QJsonObject object = document.object();
    DevToolsMessage message;
    if (const QJsonValue session = object.value(QLatin1String("sessionId"));
        !session.isUndefined()) {
        if (!session.isString())
            return Result<DevToolsMessage>::Failure(Malformed);
        message.SessionId = session.toString().toStdString();
    }
    // An id decides that this is a reply, even if a method is there too.
    if (const QJsonValue id = object.value(QLatin1String("id")); !id.isUndefined()) {
        // Our ids count up from 1 and stay far below 2^53, where a double is exact.
        const double number = id.toDouble(-1);
        // Id 0 marks an event in DevToolsMessage, so a reply carrying 0 is refused, as are 1.5 and
        // a number in quotes.
        if (!id.isDouble() || number < 1 || number > 9e15 || std::floor(number) != number)
            return Result<DevToolsMessage>::Failure(Malformed);
        message.Id = static_cast<long long>(number);
        // The error is looked at before the result, so a reply with both counts as failed.
        if (const QJsonValue failure = object.value(QLatin1String("error"));
            !failure.isUndefined()) {
            const QJsonValue text = failure.toObject().value(QLatin1String("message"));
            if (!failure.isObject() || !text.isString())
                return Result<DevToolsMessage>::Failure(Malformed);
            message.Error = text.toString().toStdString();
            // A reply that failed without words still failed.
            if (message.Error.empty())
                message.Error = "error";
            return Result<DevToolsMessage>::Success(std::move(message));
        }
        const QJsonValue result = object.value(QLatin1String("result"));
        // A successful reply needs a result object, though {} will do; a missing one is malformed.
        if (!result.isObject())
            return Result<DevToolsMessage>::Failure(Malformed);
        message.Params = result.toObject();
        return Result<DevToolsMessage>::Success(std::move(message));
    }
    const QJsonValue method = object.value(QLatin1String("method"));
    if (!method.isString() || method.toString().isEmpty())
        return Result<DevToolsMessage>::Failure(Malformed);
    message.Method = method.toString().toStdString();
    const QJsonValue params = object.value(QLatin1String("params"));
    // An event may come without parameters; Params is then an empty object.
    if (!params.isUndefined() && !params.isObject())
        return Result<DevToolsMessage>::Failure(Malformed);
    message.Params = params.toObject();
    return Result<DevToolsMessage>::Success(std::move(message));
}

std::string DevToolsCommand(long long Id, std::string_view Method, const QJsonObject& Params,
                            std::string_view SessionId) {
    QJsonObject command{{QLatin1String("id"), static_cast<double>(Id)},
                        {QLatin1String("method"),
                         QString::fromUtf8(Method.data(), static_cast<qsizetype>(Method.size()))},
                        {QLatin1String("params"), Params}};
    // Without a session the field is left out altogether, which addresses the command to the
    // browser itself.
    if (!SessionId.empty())
        command.insert(
            QLatin1String("sessionId"),
            QString::fromUtf8(SessionId.data(), static_cast<qsizetype>(SessionId.size())));
    std::string text = QJsonDocument(command).toJson(QJsonDocument::Compact).toStdString();
    text.push_back('\0');
    return text;
}
