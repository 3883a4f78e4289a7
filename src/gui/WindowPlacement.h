#pragma once
// Where the main window opens: centred on its screen, and never with its title bar out of
// reach, whatever the screen's size or scale.
#include <QPoint>
#include <QRect>
#include <QSize>

// The top-left corner for a window of Frame size (frame included) in Area, the part of the
// screen that windows may take: centred; where the window is larger than the area, flush with
// the area's top and left edges, so its title bar and the window's start stay on the screen.
QPoint CentredWithin(const QRect& Area, const QSize& Frame);
