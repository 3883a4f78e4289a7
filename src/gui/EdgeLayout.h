#pragma once
// Lays out a container the way the window's design describes it: children docked to an edge
// are stacked from that edge in the order they were added and take the whole width (top,
// bottom) or height (left, right) of what is left; one child may fill the rest. Other children
// sit at a fixed design position and keep their distance to the container's left edge, or,
// when anchored right, to its right edge as the container is resized.
//
// Docked children use the container's rectangle less this layout's contents margins (a group
// box keeps its caption and frame free that way); placed children are measured from the
// container's own top-left corner, border included.
#include <QLayout>
#include <QRect>
#include <vector>

class EdgeLayout : public QLayout {
    Q_OBJECT

public:
    enum class Edge { Top, Bottom, Left, Right, Fill };
    enum class Anchor { Left, Right };

    // DesignWidth is the container's width in the design, from which right-anchored children
    // take their distance to the right edge. The container's layout uses its entire rectangle.
    explicit EdgeLayout(QWidget* Container, int DesignWidth = 0);
    ~EdgeLayout() override;

    // Extent is the height for Top/Bottom, the width for Left/Right, ignored for Fill.
    void Dock(QWidget* Child, Edge Where, int Extent = 0);
    void Place(QWidget* Child, const QRect& DesignGeometry, Anchor Side = Anchor::Left);

    // The extent a docked child has now; a splitter bar changes it.
    int Extent(const QWidget* Child) const;
    void SetExtent(const QWidget* Child, int Extent);
    // The space the fill child has now (its height for a top/bottom splitter).
    QRect FillRect() const;

    // QLayout
    void addItem(QLayoutItem* Item) override;
    QLayoutItem* itemAt(int Index) const override;
    QLayoutItem* takeAt(int Index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& Rect) override;

private:
    struct Entry {
        QLayoutItem* Item;
        bool Docked;
        Edge Where;
        int Extent;
        QRect Design;
        Anchor Side;
    };
    Entry* Find(const QWidget* Child);
    const Entry* Find(const QWidget* Child) const;
    void Arrange(const QRect& Rect);

    std::vector<Entry> FEntries;
    int FDesignWidth;
    QRect FFillRect;
};
