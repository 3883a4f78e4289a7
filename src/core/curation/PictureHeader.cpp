#include "curation/PictureHeader.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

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

// ---- AVIF: boxes of the ISO base media file format ----

constexpr std::uint32_t FourCC(const char (&Name)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(Name[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(Name[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(Name[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(Name[3]));
}

struct IsoBox {
    std::uint32_t Type = 0;
    std::size_t Body = 0; // where its contents begin
    std::size_t End = 0;  // one past its last byte; may lie beyond the bytes at hand
};

enum class BoxRead { Read, Short, Malformed };

// The header of the box at At, which must end by Limit: the end of the box it lies in, or of
// the body (the largest size_t while the body's end is not known). A size of 0 reaches to
// Limit, a size of 1 is followed by a 64-bit one.
BoxRead ReadBox(std::string_view B, std::size_t At, std::size_t Limit, IsoBox& Box) {
    if (At > B.size() || B.size() - At < 8)
        return BoxRead::Short;
    std::uint64_t size = Big32(B, At);
    Box.Type = Big32(B, At + 4);
    std::size_t header = 8;
    if (size == 1) {
        if (B.size() - At < 16)
            return BoxRead::Short;
        size = static_cast<std::uint64_t>(Big32(B, At + 8)) << 32 | Big32(B, At + 12);
        header = 16;
    } else if (size == 0) {
        size = Limit - At;
    }
    if (size < header || size > Limit - At)
        return BoxRead::Malformed;
    Box.Body = At + header;
    Box.End = At + static_cast<std::size_t>(size);
    return BoxRead::Read;
}

// The boxes inside one box, all of whose bytes are at hand; a child that overruns it makes the
// whole file malformed.
class BoxChildren {
public:
    BoxChildren(std::string_view B, std::size_t From, std::size_t End)
        : FBytes(B), FAt(From), FEnd(End) {}
    // The next child, until there is none; Malformed() then tells whether they ended cleanly.
    bool Next(IsoBox& Child) {
        if (FMalformed || FAt >= FEnd)
            return false;
        if (ReadBox(FBytes.substr(0, FEnd), FAt, FEnd, Child) != BoxRead::Read) {
            FMalformed = true;
            return false;
        }
        FAt = Child.End;
        return true;
    }
    bool Malformed() const { return FMalformed; }

private:
    std::string_view FBytes;
    std::size_t FAt;
    std::size_t FEnd;
    bool FMalformed = false;
};

// What the item properties of an AVIF say of its primary picture.
struct AvifProperties {
    std::optional<std::uint32_t> Primary;                   // from 'pitm'
    std::vector<std::pair<std::uint32_t, PixelSize>> Sizes; // 'ispe' by property index
    std::vector<std::pair<std::uint32_t, int>> Turns;       // 'irot' by property index
    std::vector<std::uint32_t> OfPrimary;                   // property indices from 'ipma'
};

// The properties in 'ipco', numbered from 1 in their order.
bool ReadPropertyContainer(std::string_view B, const IsoBox& Ipco, AvifProperties& Found) {
    BoxChildren properties(B, Ipco.Body, Ipco.End);
    std::uint32_t index = 0;
    for (IsoBox p; properties.Next(p);) {
        ++index;
        if (p.Type == FourCC("ispe")) {
            // Version and flags, then the width and height.
            if (p.End - p.Body < 12)
                return false;
            const std::uint32_t width = Big32(B, p.Body + 4);
            const std::uint32_t height = Big32(B, p.Body + 8);
            constexpr std::uint32_t Largest = std::numeric_limits<int>::max();
            if (width == 0 || height == 0 || width > Largest || height > Largest)
                return false;
            Found.Sizes.emplace_back(index,
                                     PixelSize{static_cast<int>(width), static_cast<int>(height)});
        } else if (p.Type == FourCC("irot")) {
            // Quarter turns anticlockwise, in the low two bits.
            if (p.End - p.Body < 1)
                return false;
            Found.Turns.emplace_back(index, static_cast<int>(Byte(B, p.Body) & 3));
        }
    }
    return !properties.Malformed();
}

// 'ipma': for each item, the indices of its properties.
bool ReadPropertyAssociations(std::string_view B, const IsoBox& Ipma, AvifProperties& Found) {
    std::size_t at = Ipma.Body;
    const auto has = [&](std::size_t Bytes) { return Ipma.End - at >= Bytes; };
    if (!has(8))
        return false;
    const std::uint32_t version = Byte(B, at);
    const bool wideIndices = (Byte(B, at + 3) & 1) != 0;
    const std::uint32_t entries = Big32(B, at + 4);
    at += 8;
    for (std::uint32_t e = 0; e < entries; ++e) {
        const std::size_t idBytes = version < 1 ? 2 : 4;
        if (!has(idBytes + 1))
            return false;
        const std::uint32_t item = version < 1 ? Big16(B, at) : Big32(B, at);
        const std::uint32_t associations = Byte(B, at + idBytes);
        at += idBytes + 1;
        const std::size_t each = wideIndices ? 2 : 1;
        if (!has(associations * each))
            return false;
        for (std::uint32_t a = 0; a < associations; ++a, at += each) {
            // The top bit says whether the property is essential; the rest is its index.
            const std::uint32_t property = wideIndices ? Big16(B, at) & 0x7FFF : Byte(B, at) & 0x7F;
            if (Found.Primary && item == *Found.Primary)
                Found.OfPrimary.push_back(property);
        }
    }
    return true;
}

bool ReadItemProperties(std::string_view B, const IsoBox& Iprp, AvifProperties& Found) {
    BoxChildren children(B, Iprp.Body, Iprp.End);
    std::vector<IsoBox> associations; // read once the primary item is known
    for (IsoBox child; children.Next(child);) {
        if (child.Type == FourCC("ipco") && !ReadPropertyContainer(B, child, Found))
            return false;
        if (child.Type == FourCC("ipma"))
            associations.push_back(child);
    }
    for (const IsoBox& ipma : associations)
        if (!ReadPropertyAssociations(B, ipma, Found))
            return false;
    return !children.Malformed();
}

// The primary item's size, turned; without associations for it, the largest size stated.
PictureHeader AvifSize(const AvifProperties& Found) {
    std::optional<PixelSize> size;
    int turns = 0;
    for (const std::uint32_t property : Found.OfPrimary) {
        for (const auto& [index, stated] : Found.Sizes)
            if (index == property && !size)
                size = stated;
        for (const auto& [index, quarter] : Found.Turns)
            if (index == property)
                turns = quarter;
    }
    if (!size) {
        for (const auto& [index, stated] : Found.Sizes)
            if (!size || static_cast<std::int64_t>(stated.Width) * stated.Height >
                             static_cast<std::int64_t>(size->Width) * size->Height)
                size = stated;
    }
    if (!size)
        return NotAPicture("avif");
    if (turns % 2 != 0)
        std::swap(size->Width, size->Height);
    return Known("avif", size->Width, size->Height);
}

// The 'meta' box, whole: the primary item ('pitm') and the item properties ('iprp').
PictureHeader ReadAvifMeta(std::string_view B, const IsoBox& Meta) {
    // A full box: version and flags before its children.
    if (Meta.End - Meta.Body < 4)
        return NotAPicture("avif");
    AvifProperties found;
    std::vector<IsoBox> properties;
    BoxChildren children(B, Meta.Body + 4, Meta.End);
    for (IsoBox child; children.Next(child);) {
        if (child.Type == FourCC("pitm")) {
            // Version and flags, then the item's number: 16 bits in version 0, else 32.
            if (child.End - child.Body < 6)
                return NotAPicture("avif");
            const std::size_t idBytes = Byte(B, child.Body) == 0 ? 2 : 4;
            if (child.End - child.Body < 4 + idBytes)
                return NotAPicture("avif");
            found.Primary = idBytes == 2 ? Big16(B, child.Body + 4) : Big32(B, child.Body + 4);
        } else if (child.Type == FourCC("iprp")) {
            properties.push_back(child);
        }
    }
    if (children.Malformed())
        return NotAPicture("avif");
    for (const IsoBox& iprp : properties)
        if (!ReadItemProperties(B, iprp, found))
            return NotAPicture("avif");
    return AvifSize(found);
}

// An ISO base media file is an AVIF when its 'ftyp' names the brand "avif" (a still picture)
// or "avis" (a sequence). Its size lies in 'meta', which is read once all of it has arrived;
// boxes before it are stepped over by their stated sizes.
PictureHeader ReadAvif(std::string_view B, bool Whole) {
    const std::size_t limit = Whole ? B.size() : std::numeric_limits<std::size_t>::max();
    IsoBox ftyp;
    switch (ReadBox(B, 0, limit, ftyp)) {
    case BoxRead::Short:
        return Short({}, Whole);
    case BoxRead::Malformed:
        return NotAPicture();
    case BoxRead::Read:
        break;
    }
    if (ftyp.End > B.size())
        return Short({}, Whole);
    // Major brand, minor version, then compatible brands.
    if (ftyp.End - ftyp.Body < 8)
        return NotAPicture();
    bool avif = false;
    for (std::size_t at = ftyp.Body; ftyp.End - at >= 4; at += at == ftyp.Body ? 8 : 4)
        avif = avif || Big32(B, at) == FourCC("avif") || Big32(B, at) == FourCC("avis");
    if (!avif)
        return NotAPicture();
    for (std::size_t at = ftyp.End;;) {
        if (Whole && at >= B.size())
            return NotAPicture("avif");
        IsoBox box;
        switch (ReadBox(B, at, limit, box)) {
        case BoxRead::Short:
            return Short("avif", Whole);
        case BoxRead::Malformed:
            return NotAPicture("avif");
        case BoxRead::Read:
            break;
        }
        if (box.Type == FourCC("meta"))
            return box.End > B.size() ? Short("avif", Whole) : ReadAvifMeta(B, box);
        at = box.End;
    }
}

// ---- ICO ----

// The directory (count, then 16 bytes per entry: width and height with 0 for 256, colours,
// planes, bits, length and place of the entry's data), then each entry's data. A PNG entry
// holds a PNG file, whose own header gives its size; its directory bytes may say less.
PictureHeader ReadIco(std::string_view B, bool Whole) {
    if (B.size() < 6)
        return Short("ico", Whole);
    const std::size_t count = Little16(B, 4);
    const std::size_t directoryEnd = 6 + 16 * count;
    if (count == 0)
        return NotAPicture("ico");
    if (B.size() < directoryEnd)
        return Short("ico", Whole);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = 6 + 16 * i;
        if (Little32(B, entry + 8) == 0 || Little32(B, entry + 12) < directoryEnd)
            return NotAPicture("ico");
    }
    constexpr std::string_view PngMagic("\x89PNG\r\n\x1A\n", 8);
    std::int64_t largest = 0;
    PictureHeader best;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = 6 + 16 * i;
        std::int64_t width = Byte(B, entry) == 0 ? 256 : Byte(B, entry);
        std::int64_t height = Byte(B, entry + 1) == 0 ? 256 : Byte(B, entry + 1);
        const std::size_t length = Little32(B, entry + 8);
        const std::size_t at = Little32(B, entry + 12);
        // Enough of the data to see a PNG's signature and header.
        const std::size_t look = std::min<std::size_t>(length, 24);
        if (B.size() < at + look)
            return Short("ico", Whole);
        if (look >= PngMagic.size() && B.substr(at, PngMagic.size()) == PngMagic) {
            if (look < 24 || B.substr(at + 12, 4) != "IHDR")
                return NotAPicture("ico");
            width = Big32(B, at + 16);
            height = Big32(B, at + 20);
        }
        const PictureHeader read = Known("ico", width, height);
        if (read.Status != State::Known)
            return read;
        if (width * height > largest) {
            largest = width * height;
            best = read;
            best.Image = static_cast<int>(i);
        }
    }
    return best;
}

// ---- SVG ----

bool IsXmlBlank(char C) {
    return C == ' ' || C == '\t' || C == '\r' || C == '\n';
}

std::size_t SkipBlanks(std::string_view B, std::size_t At) {
    while (At < B.size() && IsXmlBlank(B[At]))
        ++At;
    return At;
}

// Whether Text and Word agree as far as the shorter goes.
bool BeginsLike(std::string_view Text, std::string_view Word) {
    const std::size_t n = std::min(Text.size(), Word.size());
    return Text.substr(0, n) == Word.substr(0, n);
}

// A number at the front of Text, with what follows it.
std::optional<double> LeadingNumber(std::string_view& Text) {
    double value = 0;
    const auto [next, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
    if (error != std::errc() || !std::isfinite(value))
        return std::nullopt;
    Text.remove_prefix(static_cast<std::size_t>(next - Text.data()));
    return value;
}

// A width or height that fixes a size: a positive number in px or without a unit. Sizes
// relative to what the picture is shown in ("100%", "10em") fix none.
std::optional<double> SvgLength(std::string_view Text) {
    Text.remove_prefix(std::min(SkipBlanks(Text, 0), Text.size()));
    const std::optional<double> value = LeadingNumber(Text);
    while (!Text.empty() && IsXmlBlank(Text.back()))
        Text.remove_suffix(1);
    if (!value || *value <= 0 || !(Text.empty() || Text == "px"))
        return std::nullopt;
    return value;
}

// "min-x min-y width height", separated by blanks or commas; the width and height.
std::optional<std::pair<double, double>> SvgViewBox(std::string_view Text) {
    std::array<double, 4> numbers{};
    for (double& number : numbers) {
        while (!Text.empty() && (IsXmlBlank(Text.front()) || Text.front() == ','))
            Text.remove_prefix(1);
        const std::optional<double> read = LeadingNumber(Text);
        if (!read)
            return std::nullopt;
        number = *read;
    }
    if (numbers[2] <= 0 || numbers[3] <= 0)
        return std::nullopt;
    return std::pair{numbers[2], numbers[3]};
}

PictureHeader SvgSize(std::optional<std::string_view> Width, std::optional<std::string_view> Height,
                      std::optional<std::string_view> ViewBox) {
    // 0: the side fixes no size. (Plain numbers: g++ 12 takes optional doubles here for
    // unset.)
    const double width = Width ? SvgLength(*Width).value_or(0) : 0;
    const double height = Height ? SvgLength(*Height).value_or(0) : 0;
    const auto box = ViewBox ? SvgViewBox(*ViewBox) : std::nullopt;
    const auto pixels = [](double Side) -> std::int64_t {
        // Beyond what any picture has; Known refuses it.
        if (Side >= 1e12)
            return std::numeric_limits<std::int64_t>::max();
        return std::max<std::int64_t>(1, std::llround(Side));
    };
    // A side that is not given follows the other by the view box's proportions.
    if (width > 0 && height > 0)
        return Known("svg", pixels(width), pixels(height));
    if (box && width > 0)
        return Known("svg", pixels(width), pixels(width * box->second / box->first));
    if (box && height > 0)
        return Known("svg", pixels(height * box->first / box->second), pixels(height));
    if (box)
        return Known("svg", pixels(box->first), pixels(box->second));
    return {State::Unsized, "svg", {}};
}

// The start tag of the root element from its name on: it must be "svg"; its attributes give
// the size.
PictureHeader ReadSvgRoot(std::string_view B, std::size_t At, bool Whole) {
    const std::size_t nameEnd = B.find_first_of(" \t\r\n/>", At);
    if (nameEnd == std::string_view::npos)
        return BeginsLike(B.substr(At), "svg") ? Short({}, Whole) : NotAPicture();
    if (B.substr(At, nameEnd - At) != "svg")
        return NotAPicture();
    std::optional<std::string_view> width, height, viewBox;
    for (std::size_t at = nameEnd;;) {
        at = SkipBlanks(B, at);
        if (at >= B.size())
            return Short("svg", Whole);
        if (B[at] == '>' || B[at] == '/')
            break;
        const std::size_t equals = B.find_first_of("= \t\r\n/>", at);
        if (equals == std::string_view::npos)
            return Short("svg", Whole);
        const std::string_view name = B.substr(at, equals - at);
        at = SkipBlanks(B, equals);
        if (at >= B.size())
            return Short("svg", Whole);
        if (B[at] != '=' || name.empty())
            return NotAPicture("svg");
        at = SkipBlanks(B, at + 1);
        if (at >= B.size())
            return Short("svg", Whole);
        if (B[at] != '"' && B[at] != '\'')
            return NotAPicture("svg");
        const std::size_t close = B.find(B[at], at + 1);
        if (close == std::string_view::npos)
            return Short("svg", Whole);
        const std::string_view value = B.substr(at + 1, close - at - 1);
        at = close + 1;
        if (name == "width")
            width = value;
        else if (name == "height")
            height = value;
        else if (name == "viewBox")
            viewBox = value;
    }
    return SvgSize(width, height, viewBox);
}

// A document type declaration from its name on: an SVG's names "svg". Returns where it ends,
// npos when that has not arrived, or nullopt when it declares another document.
std::optional<std::size_t> SkipDoctype(std::string_view B, std::size_t At) {
    At = SkipBlanks(B, At);
    const std::size_t nameEnd = B.find_first_of(" \t\r\n[>", At);
    const std::string_view name =
        B.substr(At, nameEnd == std::string_view::npos ? std::string_view::npos : nameEnd - At);
    if (nameEnd == std::string_view::npos)
        return BeginsLike(name, "svg") ? std::optional(std::string_view::npos) : std::nullopt;
    if (name != "svg")
        return std::nullopt;
    // An internal subset in brackets may hold '>' of its own.
    std::size_t end = B.find_first_of("[>", nameEnd);
    if (end != std::string_view::npos && B[end] == '[') {
        end = B.find(']', end);
        end = end == std::string_view::npos ? end : B.find('>', end);
    }
    return end == std::string_view::npos ? end : end + 1;
}

// An XML document whose root element is "svg": a byte order mark, blanks, the XML declaration,
// processing instructions, comments and the document type may come first.
PictureHeader ReadSvg(std::string_view B, bool Whole) {
    constexpr std::string_view Bom("\xEF\xBB\xBF", 3);
    std::size_t at = 0;
    if (!B.empty() && B[0] == Bom[0]) {
        if (!BeginsLike(B, Bom))
            return NotAPicture();
        at = Bom.size();
    }
    for (;;) {
        at = SkipBlanks(B, at);
        if (at >= B.size())
            return Short({}, Whole);
        if (B[at] != '<')
            return NotAPicture();
        const std::string_view rest = B.substr(at);
        if (rest.size() < 2 || (rest[1] == '!' && rest.size() < 9 &&
                                (BeginsLike(rest, "<!--") || BeginsLike(rest, "<!DOCTYPE"))))
            return Short({}, Whole);
        std::size_t end = std::string_view::npos;
        if (rest.starts_with("<?")) {
            end = B.find("?>", at + 2);
            end = end == std::string_view::npos ? end : end + 2;
        } else if (rest.starts_with("<!--")) {
            end = B.find("-->", at + 4);
            end = end == std::string_view::npos ? end : end + 3;
        } else if (rest.starts_with("<!DOCTYPE")) {
            const std::optional<std::size_t> skipped = SkipDoctype(B, at + 9);
            if (!skipped)
                return NotAPicture();
            end = *skipped;
        } else if (rest[1] == '!') {
            return NotAPicture();
        } else {
            return ReadSvgRoot(B, at + 1, Whole);
        }
        if (end == std::string_view::npos)
            return Short({}, Whole);
        at = end;
    }
}

struct Signature {
    std::string_view Magic;
    std::size_t At; // where Magic lies
    PictureHeader (*Read)(std::string_view, bool);
};

// The bytes each type begins with. WebP is a RIFF file whose form is "WEBP".
// An AVIF is an ISO base media file: a box of type "ftyp" comes first, after its length.
const std::array<Signature, 8> Signatures{{
    {std::string_view("\xFF\xD8", 2), 0, ReadJpeg},
    {std::string_view("\x89PNG\r\n\x1A\n", 8), 0, ReadPng},
    {"GIF87a", 0, ReadGif},
    {"GIF89a", 0, ReadGif},
    {"WEBP", 8, ReadWebp},
    {"BM", 0, ReadBmp},
    {"ftyp", 4, ReadAvif},
    {std::string_view("\0\0\1\0", 4), 0, ReadIco},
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
        // A WebP file is also a RIFF file from its first byte on. The file type box of an
        // ISO media file is short: its length's first two bytes are zero.
        bool outerComplete = false;
        if (s.Read == ReadWebp && !Agrees(FirstBytes, "RIFF", 0, outerComplete))
            continue;
        if (s.Read == ReadAvif &&
            !Agrees(FirstBytes, std::string_view("\0\0", 2), 0, outerComplete))
            continue;
        if (complete)
            return s.Read(FirstBytes, Whole);
        maybe = true;
    }
    if (maybe && !Whole)
        return {};
    // SVG is text, and begins with no fixed bytes.
    return ReadSvg(FirstBytes, Whole);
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
    case State::Unsized:
        return {SizeVerdict::Decision::Keep, {}};
    case State::Known:
        break;
    }
    if (header.Size.Width < Minimum.Width || header.Size.Height < Minimum.Height)
        return {SizeVerdict::Decision::Skip,
                PixelSizeText(header.Size) + " is smaller than " + PixelSizeText(Minimum)};
    return {SizeVerdict::Decision::Keep, {}};
}
