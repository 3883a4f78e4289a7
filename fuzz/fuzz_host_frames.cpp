// libFuzzer target for what the native host reads from a browser: arbitrary bytes as a stream
// of frames, handed over in pieces of every size the input's first byte picks, each frame read
// as a message. Whatever comes in, a frame is never longer than the limit, the pieces give the
// same frames as the whole stream, and a message that is taken holds only what it was checked
// for: http or https addresses within the limits, cookies that cannot break their lines.
#include "handoff/HostFrames.h"
#include "handoff/SentPage.h"
#include "http/BrowserCookieLines.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Check(bool Holds) {
    if (!Holds)
        std::abort();
}

bool WebAddress(const std::string& Address) {
    return Address.size() <= handoff::MaxAddressBytes &&
           Address.find_first_of(std::string_view("\r\n\t\0", 4)) == std::string::npos &&
           Address.find("://") != std::string::npos;
}

void CheckMessage(const std::string& Json) {
    const Result<handoff::SentPage> sent = handoff::ReadSentPage(Json);
    Check(sent.Ok() == sent.Value.has_value());
    Check(sent.Ok() || !sent.FailReason.empty());
    if (!sent.Ok())
        return;
    Check(WebAddress(sent.Value->Page));
    Check(sent.Value->Pictures.size() <= handoff::MaxPictures);
    for (const std::string& picture : sent.Value->Pictures)
        Check(WebAddress(picture));
    Check(sent.Value->Cookies != nullptr);
    for (const http::BrowserCookie& cookie : *sent.Value->Cookies) {
        Check(http::BrowserCookieFault(cookie).empty());
        const std::string line = http::BrowserCookieLine(cookie);
        Check(line.find('\n') == std::string::npos);
    }
}

// The frames of Stream handed over Piece bytes at a time, and the reason it broke (if it did).
std::vector<std::string> Frames(std::string_view Stream, std::size_t Piece, std::string& Broken) {
    handoff::FrameReader reader;
    std::vector<std::string> frames;
    for (std::size_t at = 0; at < Stream.size() && Broken.empty(); at += Piece) {
        reader.Add(Stream.substr(at, Piece));
        for (;;) {
            Result<std::optional<std::string>> next = reader.Next();
            if (!next.Ok()) {
                Broken = next.FailReason;
                break;
            }
            if (!*next.Value)
                break;
            Check((*next.Value)->size() <= handoff::MaxFrameBytes);
            frames.push_back(std::move(**next.Value));
        }
    }
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    if (Size == 0)
        return 0;
    const std::size_t piece = 1 + Data[0] % 17;
    const std::string_view stream(reinterpret_cast<const char*>(Data) + 1, Size - 1);
    std::string brokenWhole, brokenPieces;
    const std::vector<std::string> whole = Frames(stream, stream.size() + 1, brokenWhole);
    const std::vector<std::string> pieces = Frames(stream, piece, brokenPieces);
    Check(whole == pieces);
    Check(brokenWhole == brokenPieces);
    for (const std::string& frame : whole)
        CheckMessage(frame);
    // The stream's bytes as one message too, framed or not.
    CheckMessage(std::string(stream));
    return 0;
}
