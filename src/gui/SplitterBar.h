#pragma once
// A thin bar docked between a docked control and the fill area of the same container.
// Dragging it changes the height of that control; the fill area gives or takes the space.
#include <QWidget>

class EdgeLayout;

class SplitterBar : public QWidget {
    Q_OBJECT

public:
    // Target is docked on the same edge as the bar, on the far side of the bar from the fill
    // area. Both must stay at least MinSize high.
    SplitterBar(QWidget* Parent, EdgeLayout* Layout, QWidget* Target, bool TargetAbove);

    static constexpr int MinSize = 30;

    // Moves the bar by Delta pixels down (negative: up), as one drag would.
    void DragBy(int Delta);

protected:
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    EdgeLayout* FLayout;
    QWidget* FTarget;
    bool FTargetAbove;
    bool FDragging = false;
    int FStartY = 0;
    int FStartExtent = 0;
    int FStartFill = 0;

    void Resize(int StartExtent, int StartFill, int Delta);
};
