#pragma once
// What the preview shows of one fetched file: its size in pixels, its type, its length, a hash
// of its bytes and a thumbnail, or why there is no thumbnail. Runs on any thread: QImage is
// safe away from the main thread, QPixmap is not.
#include "curation/SimilarPictures.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>
#include <string>

struct PreviewTile {
    bool Read = false;      // the file could be read
    bool IsPicture = false; // the bytes begin like a picture of a known type
    QSize Pixels;           // width x height; invalid when not read, or not stated (an SVG)
    QString Type;           // "jpeg", "png", ...; empty when no picture
    qint64 Bytes = 0;       // the file's length
    QByteArray Hash;        // SHA-256 of the bytes, once asked for (PreviewFileHash)
    QImage Thumbnail;       // null when FailReason says why
    // The perceptual hash of the thumbnail (SimilarPictures.h); nullopt without a thumbnail or
    // for a picture without detail. Made from the decode the preview does anyway.
    std::optional<PictureHash> Look;
    MeanColour Colour = 0; // of the thumbnail, transparent parts on white
    // In the core's words ("not a picture", "too large to show", a transfer's reason, or the
    // decoder's own); the window shows them through ReasonText.
    std::string FailReason;
};

// Pictures with more pixels than this are refused by their header, before any decode: one of
// 30000x30000 would take 3.4 GiB as a decoded image, and 64 million take 244 MiB.
// The box a thumbnail is scaled into: the window's tiles and galvora-get's similar-picture
// hashes decode alike, so that they group pictures alike.
constexpr QSize PreviewThumbnailBox{128, 128};
constexpr qint64 PreviewMaxPixels = 64000000;
// The large view decodes into a box of this side: a picture larger than it is made smaller.
constexpr int PreviewMaxSide = 8000;

// Reads File: the header by the program's own reader, then a decode to a size that fits Box:
// by QImageReader (setScaledSize; JPEG is scaled inside the decoder, SVG drawn at that size; of
// an icon its largest entry), an AVIF by libavif. A picture that states no size (an SVG) is
// drawn at the size Qt gives it, made to fit Box.
PreviewTile DecodePreviewTile(const QString& File, QSize Box);

// What the similar-picture groups compare of a decoded tile; nullopt without a hash.
std::optional<SimilarCandidate> SimilarCandidateOf(const PreviewTile& Tile);

// Thumbnail in grey levels, as the perceptual hash reads it; transparent parts on white, as
// a page shows them. GreyView points into Grey.
QImage PreviewGrey(const QImage& Thumbnail);
GreyPicture GreyView(const QImage& Grey);
MeanColour PreviewColour(const QImage& Thumbnail);

// The SHA-256 of a file's bytes; empty when it cannot be read.
QByteArray PreviewFileHash(const QString& File);

// "1600x1200"
QString PixelsText(QSize Pixels);
