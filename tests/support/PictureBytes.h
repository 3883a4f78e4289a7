#pragma once
// Pictures of the types whose size the program reads from their first bytes, built byte by
// byte where no encoder is at hand: the boxes of an AVIF (without AV1 data behind them, so
// only a header reader makes sense of one), the directory of an icon around bitmaps and PNG
// files, and SVG documents.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace galvora_test {

inline std::string Le16(std::uint32_t Value) {
    return {static_cast<char>(Value & 0xFF), static_cast<char>(Value >> 8 & 0xFF)};
}
inline std::string Le32(std::uint32_t Value) {
    return Le16(Value & 0xFFFF) + Le16(Value >> 16);
}
inline std::string Be16(std::uint32_t Value) {
    return {static_cast<char>(Value >> 8 & 0xFF), static_cast<char>(Value & 0xFF)};
}
inline std::string Be32(std::uint32_t Value) {
    return Be16(Value >> 16) + Be16(Value & 0xFFFF);
}

// ---- AVIF ----

// A box: its length, its type, its contents.
inline std::string IsoBox(std::string_view Type, const std::string& Contents) {
    std::string box = Be32(static_cast<std::uint32_t>(8 + Contents.size()));
    box += Type;
    return box + Contents;
}
// A full box: version and flags before its contents.
inline std::string IsoFullBox(std::string_view Type, const std::string& Contents,
                              std::uint8_t Version = 0, std::uint32_t Flags = 0) {
    return IsoBox(Type, Be32(static_cast<std::uint32_t>(Version) << 24 | Flags) + Contents);
}

inline std::string AvifFtyp(std::string_view Major = "avif") {
    std::string brands(Major);
    brands += Be32(0);
    return IsoBox("ftyp", brands + "mif1miaf");
}
inline std::string Ispe(std::uint32_t Width, std::uint32_t Height) {
    return IsoFullBox("ispe", Be32(Width) + Be32(Height));
}
// 'ipma' of version 0 with 7-bit indices: each item with its properties.
inline std::string Ipma(const std::vector<std::pair<std::uint16_t, std::string>>& Items) {
    std::string entries = Be32(static_cast<std::uint32_t>(Items.size()));
    for (const auto& [item, properties] : Items)
        entries += Be16(item) + static_cast<char>(properties.size()) + properties;
    return IsoFullBox("ipma", entries);
}
// 'meta' with the primary item 1 and the given properties, associated as Associations says.
inline std::string AvifMeta(const std::string& Properties, const std::string& Associations) {
    return IsoFullBox("meta", IsoFullBox("hdlr", Be32(0) + "pict" + std::string(13, '\0')) +
                                  IsoFullBox("pitm", Be16(1)) +
                                  IsoBox("iprp", IsoBox("ipco", Properties) + Associations));
}
// A still AVIF of the given size: item 1 has the size and an essential codec property.
inline std::string Avif(std::uint32_t Width, std::uint32_t Height, std::string Data = "av01") {
    return AvifFtyp() +
           AvifMeta(Ispe(Width, Height) + IsoBox("av1C", std::string("\x81\x00\x0C\x00", 4)),
                    Ipma({{1, std::string("\x01\x82", 2)}})) +
           IsoBox("mdat", Data);
}

// ---- ICO ----

struct IconImage {
    std::uint32_t Width; // as the directory says it: 256 is written as 0
    std::uint32_t Height;
    std::string Data; // a bitmap without its file header, or a PNG file
};

// A 32-bit bitmap as an icon holds it: the information header with twice the height (the
// colours, then the transparency mask), the rows bottom up, then the mask.
inline IconImage IconBitmap(std::uint32_t Width, std::uint32_t Height) {
    const std::uint32_t maskRow = (Width + 31) / 32 * 4;
    std::string data = Le32(40) + Le32(Width) + Le32(Height * 2) + Le16(1) + Le16(32) + Le32(0) +
                       Le32(Width * Height * 4) + Le32(0) + Le32(0) + Le32(0) + Le32(0);
    for (std::uint32_t i = 0; i < Width * Height; ++i)
        data += std::string("\x40\x80\xC0\xFF", 4);
    data += std::string(maskRow * Height, '\0');
    return {Width, Height, data};
}

inline std::string Ico(const std::vector<IconImage>& Images) {
    std::string directory = Le16(0) + Le16(1) + Le16(static_cast<std::uint32_t>(Images.size()));
    std::string data;
    std::uint32_t at = static_cast<std::uint32_t>(6 + 16 * Images.size());
    for (const IconImage& image : Images) {
        directory += static_cast<char>(image.Width >= 256 ? 0 : image.Width);
        directory += static_cast<char>(image.Height >= 256 ? 0 : image.Height);
        directory += std::string("\0\0", 2) + Le16(1) + Le16(32);
        directory += Le32(static_cast<std::uint32_t>(image.Data.size())) + Le32(at);
        at += static_cast<std::uint32_t>(image.Data.size());
        data += image.Data;
    }
    return directory + data;
}

// ---- SVG ----

// An SVG document whose root has the given attributes, drawing a filled rectangle.
inline std::string Svg(std::string_view Attributes, std::string_view Prolog = {}) {
    std::string svg(Prolog);
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" ";
    svg += Attributes;
    svg += "><rect x=\"0\" y=\"0\" width=\"100%\" height=\"100%\" fill=\"#3060a0\"/></svg>\n";
    return svg;
}

} // namespace galvora_test
