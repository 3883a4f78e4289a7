#pragma once
// A picture that looks like a photograph, for tests of similar pictures: shapes at several
// scales and colours that vary, drawn by where a pixel lies so that the same scene comes at any
// size. Needs QtGui (QImage).
#include <QBuffer>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <string>

namespace galvora_test {

// A harbour at sunset, or (Other) a striped awning, of Width x Height, encoded in Format.
inline std::string PhotoScene(int Width, int Height, const char* Format, bool Other = false) {
    QImage image(Width, Height, QImage::Format_RGB32);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            const double u = (x + 0.5) / Width, v = (y + 0.5) / Height;
            const double sea = v > 0.55 ? 80 + 60 * std::sin(25 * u + 8 * v) : 0;
            const double sun = std::hypot(u - 0.3, v - 0.35) < 0.1 ? 120 : 0;
            const double grey = Other ? 60 + 140 * (std::sin(14 * u) > 0) * v
                                      : (v <= 0.55 ? 210 - 150 * v : 0) + sea + sun;
            const int level = std::clamp(static_cast<int>(grey), 0, 255);
            image.setPixel(x, y, qRgb(level, level * 3 / 4, 255 - level / 2));
        }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, Format, 80);
    return bytes.toStdString();
}

} // namespace galvora_test
