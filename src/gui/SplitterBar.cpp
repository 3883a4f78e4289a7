/*
 * Turns a vertical drag into a new height for the docked target. A left press records the pointer
 * and both heights; each move recomputes the height from that record, so clamped moves add no
 * drift.
 */
#include "SplitterBar.h"

#include "EdgeLayout.h"

#include <QMouseEvent>
#include <algorithm>

SplitterBar::SplitterBar(QWidget* Parent, EdgeLayout* Layout, QWidget* Target, bool TargetAbove)
    : QWidget(Parent), FLayout(Layout), FTarget(Target), FTargetAbove(TargetAbove) {
    setCursor(Qt::SplitVCursor);
}

void SplitterBar::DragBy(int Delta) {
    Resize(FLayout->Extent(FTarget), FLayout->FillRect().height(), Delta);
}

void SplitterBar::Resize(int StartExtent, int StartFill, int Delta) {
    // Moving the bar down grows a target above it and shrinks a target below it.
    const int grow = FTargetAbove ? Delta : -Delta;
    const int total = StartExtent + StartFill;
    // StartExtent in both bounds keeps them ordered and stops an undersized pane from jumping.
    // With heights 113 and 100, Delta 200 and the target above, 313 is cut to 183.
    const int extent = std::clamp(StartExtent + grow, std::min(MinSize, StartExtent),
                                  std::max(StartExtent, total - MinSize));
    FLayout->SetExtent(FTarget, extent);
}

void SplitterBar::mousePressEvent(QMouseEvent* Event) {
    if (Event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(Event);
    FDragging = true;
    // Global, because the bar itself moves under the pointer.
    FStartY = int(Event->globalPosition().y());
    FStartExtent = FLayout->Extent(FTarget);
    FStartFill = FLayout->FillRect().height();
}

void SplitterBar::mouseMoveEvent(QMouseEvent* Event) {
    if (FDragging)
        Resize(FStartExtent, FStartFill, int(Event->globalPosition().y()) - FStartY);
}

void SplitterBar::mouseReleaseEvent(QMouseEvent* Event) {
    if (Event->button() == Qt::LeftButton)
        FDragging = false;
}
