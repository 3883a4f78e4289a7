#pragma once
// The DevTools protocol as it travels over the browser's pipe: JSON texts ended by a NUL byte.
// What the browser sends is data like any other input: every message is checked for its size
// and its form before anything of it is used.
#include "text/Result.h"

#include <QJsonObject>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The largest message taken from the browser: a page's collected addresses fit in it many times
// over; a message that grows past it ends the page.
inline constexpr std::size_t MaxDevToolsMessage = std::size_t(64) << 20;

struct DevToolsMessage {
    // A reply's command id; 0 for an event.
    long long Id = 0;
    // An event's name ("Page.loadEventFired"); empty for a reply.
    std::string Method;
    // The session a reply or event belongs to; empty for the browser's own.
    std::string SessionId;
    // An event's parameters or a successful reply's result.
    QJsonObject Params;
    // A failed reply: the browser's words for why; empty when the command worked.
    std::string Error;

    bool IsReply() const { return Id != 0; }
};

// Cuts the byte stream from the pipe into messages.
class DevToolsFrames {
public:
    // Adds what was read; fails when a message grows past MaxDevToolsMessage.
    Result<void> Add(std::string_view Bytes);
    // The next whole message (without its NUL), when one is there.
    std::optional<std::string> Next();

private:
    std::string FBuffer;
    std::size_t FStart = 0;   // where the next message begins
    std::size_t FScanned = 0; // how far the search for its end has gone
};

// One message read as a reply or an event; "the browser sent a malformed message" for anything
// else.
Result<DevToolsMessage> ParseDevToolsMessage(std::string_view Text);

// A command as the pipe takes it, NUL included.
std::string DevToolsCommand(long long Id, std::string_view Method, const QJsonObject& Params,
                            std::string_view SessionId);
