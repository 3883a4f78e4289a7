// Picture sizes read from the first bytes of a body, as a transfer sees them arrive: every
// prefix of a real encoder's output either asks for more or gives the right size, a body that
// ends too soon is no picture, and what is no picture is said at once.
#include "PictureBytes.h"
#include "curation/PictureHeader.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <gtest/gtest.h>
#include <string>

namespace {

using State = PictureHeader::State;
using galvora_test::Avif;
using galvora_test::AvifFtyp;
using galvora_test::AvifMeta;
using galvora_test::Be32;
using galvora_test::Ico;
using galvora_test::IconBitmap;
using galvora_test::Ipma;
using galvora_test::IsoBox;
using galvora_test::IsoFullBox;
using galvora_test::Ispe;
using galvora_test::Le16;
using galvora_test::Le32;
using galvora_test::Svg;

std::string Encoded(int Width, int Height, const char* Format, bool Progressive = false,
                    int Quality = -1) {
    QImage image(Width, Height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, Format);
    writer.setProgressiveScanWrite(Progressive);
    writer.setQuality(Quality);
    EXPECT_TRUE(writer.write(image)) << Format;
    return bytes.toStdString();
}

// A JPEG segment of the given marker holding Size bytes of payload.
std::string Segment(unsigned char Marker, std::size_t Size, char Fill = 'm') {
    const std::size_t length = Size + 2;
    std::string segment{'\xFF', static_cast<char>(Marker), static_cast<char>(length >> 8),
                        static_cast<char>(length & 0xFF)};
    return segment + std::string(Size, Fill);
}

// Metadata in front of the frame header, as cameras and editors write it: EXIF, ICC in
// several APP2 parts, a comment; each segment at the largest size its length allows.
std::string BehindLargeSegments(const std::string& Jpeg) {
    std::string metadata = Segment(0xE1, 65533) + Segment(0xE2, 65533) + Segment(0xE2, 65533) +
                           Segment(0xFE, 40000, '\xFF');
    return Jpeg.substr(0, 2) + metadata + Jpeg.substr(2);
}

std::string Gif(unsigned Width, unsigned Height) {
    return "GIF89a" + Le16(Width) + Le16(Height) + std::string("\xF7\x00\x00", 3) +
           std::string(30, '\0');
}
std::string Webp(std::string_view Chunk, const std::string& Payload) {
    return "RIFF" + Le32(static_cast<unsigned>(12 + Payload.size())) + "WEBP" + std::string(Chunk) +
           Le32(static_cast<unsigned>(Payload.size())) + Payload;
}
std::string WebpLossy(unsigned Width, unsigned Height) {
    return Webp("VP8 ", std::string("\x50\x05\x00\x9D\x01\x2A", 6) + Le16(Width) + Le16(Height) +
                            std::string(20, '\0'));
}
std::string WebpLossless(unsigned Width, unsigned Height) {
    const unsigned bits = (Width - 1) | (Height - 1) << 14;
    // Built by appending: g++ 12 warns wrongly about "literal" + std::string.
    std::string payload(1, '\x2F');
    payload += Le32(bits);
    payload.append(20, '\0');
    return Webp("VP8L", payload);
}
std::string WebpExtended(unsigned Width, unsigned Height) {
    const auto le24 = [](unsigned Value) { return Le32(Value).substr(0, 3); };
    return Webp("VP8X", std::string(4, '\0') + le24(Width - 1) + le24(Height - 1) +
                            WebpLossless(Width, Height).substr(12));
}
std::string Bmp(unsigned InfoSize, int Width, int Height) {
    std::string info = Le32(InfoSize);
    if (InfoSize == 12)
        info += Le16(static_cast<unsigned>(Width)) + Le16(static_cast<unsigned>(Height));
    else
        info += Le32(static_cast<unsigned>(Width)) + Le32(static_cast<unsigned>(Height)) +
                std::string(InfoSize - 12, '\0');
    return "BM" + Le32(static_cast<unsigned>(14 + info.size())) + Le32(0) + Le32(54) + info;
}

// An AVIF whose 'ipco' holds the given properties, of which item 1 (the primary) has those
// numbered in Primary and item 2 (a thumbnail, say) those in Other.
std::string AvifWith(const std::string& Properties, const std::string& Primary,
                     const std::string& Other = {}) {
    std::vector<std::pair<std::uint16_t, std::string>> items{{1, Primary}};
    if (!Other.empty())
        items.emplace_back(2, Other);
    return AvifFtyp() + AvifMeta(Properties, Ipma(items)) + IsoBox("mdat", "av01");
}

// The same boxes with 'meta' behind a 'free' box and stating its length in 64 bits.
std::string AvifWithLongSizes(std::uint32_t Width, std::uint32_t Height) {
    const std::string meta = AvifMeta(Ispe(Width, Height), Ipma({{1, "\x01"}}));
    const std::string contents = meta.substr(8);
    const std::uint64_t length = 16 + contents.size();
    return AvifFtyp() + IsoBox("free", std::string(40, '\0')) + Be32(1) + "meta" +
           Be32(static_cast<std::uint32_t>(length >> 32)) +
           Be32(static_cast<std::uint32_t>(length)) + contents + IsoBox("mdat", "av01");
}

// The header of a PNG file of the given size, as an icon entry may hold one.
std::string PngHeader(std::uint32_t Width, std::uint32_t Height) {
    return std::string("\x89PNG\r\n\x1A\n", 8) + Be32(13) + "IHDR" + Be32(Width) + Be32(Height) +
           std::string("\x08\x06\0\0\0", 5) + Be32(0);
}

// Bytes with Replacement written Offset bytes from the first occurrence of Mark (a box's
// type: its length lies 4 bytes before it).
std::string Patched(std::string Bytes, std::string_view Mark, std::ptrdiff_t Offset,
                    const std::string& Replacement) {
    const std::size_t at = Bytes.find(Mark);
    EXPECT_NE(at, std::string::npos) << Mark;
    return Bytes.replace(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + Offset),
                         Replacement.size(), Replacement);
}

