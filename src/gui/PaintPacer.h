#pragma once
// Paces the painting of a few widgets that change far more often than a screen shows: after
// one painting, further changes within the interval are painted together at its end. The
// widgets take every change at once (their values and texts are always current); only their
// painting waits, so the user sees the same progress at the screen's pace instead of one
// painting per change, which with many transfers reporting costs more than the transfers.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <vector>

class PaintPacer : public QObject {
public:
    PaintPacer(std::vector<QWidget*> Widgets, std::chrono::milliseconds Interval, QObject* Parent);

    // Call before changing the widgets.
    void Changing();
    // True while the widgets' painting waits for the interval's end.
    bool Holding() const { return FHolding; }

private:
    void Release();

    std::vector<QPointer<QWidget>> FWidgets;
    std::chrono::milliseconds FInterval;
    QElapsedTimer FSincePainting;
    QTimer FRelease;
    bool FHolding = false;
};
