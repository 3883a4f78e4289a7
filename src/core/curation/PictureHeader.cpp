#include "curation/PictureHeader.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>

namespace {

using State = PictureHeader::State;

std::uint32_t Byte(std::string_view Bytes, std::size_t At) {
    return static_cast<unsigned char>(Bytes[At]);
}
std::uint32_t Big16(std::string_view Bytes, std::size_t At) {
    return Byte(Bytes, At) << 8 | Byte(Bytes, At + 1);
}
std::uint32_t Big32(std::string_view Bytes, std::size_t At) {
    return Big16(Bytes, At) << 16 | Big16(Bytes, At + 2);
}
std::uint32_t Little16(std::string_view Bytes, std::size_t At) {
    return Byte(Bytes, At) | Byte(Bytes, At + 1) << 8;
}
std::uint32_t Little24(std::string_view Bytes, std::size_t At) {
    return Little16(Bytes, At) | Byte(Bytes, At + 2) << 16;
}
std::uint32_t Little32(std::string_view Bytes, std::size_t At) {
    return Little16(Bytes, At) | Little16(Bytes, At + 2) << 16;
}

PictureHeader Known(std::string Type, std::int64_t Width, std::int64_t Height) {
    // A side of zero, or one no image type of the program can hold, makes no picture.
    constexpr std::int64_t Largest = std::numeric_limits<int>::max();
    if (Width <= 0 || Height <= 0 || Width > Largest || Height > Largest)
        return {State::NotAPicture, std::move(Type), {}};
    return {State::Known, std::move(Type), {static_cast<int>(Width), static_cast<int>(Height)}};
}

// Not there yet: more bytes may bring it, unless the body has ended.
PictureHeader Short(std::string Type, bool Whole) {
    return {Whole ? State::NotAPicture : State::NeedMore, std::move(Type), {}};
}

PictureHeader NotAPicture(std::string Type = {}) {
    return {State::NotAPicture, std::move(Type), {}};
}

// Segment after segment up to the first frame header; each segment says its own length, so
// metadata of any size in front of the frame is stepped over without being looked at.
PictureHeader ReadJpeg(std::string_view B, bool Whole) {
    std::size_t at = 2; // after the start-of-image marker
    for (;;) {
        if (at >= B.size())
            return Short("jpeg", Whole);
        if (Byte(B, at) != 0xFF)
            return NotAPicture("jpeg");
        // Any number of fill bytes may precede a marker.
        while (at < B.size() && Byte(B, at) == 0xFF)
            ++at;
        if (at >= B.size())
            return Short("jpeg", Whole);
        const std::uint32_t marker = Byte(B, at++);
        // Markers that stand alone, without a length.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        // The image ended, or its scan began, before any frame said its size.
        if (marker == 0x00 || marker == 0xD8 || marker == 0xD9 || marker == 0xDA)
            return NotAPicture("jpeg");
        if (at + 2 > B.size())
            return Short("jpeg", Whole);
        const std::uint32_t length = Big16(B, at);
        if (length < 2)
            return NotAPicture("jpeg");
        // Start of frame: C0-CF but for DHT (C4), JPG (C8) and DAC (CC).
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // Length, sample precision, height, width.
            if (length < 7)
                return NotAPicture("jpeg");
            if (at + 7 > B.size())
                return Short("jpeg", Whole);
            return Known("jpeg", Big16(B, at + 5), Big16(B, at + 3));
        }
        at += length;
    }
}

PictureHeader ReadPng(std::string_view B, bool Whole) {
    // Signature, then the first chunk, which must be the image header: length, "IHDR", width,
    // height.
    if (B.size() < 24)
        return Short("png", Whole);
    if (B.substr(12, 4) != "IHDR")
        return NotAPicture("png");
    return Known("png", Big32(B, 16), Big32(B, 20));
}

PictureHeader ReadGif(std::string_view B, bool Whole) {
    // The logical screen that every frame is drawn on.
    if (B.size() < 10)
        return Short("gif", Whole);
    return Known("gif", Little16(B, 6), Little16(B, 8));
}