struct PictureCase {
    const char* Name;
    std::string Bytes;
    std::string Type;
    PixelSize Size;
    int Image = 0; // of an icon, the entry whose size it is
};

std::vector<PictureCase> Pictures() {
    const std::string baseline = Encoded(321, 123, "jpeg");
    std::vector<PictureCase> cases = {
        {"jpeg baseline", baseline, "jpeg", {321, 123}},
        {"jpeg progressive", Encoded(64, 480, "jpeg", true), "jpeg", {64, 480}},
        {"jpeg behind large APP and COM segments",
         BehindLargeSegments(baseline),
         "jpeg",
         {321, 123}},
        {"png", Encoded(1600, 1200, "png"), "png", {1600, 1200}},
        {"bmp", Encoded(17, 5, "bmp"), "bmp", {17, 5}},
        {"bmp top row first", Bmp(40, 30, -20), "bmp", {30, 20}},
        {"bmp with the old OS/2 header", Bmp(12, 640, 480), "bmp", {640, 480}},
        {"bmp with a version 5 header", Bmp(124, 2, 3), "bmp", {2, 3}},
        {"gif", Gif(16, 16), "gif", {16, 16}},
        {"webp lossy", WebpLossy(550, 368), "webp", {550, 368}},
        {"webp lossless", WebpLossless(16383, 1), "webp", {16383, 1}},
        {"webp extended", WebpExtended(30000, 30000), "webp", {30000, 30000}},
        {"avif", Avif(400, 300), "avif", {400, 300}},
        {"avif whose primary item is the smaller one",
         AvifWith(Ispe(1920, 1080) + Ispe(640, 480), "\x02", "\x01"),
         "avif",
         {640, 480}},
        {"avif turned a quarter",
         AvifWith(Ispe(400, 300) + IsoBox("irot", "\x01"), "\x01\x02"),
         "avif",
         {300, 400}},
        {"avif turned half round",
         AvifWith(Ispe(400, 300) + IsoBox("irot", "\x02"), "\x01\x02"),
         "avif",
         {400, 300}},
        {"avif behind a free box, with a 64-bit length",
         AvifWithLongSizes(1024, 768),
         "avif",
         {1024, 768}},
        {"avif sequence",
         IsoBox("ftyp", "avis" + Be32(0) + "msf1") + Avif(64, 64).substr(AvifFtyp().size()),
         "avif",
         {64, 64}},
        {"ico of bitmaps, the largest last",
         Ico({IconBitmap(8, 8), IconBitmap(16, 16)}),
         "ico",
         {16, 16},
         1},
        {"ico whose PNG entry is larger than its directory says",
         Ico({IconBitmap(4, 4), {0, 0, Encoded(300, 200, "png")}}),
         "ico",
         {300, 200},
         1},
        {"svg in pixels", Svg(R"(width="400px" height="300")"), "svg", {400, 300}},
        {"svg by its view box", Svg(R"(viewBox="0 0 640 480")"), "svg", {640, 480}},
        {"svg behind a byte order mark, a declaration, a comment and its document type",
         Svg("width='64' height = '48'",
             "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- drawn by hand -->\n"
             "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
             "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\" [ <!ENTITY a \"b>\"> ]>\n"),
         "svg",
         {64, 48}},
    };
    // Qt's own WebP encoder, where its plugin is installed: lossy, and lossless at quality 100.
    if (QImageWriter::supportedImageFormats().contains("webp")) {
        cases.push_back(
            {"webp from Qt's encoder", Encoded(333, 77, "webp", false, 80), "webp", {333, 77}});
        cases.push_back({"lossless webp from Qt's encoder",
                         Encoded(5, 600, "webp", false, 100),
                         "webp",
                         {5, 600}});
    }
    return cases;
}

