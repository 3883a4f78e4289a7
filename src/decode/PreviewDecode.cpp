/*
 * Turns a file into a preview tile in two passes. The header is read first and decides whether the
 * bytes are a picture, whether its stated size is small enough to decode, and which decoder gets
 * it. The file is then opened a second time and decoded to a thumbnail, from which the perceptual
 * hash and mean colour are made. DecodePreviewTile drives these steps and the helpers hand
 * failures back as text for FailReason. The SHA-256 is a separate pass that the decode does not
 * run.
 */
#include "PreviewDecode.h"

#include "curation/PictureHeader.h"
#include "text/ByteString.h"

#include <QCryptographicHash>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QTransform>
#include <avif/avif.h>
#include <memory>

namespace {

// Enough for the header of nearly every picture; a JPEG with more metadata in front of its
// frame is read whole for it.
constexpr qint64 HeaderBytes = 64 * 1024;

// Small pictures are shown as they are, never blown up.
QSize FitIn(QSize Pixels, QSize Box) {
    // Both sides must fit: 100x200 in a 128x128 box is still scaled, to 64x128.
    if (Pixels.width() <= Box.width() && Pixels.height() <= Box.height())
        return Pixels;
    // Whole-number scaling can bring the short side of a thin picture to 0: 10000x10 in 128x128
    // gives 128x0, which expandedTo makes 128x1.
    return Pixels.scaled(Box, Qt::KeepAspectRatio).expandedTo({1, 1});
}

// The header of File, read from its first bytes (all of them when the header lies further
// on); Tile gets the file's length, or why it could not be read.
PictureHeader ReadFileHeader(const QString& File, PreviewTile& Tile) {
    QFile file(File);
    // Read stays false here, and the caller tests that, not the empty header returned.
    if (!file.open(QIODevice::ReadOnly)) {
        Tile.FailReason = BytesFromQString(file.errorString());
        return {};
    }
    Tile.Bytes = file.size();
    QByteArray first = file.read(HeaderBytes);
    // The flag tells the reader whether these bytes are the whole file, so that a short file is
    // not answered with a request for more.
    PictureHeader header = ReadPictureHeader(first.toStdString(), file.atEnd());
    if (header.Status == PictureHeader::State::NeedMore) {
        // readAll goes on from where the first read stopped, so appending gives the complete file
        // without a gap or overlap.
        first += file.readAll();
        header = ReadPictureHeader(first.toStdString(), true);
    }
    Tile.Read = true;
    return header;
}

// By the image reader of Qt for the type: of a file of several pictures the one the header
// chose.
QImage ReadWithQt(const QString& File, const PictureHeader& Header, QSize Box,
                  std::string& Failure) {
    QImageReader reader(File, Header.Type.c_str());
    // A new reader already stands at picture 0, so only a later one needs the jump.
    if (Header.Image > 0 && !reader.jumpToImage(Header.Image)) {
        Failure = BytesFromQString(reader.errorString());
        return {};
    }
    QSize pixels(Header.Size.Width, Header.Size.Height);
    // When Qt knows no size either, Box stands in and FitIn returns it unchanged.
    if (Header.Status == PictureHeader::State::Unsized)
        pixels = reader.size().isValid() ? reader.size() : Box;
    // Has to be set before read, which decodes straight to this size.
    reader.setScaledSize(FitIn(pixels, Box));
    QImage image = reader.read();
    if (image.isNull())
        Failure = BytesFromQString(reader.errorString());
    return image;
}

// By libavif, at full size (no more pixels than the preview allows, its header said so), then
// turned as the file says and scaled to fit Box.
QImage ReadAvif(const QString& File, QSize Box, std::string& Failure) {
    QFile file(File);
    if (!file.open(QIODevice::ReadOnly)) {
        Failure = BytesFromQString(file.errorString());
        return {};
    }
    // The decoder reads from this buffer without copying it. Declared before the decoder, it is
    // destroyed after it.
    const QByteArray bytes = file.readAll();
    const std::unique_ptr<avifDecoder, void (*)(avifDecoder*)> decoder(avifDecoderCreate(),
                                                                       avifDecoderDestroy);
    if (!decoder) {
        Failure = "out of memory";
        return {};
    }
    // One thread: the preview decodes several pictures at once already.
    decoder->maxThreads = 1;
    // Counted in pixels, this also stops a file whose coded size is larger than the header let
    // through.
    decoder->imageSizeLimit = static_cast<std::uint32_t>(PreviewMaxPixels);
    decoder->ignoreExif = AVIF_TRUE;
    decoder->ignoreXMP = AVIF_TRUE;
    avifResult result = avifDecoderSetIOMemory(
        decoder.get(), reinterpret_cast<const std::uint8_t*>(bytes.constData()),
        static_cast<std::size_t>(bytes.size()));
    if (result == AVIF_RESULT_OK)
        result = avifDecoderParse(decoder.get());
    // Parsing reads only the container; this call decodes the first frame, the only one used of a
    // sequence.
    if (result == AVIF_RESULT_OK)
        result = avifDecoderNextImage(decoder.get());
    QImage image;
    if (result == AVIF_RESULT_OK) {
        const avifImage* decoded = decoder->image;
        image = QImage(static_cast<int>(decoded->width), static_cast<int>(decoded->height),
                       QImage::Format_RGBA8888);
        if (image.isNull()) {
            Failure = "out of memory";
            return {};
        }
        avifRGBImage rgb;
        avifRGBImageSetDefaults(&rgb, decoded);
        rgb.format = AVIF_RGB_FORMAT_RGBA;
        rgb.depth = 8;
        // libavif writes directly into the QImage's memory, so the row length must be Qt's and
        // libavif has no pixel buffer of its own to free.
        rgb.pixels = image.bits();
        rgb.rowBytes = static_cast<std::uint32_t>(image.bytesPerLine());
        result = avifImageYUVToRGB(decoded, &rgb);
    }
    if (result != AVIF_RESULT_OK) {
        Failure = avifResultToString(result);
        return {};
    }
    // Quarter turns anticlockwise.
    if ((decoder->image->transformFlags & AVIF_TRANSFORM_IROT) != 0 &&
        decoder->image->irot.angle != 0)
        image = image.transformed(QTransform().rotate(-90.0 * decoder->image->irot.angle));
    // Fitted after the turn, so that the turned sides count: 4000x3000 turned once is 3000x4000
    // and becomes 96x128. FitIn has already kept the proportions, hence IgnoreAspectRatio.
    return image.scaled(FitIn(image.size(), Box), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

QString PixelsText(QSize Pixels) {
    return QString::number(Pixels.width()) + QLatin1Char('x') + QString::number(Pixels.height());
}

namespace {

QImage OnWhite(const QImage& Thumbnail) {
    QImage onWhite(Thumbnail.size(), QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so the fill must come before the drawing.
    onWhite.fill(Qt::white);
    QPainter(&onWhite).drawImage(0, 0, Thumbnail);
    return onWhite;
}

} // namespace

QImage PreviewGrey(const QImage& Thumbnail) {
    if (!Thumbnail.hasAlphaChannel())
        return Thumbnail.convertToFormat(QImage::Format_Grayscale8);
    return OnWhite(Thumbnail).convertToFormat(QImage::Format_Grayscale8);
}

namespace {

// Rgb must have 32-bit pixels, as its rows are read as QRgb; OnWhite supplies that. The result is
// 0xRRGGBB with each mean rounded down: one white and one black pixel give 255 / 2 = 127, so
// 0x7F7F7F.
MeanColour MeanOf(const QImage& Rgb) {
    const QImage& rgb = Rgb;
    // 64 bits, because 8000x8000 white pixels add up to 16320000000 in each channel.
    std::uint64_t sum[3] = {0, 0, 0};
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            sum[0] += static_cast<std::uint64_t>(qRed(line[x]));
            sum[1] += static_cast<std::uint64_t>(qGreen(line[x]));
            sum[2] += static_cast<std::uint64_t>(qBlue(line[x]));
        }
    }
    // At least 1, so that an empty image gives 0 instead of a division by zero.
    const std::uint64_t count = std::max<std::uint64_t>(
        1, static_cast<std::uint64_t>(rgb.width()) * static_cast<std::uint64_t>(rgb.height()));
    return static_cast<MeanColour>((sum[0] / count) << 16 | (sum[1] / count) << 8 |
                                   (sum[2] / count));
}

} // namespace

MeanColour PreviewColour(const QImage& Thumbnail) {
    return MeanOf(OnWhite(Thumbnail));
}

// Grey must be Grayscale8 and outlive the view. The row length is passed along because Qt pads
// rows to 4 bytes: a width of 126 has rows of 128.
GreyPicture GreyView(const QImage& Grey) {
    return {Grey.constBits(), Grey.width(), Grey.height(), Grey.bytesPerLine()};
}

QByteArray PreviewFileHash(const QString& File) {
    QFile file(File);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData reads the open file to its end and reports a failed read. An empty file still yields
    // a full 32-byte hash, so an empty result means failure.
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return hash.result();
}

PreviewTile DecodePreviewTile(const QString& File, QSize Box) {
    PreviewTile tile;
    const PictureHeader header = ReadFileHeader(File, tile);
    if (!tile.Read)
        return tile;
    if (header.Status != PictureHeader::State::Known &&
        header.Status != PictureHeader::State::Unsized) {
        tile.FailReason = "not a picture";
        return tile;
    }
    tile.IsPicture = true;
    tile.Type = QString::fromStdString(header.Type);
    if (header.Status == PictureHeader::State::Known) {
        tile.Pixels = QSize(header.Size.Width, header.Size.Height);
        // Multiplied in 64 bits, since 50000x50000 would overflow an int. Exactly 64000000 pixels
        // still pass, and a refused picture keeps its type and size in the tile.
        if (static_cast<qint64>(tile.Pixels.width()) * tile.Pixels.height() > PreviewMaxPixels) {
            tile.FailReason = "too large to show";
            return tile;
        }
    }
    tile.Thumbnail = header.Type == "avif" ? ReadAvif(File, Box, tile.FailReason)
                                           : ReadWithQt(File, header, Box, tile.FailReason);
    if (!tile.Thumbnail.isNull()) {
        // One composite on white serves both the hash and the colour.
        const QImage onWhite = OnWhite(tile.Thumbnail);
        // Without alpha the thumbnail itself gives the grey levels; the composite is still needed
        // for the mean, which wants 32-bit pixels.
        const QImage& flat = tile.Thumbnail.hasAlphaChannel() ? onWhite : tile.Thumbnail;
        // The temporary grey image lives until the end of this statement, so the view into it
        // holds during the call.
        tile.Look = PerceptualHash(GreyView(flat.convertToFormat(QImage::Format_Grayscale8)));
        tile.Colour = MeanOf(onWhite);
    }
    return tile;
}

std::optional<SimilarCandidate> SimilarCandidateOf(const PreviewTile& Tile) {
    if (!Tile.Look)
        return std::nullopt;
    return SimilarCandidate{*Tile.Look, Tile.Colour,
                            static_cast<std::int64_t>(Tile.Pixels.width()) * Tile.Pixels.height(),
                            Tile.Bytes};
}
