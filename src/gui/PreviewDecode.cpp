#include "PreviewDecode.h"

#include "curation/PictureHeader.h"

#include <QCryptographicHash>
#include <QFile>
#include <QImageReader>

namespace {

// Enough for the header of nearly every picture; a JPEG with more metadata in front of its
// frame is read whole for it.
constexpr qint64 HeaderBytes = 64 * 1024;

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
    QFile file(File);
    if (!file.open(QIODevice::ReadOnly)) {
        tile.FailReason = file.errorString();
        return tile;
    }
    tile.Bytes = file.size();
    QByteArray first = file.read(HeaderBytes);
    PictureHeader header = ReadPictureHeader(first.toStdString(), file.atEnd());
    if (header.Status == PictureHeader::State::NeedMore) {
        first += file.readAll();
        header = ReadPictureHeader(first.toStdString(), true);
    }
    tile.Read = true;
    file.close();
    if (header.Status != PictureHeader::State::Known) {
        tile.FailReason = QStringLiteral("not a picture");
        return tile;
    }
    tile.IsPicture = true;
    tile.Type = QString::fromStdString(header.Type);
    tile.Pixels = QSize(header.Size.Width, header.Size.Height);
    if (static_cast<qint64>(tile.Pixels.width()) * tile.Pixels.height() > PreviewMaxPixels) {
        tile.FailReason = QStringLiteral("too large to show");
        return tile;
    }
    QImageReader reader(File, header.Type.c_str());
    // Small pictures are shown as they are, never blown up.
    const bool fits = tile.Pixels.width() <= Box.width() && tile.Pixels.height() <= Box.height();
    reader.setScaledSize(fits ? tile.Pixels
                              : tile.Pixels.scaled(Box, Qt::KeepAspectRatio).expandedTo({1, 1}));
    tile.Thumbnail = reader.read();
    if (tile.Thumbnail.isNull())
        tile.FailReason = reader.errorString();
    return tile;
}