TEST(PictureHeader, EveryPrefixAsksForMoreOrGivesTheSize) {
    for (const PictureCase& c : Pictures()) {
        SCOPED_TRACE(c.Name);
        const PictureHeader whole = ReadPictureHeader(c.Bytes, true);
        ASSERT_EQ(whole.Status, State::Known);
        EXPECT_EQ(whole.Type, c.Type);
        EXPECT_EQ(whole.Size, c.Size);
        EXPECT_EQ(whole.Image, c.Image);
        // As a transfer sees the body arrive: more is asked for until the size is read, then
        // it stays read. A body that ends before then is cut and no picture.
        std::size_t firstKnown = c.Bytes.size() + 1;
        for (std::size_t n = 0; n <= c.Bytes.size(); ++n) {
            const std::string_view prefix(c.Bytes.data(), n);
            const PictureHeader seen = ReadPictureHeader(prefix, false);
            if (n < firstKnown && seen.Status == State::Known)
                firstKnown = n;
            if (n < firstKnown) {
                ASSERT_EQ(seen.Status, State::NeedMore) << "after " << n << " bytes";
                ASSERT_EQ(ReadPictureHeader(prefix, true).Status, State::NotAPicture)
                    << "cut after " << n << " bytes";
            } else {
                ASSERT_EQ(seen.Status, State::Known) << "after " << n << " bytes";
                ASSERT_EQ(seen.Size, c.Size) << "after " << n << " bytes";
            }
        }
        // The header is read where it lies, not after the whole picture.
        EXPECT_LT(firstKnown, c.Name == std::string("jpeg behind large APP and COM segments")
                                  ? std::size_t(240000)
                                  : std::size_t(700));
    }
}

TEST(PictureHeader, AgreesWithQtsReadersOnWholePictures) {
    int compared = 0;
    for (const PictureCase& c : Pictures()) {
        QByteArray bytes = QByteArray::fromStdString(c.Bytes);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, c.Type.c_str());
        // Qt reads what its plugins know; WebP needs one this machine may not have, and a
        // made-up header has no pixels behind it.
        if (!reader.canRead() || !reader.size().isValid())
            continue;
        SCOPED_TRACE(c.Name);
        QSize size = reader.size();
        // Of an icon, the largest entry as decoded: Qt's size of an entry is what the
        // directory says, which a PNG entry may exceed.
        if (c.Type == "ico") {
            size = {};
            for (int i = 0; i < reader.imageCount(); ++i) {
                ASSERT_TRUE(reader.jumpToImage(i));
                const QSize entry = reader.read().size();
                if (entry.width() * entry.height() > size.width() * size.height())
                    size = entry;
            }
        }
        EXPECT_EQ(size, QSize(c.Size.Width, c.Size.Height));
        ++compared;
    }
    // At least the encoder's own JPEG, PNG and BMP files, the icons and the SVG documents.
    EXPECT_GE(compared, 10);
}

