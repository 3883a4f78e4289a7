#pragma once
// The frames a browser exchanges with its native messaging host, and the window with the host:
// a 32-bit length in the machine's own byte order, then that many bytes of UTF-8 JSON. The
// bytes come from outside the program, so the length is checked before anything is read.
#include "text/Result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace handoff {

// The largest frame taken, 64 MiB: a browser never sends more to a host.
inline constexpr std::uint32_t MaxFrameBytes = 64u * 1024 * 1024;

// Json as one frame: its length, then its bytes.
std::string FrameOf(std::string_view Json);

// Gathers a byte stream into frames, whatever pieces it comes in.
class FrameReader {
public:
    // Takes the next bytes of the stream.
    void Add(std::string_view Bytes);
    // The next whole frame's JSON; no value and no reason while its bytes are still to come;
    // a reason, and from then on always, when its length is over MaxFrameBytes ("the message
    // is N bytes, over the limit of 64 MiB"): the stream is broken, nothing after it is read.
    Result<std::optional<std::string>> Next();
    // Bytes taken and not yet handed out in a frame.
    std::size_t Pending() const { return FBytes.size() - FStart; }
    // What Next waits for: the bytes of the frame begun, its length included; 4 when none has
    // begun.
    std::size_t Wanted() const;

private:
    std::string FBytes;
    std::size_t FStart = 0; // where the next frame begins in FBytes
    std::string FBroken;    // the reason, once the stream is broken
};

} // namespace handoff
