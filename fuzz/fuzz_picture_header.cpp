// libFuzzer target for the picture header reader: arbitrary bytes read as a whole body and as
// the first bytes of a longer one, as a transfer hands them over. Every length, count and place
// a file states (AVIF boxes, an icon's directory, an SVG's start tag, JPEG segments) is checked
// against the bytes at hand; whatever comes in, a size is only known when both sides are
// positive, a whole body never asks for more, and a size read from the first bytes stays what
// the longer body says.
#include "curation/PictureHeader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void Check(bool Holds) {
    if (!Holds)
        std::abort();
}

void CheckRead(const PictureHeader& Header, bool Whole) {
    if (Header.Status == PictureHeader::State::Known)
        Check(Header.Size.Width > 0 && Header.Size.Height > 0);
    else
        Check(Header.Size == PixelSize{});
    Check(!Whole || Header.Status != PictureHeader::State::NeedMore);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::string_view bytes(reinterpret_cast<const char*>(Data), Size);
    const PictureHeader longer = ReadPictureHeader(bytes, false);
    CheckRead(longer, false);
    CheckRead(ReadPictureHeader(bytes, true), true);
    // The first half, as the first bytes that arrived.
    const PictureHeader first = ReadPictureHeader(bytes.substr(0, Size / 2), false);
    CheckRead(first, false);
    if (first.Status == PictureHeader::State::Known) {
        Check(longer.Status == PictureHeader::State::Known);
        Check(longer.Size == first.Size && longer.Type == first.Type);
    }
    (void)JudgeFirstBytes(bytes, Size % 2 == 0, {200, 200});
    return 0;
}