TEST(PictureHeader, WhatIsNoPictureIsSaidAsSoonAsItShows) {
    const std::string png = Encoded(8, 8, "png");
    const struct {
        const char* Name;
        std::string Bytes;
    } cases[] = {
        {"an error page served as .jpg", "<!DOCTYPE html><html><body>Not Found"},
        {"a single byte that no picture begins with", "{"},
        {"a GIF of an unknown version", "GIF88a" + std::string(20, '\0')},
        {"PNG whose first chunk is not the header", png.substr(0, 12) + "IDAT" + png.substr(16)},
        {"JPEG whose scan begins before any frame", "\xFF\xD8" + Segment(0xDA, 10)},
        {"JPEG that ends before any frame", std::string("\xFF\xD8\xFF\xD9", 4)},
        {"JPEG with garbage where a marker belongs", "\xFF\xD8" + Segment(0xE0, 14) + "xyz"},
        {"JPEG segment that claims less than its own length",
         std::string("\xFF\xD8\xFF\xE0\x00\x01", 6)},
        {"a frame of no width",
         "\xFF\xD8\xFF\xC0" + std::string("\x00\x11\x08\x00\x10\x00\x00", 7)},
        {"RIFF holding sound", "RIFF" + Le32(100) + "WAVEfmt " + std::string(30, '\0')},
        {"WebP of an unknown chunk", Webp("VP9 ", std::string(30, '\0'))},
        {"WebP lossy that is not a key frame",
         Webp("VP8 ", std::string("\x51\x05\x00\x9D\x01\x2A", 6) + std::string(24, '\0'))},
        {"BMP with an unknown header size", Bmp(40, 1, 1).replace(14, 4, Le32(2))},
        {"BMP of no width", Bmp(40, 0, 10)},
        {"text that begins like a bitmap", "BMW is a car maker, not a picture format at all"},
        {"a video: ISO media without the AVIF brand",
         IsoBox("ftyp", "isom" + Be32(0) + "isomavc1") + IsoBox("moov", "")},
        {"HEIF, which the program does not read", IsoBox("ftyp", "heic" + Be32(0) + "mif1heic")},
        {"an ISO file type box too short for its brands", IsoBox("ftyp", "avif")},
        {"an AVIF whose items state no size",
         AvifWith(IsoBox("av1C", std::string(4, '\0')), "\x81")},
        {"an AVIF of no width", Avif(0, 300)},
        {"an AVIF whose size property is cut", AvifWith(IsoFullBox("ispe", Be32(400)), "\x01")},
        {"an AVIF box longer than the box it lies in",
         AvifFtyp() + IsoFullBox("meta", Be32(100) + "iprp" + std::string(30, '\0'))},
        {"an AVIF box shorter than its own header", AvifFtyp() + Be32(4) + "free" + Avif(4, 4)},
        {"an AVIF whose associations overrun their box",
         Patched(AvifWith(Ispe(400, 300), "\x01"), "ipma", 8, Be32(9))},
        {"an icon of no entries", Le16(0) + Le16(1) + Le16(0) + std::string(20, '\0')},
        {"an icon entry whose data lies in its directory",
         Ico({IconBitmap(8, 8)}).replace(18, 4, Le32(2))},
        {"an icon entry of no length", Ico({IconBitmap(8, 8)}).replace(14, 4, Le32(0))},
        {"an icon whose PNG entry is cut before its size",
         Ico({{0, 0, PngHeader(300, 200).substr(0, 12)}})},
        {"an icon whose PNG entry has no width", Ico({{0, 0, PngHeader(0, 200)}})},
        {"XML that is not SVG", R"(<?xml version="1.0"?><rss version="2.0"><channel>)"},
        {"an HTML page behind a comment", "<!-- cached -->\n<!DOCTYPE html><html><body>"},
        {"an HTML document type in lower case", "<!doctype html><html>"},
        {"an element that merely begins like svg", "<svgfoo width=\"10\" height=\"10\">"},
        {"an SVG attribute without quotes", "<svg width=400 height=300>"},
        {"an SVG attribute without a value", "<svg width height=\"300\">"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ReadPictureHeader(c.Bytes, false).Status, State::NotAPicture);
        EXPECT_EQ(ReadPictureHeader(c.Bytes, true).Status, State::NotAPicture);
    }
    // The first bytes of a signature are not yet a verdict.
    using namespace std::string_view_literals;
    for (const std::string_view start :
         {""sv, "\xFF"sv, "\x89PN"sv, "GIF8"sv, "RIF"sv, "RIFF\x01\x02\x03\x04WE"sv, "B"sv,
          "\0\0\1"sv,
          "\0\0\0\x1C"
          "ftyp"sv,
          "\0\0\0\x1C"
          "ft"sv,
          "<"sv, " \r\n<"sv, "\xEF\xBB"sv, "<?xml"sv, "<!-"sv, "<!DOCTYPE sv"sv, "<sv"sv,
          "<svg width=\"40"sv, "<svg width=\"40\" height"sv}) {
        EXPECT_EQ(ReadPictureHeader(start, false).Status, State::NeedMore) << start;
        EXPECT_EQ(ReadPictureHeader(start, true).Status, State::NotAPicture) << start;
    }
}