PictureHeader ReadWebp(std::string_view B, bool Whole) {
    if (B.size() < 16)
        return Short("webp", Whole);
    const std::string_view chunk = B.substr(12, 4);
    if (chunk == "VP8 ") {
        // Frame tag (3 bytes, a key frame has bit 0 clear), start code 9D 01 2A, then 14-bit
        // width and height with 2 bits of scaling each.
        if (B.size() < 30)
            return Short("webp", Whole);
        if ((Byte(B, 20) & 1) != 0 || Byte(B, 23) != 0x9D || Byte(B, 24) != 0x01 ||
            Byte(B, 25) != 0x2A)
            return NotAPicture("webp");
        return Known("webp", Little16(B, 26) & 0x3FFF, Little16(B, 28) & 0x3FFF);
    }
    if (chunk == "VP8L") {
        // Signature byte 2F, then width - 1 and height - 1 in 14 bits each.
        if (B.size() < 25)
            return Short("webp", Whole);
        if (Byte(B, 20) != 0x2F)
            return NotAPicture("webp");
        const std::uint32_t bits = Little32(B, 21);
        return Known("webp", (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
    }
    if (chunk == "VP8X") {
        // Flags and reserved bytes, then canvas width - 1 and height - 1 in 24 bits each.
        if (B.size() < 30)
            return Short("webp", Whole);
        return Known("webp", Little24(B, 24) + 1, Little24(B, 27) + 1);
    }
    return NotAPicture("webp");
}

PictureHeader ReadBmp(std::string_view B, bool Whole) {
    // File header (14 bytes), then the information header, which begins with its own size.
    if (B.size() < 18)
        return Short("bmp", Whole);
    const std::uint32_t infoSize = Little32(B, 14);
    if (infoSize == 12) {
        // The old OS/2 header: 16-bit width and height.
        if (B.size() < 22)
            return Short("bmp", Whole);
        return Known("bmp", Little16(B, 18), Little16(B, 20));
    }
    if (infoSize < 16 || infoSize > 1024)
        return NotAPicture("bmp");
    if (B.size() < 26)
        return Short("bmp", Whole);
    // A negative height is a picture stored top row first.
    const auto height = static_cast<std::int32_t>(Little32(B, 22));
    return Known("bmp", static_cast<std::int32_t>(Little32(B, 18)),
                 height < 0 ? -static_cast<std::int64_t>(height) : height);
}

struct Signature {
    std::string_view Magic;
    std::size_t At; // where Magic lies
    PictureHeader (*Read)(std::string_view, bool);
};

// The bytes each type begins with. WebP is a RIFF file whose form is "WEBP".
const std::array<Signature, 6> Signatures{{
    {std::string_view("\xFF\xD8", 2), 0, ReadJpeg},
    {std::string_view("\x89PNG\r\n\x1A\n", 8), 0, ReadPng},
    {"GIF87a", 0, ReadGif},
    {"GIF89a", 0, ReadGif},
    {"WEBP", 8, ReadWebp},
    {"BM", 0, ReadBmp},
}};

// Whether Bytes agree with Magic at At as far as they go; Complete: they hold all of it.
bool Agrees(std::string_view Bytes, std::string_view Magic, std::size_t At, bool& Complete) {
    Complete = Bytes.size() >= At + Magic.size();
    if (Bytes.size() <= At)
        return true;
    const std::string_view seen = Bytes.substr(At, Magic.size());
    return seen == Magic.substr(0, seen.size());
}

} // namespace

PictureHeader ReadPictureHeader(std::string_view FirstBytes, bool Whole) {
    bool maybe = false;
    for (const Signature& s : Signatures) {
        bool complete = false;
        if (!Agrees(FirstBytes, s.Magic, s.At, complete))
            continue;
        // A WebP file is also a RIFF file from its first byte on.
        if (s.Read == ReadWebp) {
            bool riffComplete = false;
            if (!Agrees(FirstBytes, "RIFF", 0, riffComplete))
                continue;
        }
        if (complete)
            return s.Read(FirstBytes, Whole);
        maybe = true;
    }
    return maybe && !Whole ? PictureHeader{} : NotAPicture();
}

std::optional<PixelSize> ParsePixelSize(std::string_view Text) {
    const std::size_t cross = Text.find_first_of("xX");
    if (cross == std::string_view::npos)
        return std::nullopt;
    const auto number = [](std::string_view Digits) -> std::optional<int> {
        int value = 0;
        const char* end = Digits.data() + Digits.size();
        const auto [next, error] = std::from_chars(Digits.data(), end, value);
        if (Digits.empty() || Digits.front() == '-' || Digits.front() == '+' ||
            error != std::errc() || next != end || value <= 0)
            return std::nullopt;
        return value;
    };
    const std::optional<int> width = number(Text.substr(0, cross));
    const std::optional<int> height = number(Text.substr(cross + 1));
    if (!width || !height)
        return std::nullopt;
    return PixelSize{*width, *height};
}

std::string PixelSizeText(PixelSize Size) {
    return std::to_string(Size.Width) + "x" + std::to_string(Size.Height);
}

SizeVerdict JudgeFirstBytes(std::string_view FirstBytes, bool Whole, PixelSize Minimum) {
    const PictureHeader header = ReadPictureHeader(FirstBytes, Whole);
    switch (header.Status) {
    case State::NeedMore:
        return {};
    case State::NotAPicture:
        return {SizeVerdict::Decision::Skip, "not a picture"};
    case State::Known:
        break;
    }
    if (header.Size.Width < Minimum.Width || header.Size.Height < Minimum.Height)
        return {SizeVerdict::Decision::Skip,
                PixelSizeText(header.Size) + " is smaller than " + PixelSizeText(Minimum)};
    return {SizeVerdict::Decision::Keep, {}};
}
