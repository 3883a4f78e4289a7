/*
 * Changing() lets a change paint at once if the interval has passed; otherwise it turns the
 * widgets' updates off until the one-shot timer runs Release().
 */
#include "PaintPacer.h"

PaintPacer::PaintPacer(std::vector<QWidget*> Widgets, std::chrono::milliseconds Interval,
                       QObject* Parent)
    : QObject(Parent), FInterval(Interval) {
    for (QWidget* widget : Widgets)
        FWidgets.emplace_back(widget);
    FRelease.setSingleShot(true);
    connect(&FRelease, &QTimer::timeout, this, [this] { Release(); });
}

void PaintPacer::Changing() {
    // The timer already runs; restarting it would postpone the painting while changes keep coming.
    if (FHolding)
        return;
    const auto interval = static_cast<qint64>(FInterval.count());
    if (!FSincePainting.isValid() || FSincePainting.elapsed() >= interval) {
        // Painted as usual; the interval starts now.
        FSincePainting.start();
        return;
    }
    FHolding = true;
    for (const QPointer<QWidget>& widget : FWidgets)
        if (widget)
            widget->setUpdatesEnabled(false);
    // Only the remainder: 30 ms into a 100 ms interval, about 70 ms.
    FRelease.start(static_cast<int>(interval - FSincePainting.elapsed()));
}

void PaintPacer::Release() {
    FHolding = false;
    // Enabling updates again paints each widget as it is now.
    for (const QPointer<QWidget>& widget : FWidgets)
        if (widget)
            widget->setUpdatesEnabled(true);
    // A change right after this painting is held again.
    FSincePainting.start();
}