TEST(PictureHeader, SvgSizeComesFromPixelsOrTheViewBox) {
    const struct {
        const char* Attributes;
        State Status;
        PixelSize Size;
    } cases[] = {
        {R"(width="400" height="300")", State::Known, {400, 300}},
        {R"(width="400.4px" height=" 300.6 ")", State::Known, {400, 301}},
        {R"(width="0.2" height="7")", State::Known, {1, 7}},
        {R"(width="100%" height="100%" viewBox="0 0 24 24")", State::Known, {24, 24}},
        {R"(width="50%" viewBox="-10,-10,200,100")", State::Known, {200, 100}},
        {R"(width="400" viewBox="0 0 200 100")", State::Known, {400, 200}},
        {R"(height="50" viewBox=" 0 0  200 , 100 ")", State::Known, {100, 50}},
        {R"(width="10em" height="5em" viewBox="0 0 30 20")", State::Known, {30, 20}},
        // Only pixels fix a size.
        {R"(width="5cm" height="2in")", State::Unsized, {}},
        {R"(width="400")", State::Unsized, {}},
        {R"(width="-4" height="3")", State::Unsized, {}},
        {R"(viewBox="0 0 0 10")", State::Unsized, {}},
        {R"(viewBox="0 0 ten 10")", State::Unsized, {}},
        {"", State::Unsized, {}},
        {R"(width="3e12" height="4")", State::NotAPicture, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Attributes);
        const PictureHeader header = ReadPictureHeader(Svg(c.Attributes), true);
        EXPECT_EQ(header.Status, c.Status);
        EXPECT_EQ(header.Type, "svg");
        EXPECT_EQ(header.Size, c.Size);
    }
    // A root that is one empty element.
    const PictureHeader empty = ReadPictureHeader(R"(<svg width="5" height="6"/>)", false);
    EXPECT_EQ(empty.Status, State::Known);
    EXPECT_EQ(empty.Size, (PixelSize{5, 6}));
}

