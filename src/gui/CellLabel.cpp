/*
 * Draws a label's text one character at a time on a fixed grid, with painting and CellLeft adding
 * up the same cell widths, so a change to one must be made in the other.
 */
#include "CellLabel.h"

#include <QPainter>

namespace {
int CellWidth(char32_t Code, int PixelSize) {
    return Code < 0x80 ? PixelSize / 2 : PixelSize;
}
} // namespace

CellLabel::CellLabel(const QString& Text, QWidget* Parent) : QLabel(Text, Parent) {}

int CellLabel::CellLeft(int Index) const {
    const QString t = text();
    // pixelSize is -1 for a font set in points; the line height then serves as the cell.
    const int pixels = font().pixelSize() > 0 ? font().pixelSize() : fontMetrics().height();
    int left = 0;
    for (int i = 0; i < Index && i < t.size(); ++i) {
        // A surrogate pair takes one full cell, counted at its high half. At 16 pixels, "A" and a
        // Chinese character end at 8 and 24.
        if (t[i].isLowSurrogate())
            continue;
        left += CellWidth(t[i].unicode(), pixels);
    }
    return left;
}

void CellLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const QFontMetrics metrics = fontMetrics();
    const int baseline = (height() - metrics.height()) / 2 + metrics.ascent();
    const QString t = text();
    const int pixels = font().pixelSize() > 0 ? font().pixelSize() : metrics.height();
    int left = 0;
    for (int i = 0; i < t.size(); ++i) {
        if (t[i].isLowSurrogate())
            continue;
        const int units = t[i].isHighSurrogate() && i + 1 < t.size() ? 2 : 1;
        if (!t[i].isSpace())
            painter.drawText(left, baseline, t.mid(i, units));
        left += CellWidth(t[i].unicode(), pixels);
    }
}
