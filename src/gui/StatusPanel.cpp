/*
 * Draws a single line of text through the widget style, with a size hint that depends on the font
 * alone.
 */
#include "StatusPanel.h"

#include <QPainter>
#include <QStyle>

StatusPanel::StatusPanel(QWidget* Parent) : QWidget(Parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void StatusPanel::setText(const QString& Text) {
    // Repeating the same text costs no repaint.
    if (Text == FText)
        return;
    FText = Text;
    update();
}

QSize StatusPanel::sizeHint() const {
    return minimumSizeHint();
}

QSize StatusPanel::minimumSizeHint() const {
    // Zero width lets a layout make the panel narrower than its text.
    return {0, fontMetrics().height()};
}

void StatusPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, palette(),
                          isEnabled(), FText, foregroundRole());
}