TEST(PictureHeader, AnIconIsAsLargeAsItsLargestEntry) {
    // Entry data that is no PNG: the directory's size counts, 0 standing for 256.
    const std::string bitmap = Le32(40) + std::string(36, '\0');
    const struct {
        const char* Name;
        std::vector<galvora_test::IconImage> Images;
        PixelSize Size;
        int Image;
    } cases[] = {
        {"0 in the directory is 256", {{16, 16, bitmap}, {256, 256, bitmap}}, {256, 256}, 1},
        {"the largest first", {{48, 48, bitmap}, {32, 32, bitmap}, {16, 16, bitmap}}, {48, 48}, 0},
        {"by area", {{64, 4, bitmap}, {20, 20, bitmap}}, {20, 20}, 1},
        {"of equal ones the first", {{32, 32, bitmap}, {32, 32, bitmap}}, {32, 32}, 0},
        {"a PNG entry by its own header",
         {{32, 32, bitmap}, {0, 0, PngHeader(512, 384)}},
         {512, 384},
         1},
        {"a PNG entry smaller than its directory says",
         {{24, 24, bitmap}, {0, 0, PngHeader(20, 20)}},
         {24, 24},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const PictureHeader header = ReadPictureHeader(Ico(c.Images), false);
        EXPECT_EQ(header.Status, State::Known);
        EXPECT_EQ(header.Type, "ico");
        EXPECT_EQ(header.Size, c.Size);
        EXPECT_EQ(header.Image, c.Image);
    }
}

// Lengths, counts and places that a file states are all checked against the bytes at hand:
// every byte of each header set to values a damaged or hostile file may hold, and lengths
// that reach past the end of the address space. Under the sanitizers a read outside the bytes
// fails the run; here, every answer is one of the states, with a size only when it is known.
TEST(PictureHeader, DamagedHeadersAreReadWithinTheirBytes) {
    std::vector<std::string> headers = {
        Avif(400, 300),
        AvifWith(Ispe(1920, 1080) + Ispe(640, 480) + IsoBox("irot", "\x03"), "\x02\x03", "\x01"),
        AvifWithLongSizes(10, 10),
        Ico({IconBitmap(2, 2), {0, 0, PngHeader(300, 200)}}),
        Svg(R"(width="40" height="30" viewBox="0 0 4 3")", "<?xml version='1.0'?><!-- c -->"),
    };
    // Sizes and counts at their largest.
    headers.push_back(Patched(Avif(4, 4), "meta", -4, Be32(0xFFFFFFFF)));
    headers.push_back(
        Patched(AvifWithLongSizes(4, 4), "meta", 4, Be32(0xFFFFFFFF) + Be32(0xFFFFFFF0)));
    headers.push_back(Patched(Avif(4, 4), "ipma", 8, Be32(0xFFFFFFFF)));
    headers.push_back(Patched(Avif(4, 4), "iprp", -4, Be32(0)));
    headers.push_back(Ico({IconBitmap(2, 2)}).replace(4, 2, Le16(0xFFFF)));
    headers.push_back(Ico({IconBitmap(2, 2)}).replace(14, 8, Le32(0xFFFFFFFF) + Le32(0xFFFFFFF0)));
    for (const std::string& header : headers) {
        for (std::size_t at = 0; at < header.size(); ++at) {
            for (const char value : {'\x00', '\x01', '\x7F', '\x80', '\xFF', '<', '>', '"'}) {
                std::string damaged = header;
                damaged[at] = value;
                for (const bool whole : {false, true}) {
                    const PictureHeader read = ReadPictureHeader(damaged, whole);
                    if (read.Status == State::Known) {
                        ASSERT_GT(read.Size.Width, 0) << at;
                        ASSERT_GT(read.Size.Height, 0) << at;
                    } else {
                        ASSERT_EQ(read.Size, PixelSize{}) << at;
                    }
                    if (whole) {
                        ASSERT_NE(read.Status, State::NeedMore) << at;
                    }
                }
            }
        }
    }
}

TEST(PictureHeader, MinimumSizeGivesTheReasonsAUserReads) {
    const PixelSize minimum{200, 200};
    const struct {
        std::string Bytes;
        bool Whole;
        SizeVerdict::Decision Is;
        std::string Reason;
    } cases[] = {
        {Gif(16, 16), false, SizeVerdict::Decision::Skip, "16x16 is smaller than 200x200"},
        {Gif(200, 199), false, SizeVerdict::Decision::Skip, "200x199 is smaller than 200x200"},
        {Gif(199, 5000), false, SizeVerdict::Decision::Skip, "199x5000 is smaller than 200x200"},
        {Gif(200, 200), false, SizeVerdict::Decision::Keep, ""},
        {"<html>", false, SizeVerdict::Decision::Skip, "not a picture"},
        {"GIF89a", false, SizeVerdict::Decision::NeedMore, ""},
        {"GIF89a", true, SizeVerdict::Decision::Skip, "not a picture"},
        {Avif(400, 300), false, SizeVerdict::Decision::Keep, ""},
        {Avif(400, 150), false, SizeVerdict::Decision::Skip, "400x150 is smaller than 200x200"},
        {Ico({IconBitmap(16, 16)}), false, SizeVerdict::Decision::Skip,
         "16x16 is smaller than 200x200"},
        {Svg(R"(viewBox="0 0 100 100")"), false, SizeVerdict::Decision::Skip,
         "100x100 is smaller than 200x200"},
        {Svg(R"(width="640" height="480")"), false, SizeVerdict::Decision::Keep, ""},
        // Drawn at whatever size it is shown: not judged too small.
        {Svg(""), false, SizeVerdict::Decision::Keep, ""},
    };
    for (const auto& c : cases) {
        const SizeVerdict verdict = JudgeFirstBytes(c.Bytes, c.Whole, minimum);
        EXPECT_EQ(verdict.Is, c.Is) << c.Reason;
        EXPECT_EQ(verdict.Reason, c.Reason);
    }
}

TEST(PictureHeader, ParsesSizesWrittenAsWidthByHeight) {
    const struct {
        const char* Text;
        std::optional<PixelSize> Size;
    } cases[] = {
        {"200x200", PixelSize{200, 200}},
        {"1X2", PixelSize{1, 2}},
        {"640x480", PixelSize{640, 480}},
        {"0x10", std::nullopt},
        {"10x", std::nullopt},
        {"x10", std::nullopt},
        {"10", std::nullopt},
        {"-5x5", std::nullopt},
        {"+5x5", std::nullopt},
        {"5x5x5", std::nullopt},
        {"5 x5", std::nullopt},
        {"99999999999x1", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParsePixelSize(c.Text), c.Size) << c.Text;
}

} // namespace
