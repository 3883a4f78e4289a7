// Picture sizes read from the first bytes of a body, as a transfer sees them arrive: every
// prefix of a real encoder's output either asks for more or gives the right size, a body that
// ends too soon is no picture, and what is no picture is said at once.
#include "curation/PictureHeader.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <gtest/gtest.h>
#include <string>

namespace {

using State = PictureHeader::State;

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

std::string Le16(unsigned Value) {
    return {static_cast<char>(Value & 0xFF), static_cast<char>(Value >> 8 & 0xFF)};
}
std::string Le32(unsigned Value) {
    return Le16(Value & 0xFFFF) + Le16(Value >> 16);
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

struct PictureCase {
    const char* Name;
    std::string Bytes;
    std::string Type;
    PixelSize Size;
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
        QImageReader reader(&buffer);
        // Qt reads what its plugins know; WebP needs one this machine may not have, and a
        // made-up header has no pixels behind it.
        if (!reader.canRead() || !reader.size().isValid())
            continue;
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(reader.size(), QSize(c.Size.Width, c.Size.Height));
        ++compared;
    }
    // At least the encoder's own JPEG, PNG and BMP files.
    EXPECT_GE(compared, 5);
}

TEST(PictureHeader, WhatIsNoPictureIsSaidAsSoonAsItShows) {
    const std::string png = Encoded(8, 8, "png");
    const struct {
        const char* Name;
        std::string Bytes;
    } cases[] = {
        {"an error page served as .jpg", "<!DOCTYPE html><html><body>Not Found"},
        {"a single byte that no picture begins with", "<"},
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ReadPictureHeader(c.Bytes, false).Status, State::NotAPicture);
        EXPECT_EQ(ReadPictureHeader(c.Bytes, true).Status, State::NotAPicture);
    }
    // The first bytes of a signature are not yet a verdict.
    for (const std::string_view start :
         {"", "\xFF", "\x89PN", "GIF8", "RIF", "RIFF\x01\x02\x03\x04WE", "B"}) {
        EXPECT_EQ(ReadPictureHeader(start, false).Status, State::NeedMore) << start;
        EXPECT_EQ(ReadPictureHeader(start, true).Status, State::NotAPicture) << start;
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
