/*
 * Packs JSON into length-prefixed frames and cuts a byte stream back into them. Add appends
 * whatever has arrived, and Next is called until it gives no value; a frame still incomplete stays
 * in the buffer untouched, so Next can simply be asked again after more bytes. FStart marks what
 * has been handed out.
 */
#include "handoff/HostFrames.h"

#include <cstring>

namespace handoff {

namespace {

constexpr std::size_t LengthBytes = sizeof(std::uint32_t);

std::uint32_t LengthAt(const char* Bytes) {
    std::uint32_t length = 0;
    std::memcpy(&length, Bytes, LengthBytes);
    return length;
}

} // namespace

std::string FrameOf(std::string_view Json) {
    const auto length = static_cast<std::uint32_t>(Json.size());
    std::string frame(LengthBytes, '\0');
    std::memcpy(frame.data(), &length, LengthBytes);
    frame.append(Json);
    return frame;
}

void FrameReader::Add(std::string_view Bytes) {
    if (!FBroken.empty())
        return;
    // What has been handed out goes before the buffer grows, so a long stream of frames does
    // not pile up.
    if (FStart > 0 && FStart == FBytes.size()) {
        FBytes.clear();
        FStart = 0;
    } else if (FStart > (1u << 20)) {
        // Moving the remaining bytes to the front costs a copy, so it waits until over 1 MiB has
        // been handed out.
        FBytes.erase(0, FStart);
        FStart = 0;
    }
    FBytes.append(Bytes);
}

std::size_t FrameReader::Wanted() const {
    if (Pending() < LengthBytes)
        return LengthBytes;
    return LengthBytes + LengthAt(FBytes.data() + FStart);
}

Result<std::optional<std::string>> FrameReader::Next() {
    using Answer = Result<std::optional<std::string>>;
    if (!FBroken.empty())
        return Answer::Failure(FBroken);
    if (Pending() < LengthBytes)
        return Answer::Success(std::nullopt);
    const std::uint32_t length = LengthAt(FBytes.data() + FStart);
    if (length > MaxFrameBytes) {
        FBroken = "the message is " + std::to_string(length) + " bytes, over the limit of 64 MiB";
        FBytes.clear();
        FStart = 0;
        return Answer::Failure(FBroken);
    }
    if (Pending() < LengthBytes + length)
        return Answer::Success(std::nullopt);
    std::string json = FBytes.substr(FStart + LengthBytes, length);
    // For {} the length is 2, so FStart moves on by 4 + 2 = 6.
    FStart += LengthBytes + length;
    return Answer::Success(std::move(json));
}

} // namespace handoff
