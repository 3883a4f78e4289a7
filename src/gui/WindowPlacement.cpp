#include "WindowPlacement.h"

#include <algorithm>

QPoint CentredWithin(const QRect& Area, const QSize& Frame) {
    // A window that does not fit would be centred off the top and left edges: on a small screen
    // (or one scaled up) the title bar, the one place to move it from, would be out of reach.
    const int x = Area.left() + std::max(0, (Area.width() - Frame.width()) / 2);
    const int y = Area.top() + std::max(0, (Area.height() - Frame.height()) / 2);
    return {x, y};
}
