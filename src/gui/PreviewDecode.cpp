#include "PreviewDecode.h"

#include "curation/PictureHeader.h"
#include "text/ByteString.h"

#include <QCryptographicHash>
#include <QFile>
#include <QImageReader>
#include <QTransform>
#include <avif/avif.h>
#include <memory>

namespace {

// Enough for the header of nearly every picture; a JPEG with more metadata in front of its
// frame is read whole for it.
constexpr qint64 HeaderBytes = 64 * 1024;

// Small pictures are shown as they are, never blown up.
QSize FitIn(QSize Pixels, QSize Box) {
    if (Pixels.width() <= Box.width() && Pixels.height() <= Box.height())
        return Pixels;
    return Pixels.scaled(Box, Qt::KeepAspectRatio).expandedTo({1, 1});
}

// The header of File, read from its first bytes (all of them when the header lies further
// on); Tile gets the file's length, or why it could not be read.
PictureHeader ReadFileHeader(const QString& File, PreviewTile& Tile) {
    QFile file(File);
    if (!file.open(QIODevice::ReadOnly)) {
        Tile.FailReason = BytesFromQString(file.errorString());
        return {};
    }
    Tile.Bytes = file.size();
    QByteArray first = file.read(HeaderBytes);
    PictureHeader header = ReadPictureHeader(first.toStdString(), file.atEnd());
    if (header.Status == PictureHeader::State::NeedMore) {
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
    if (Header.Image > 0 && !reader.jumpToImage(Header.Image)) {
        Failure = BytesFromQString(reader.errorString());
        return {};
    }
    QSize pixels(Header.Size.Width, Header.Size.Height);
    if (Header.Status == PictureHeader::State::Unsized)
        pixels = reader.size().isValid() ? reader.size() : Box;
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
    const QByteArray bytes = file.readAll();
    const std::unique_ptr<avifDecoder, void (*)(avifDecoder*)> decoder(avifDecoderCreate(),
                                                                       avifDecoderDestroy);
    if (!decoder) {
        Failure = "out of memory";
        return {};
    }
    // One thread: the preview decodes several pictures at once already.
    decoder->maxThreads = 1;
    decoder->imageSizeLimit = static_cast<std::uint32_t>(PreviewMaxPixels);
    decoder->ignoreExif = AVIF_TRUE;
    decoder->ignoreXMP = AVIF_TRUE;
    avifResult result = avifDecoderSetIOMemory(
        decoder.get(), reinterpret_cast<const std::uint8_t*>(bytes.constData()),
        static_cast<std::size_t>(bytes.size()));
    if (result == AVIF_RESULT_OK)
        result = avifDecoderParse(decoder.get());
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
    return image.scaled(FitIn(image.size(), Box), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

QString PixelsText(QSize Pixels) {
    return QString::number(Pixels.width()) + QLatin1Char('x') + QString::number(Pixels.height());
}

QByteArray PreviewFileHash(const QString& File) {
    QFile file(File);
    QCryptographicHash hash(QCryptographicHash::Sha256);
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
        if (static_cast<qint64>(tile.Pixels.width()) * tile.Pixels.height() > PreviewMaxPixels) {
            tile.FailReason = "too large to show";
            return tile;
        }
    }
    tile.Thumbnail = header.Type == "avif" ? ReadAvif(File, Box, tile.FailReason)
                                           : ReadWithQt(File, header, Box, tile.FailReason);
    return tile;
}
