/*
 * Lays out a container in two ways: docked children take strips off its edges and share what is
 * left, while placed children keep design coordinates measured from its left or right side. Dock,
 * Place and addItem record entries, and Arrange turns them into geometries whenever Qt sets the
 * layout's rectangle or SetExtent changes a strip. The order of the entries matters, since each
 * strip is cut from what the earlier ones left.
 */
#include "EdgeLayout.h"

#include <QWidget>
#include <algorithm>

namespace {
// A rectangle squeezed below nothing keeps its corner and has no size.
QRect Clamped(const QRect& Rect) {
    return {Rect.topLeft(), QSize(std::max(0, Rect.width()), std::max(0, Rect.height()))};
}
} // namespace

EdgeLayout::EdgeLayout(QWidget* Container, int DesignWidth)
    : QLayout(Container), FDesignWidth(DesignWidth) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
    // Placed children are measured from the container's corner, not from its contents.
    Container->setAttribute(Qt::WA_LayoutOnEntireRect);
}

EdgeLayout::~EdgeLayout() {
    // The layout owns the items, not the widgets in them, which belong to their parent widget.
    for (Entry& entry : FEntries)
        delete entry.Item;
}

void EdgeLayout::Dock(QWidget* Child, Edge Where, int Extent) {
    addChildWidget(Child);
    FEntries.push_back({new QWidgetItem(Child), true, Where, Extent, {}, Anchor::Left});
    invalidate();
}

void EdgeLayout::Place(QWidget* Child, const QRect& DesignGeometry, Anchor Side) {
    addChildWidget(Child);
    FEntries.push_back({new QWidgetItem(Child), false, Edge::Fill, 0, DesignGeometry, Side});
    // Gives the child its design position at once, before the first layout pass.
    Child->setGeometry(DesignGeometry);
    invalidate();
}

// The pointer leads into FEntries, so do not keep it across adding or removing children.
EdgeLayout::Entry* EdgeLayout::Find(const QWidget* Child) {
    for (Entry& entry : FEntries)
        if (entry.Item->widget() == Child)
            return &entry;
    return nullptr;
}

const EdgeLayout::Entry* EdgeLayout::Find(const QWidget* Child) const {
    return const_cast<EdgeLayout*>(this)->Find(Child);
}

// The extent asked for, even while a small container squeezes the child below it; 0 for an unknown
// child.
int EdgeLayout::Extent(const QWidget* Child) const {
    const Entry* entry = Find(Child);
    return entry ? entry->Extent : 0;
}

void EdgeLayout::SetExtent(const QWidget* Child, int Extent) {
    if (Entry* entry = Find(Child)) {
        entry->Extent = std::max(0, Extent);
        invalidate();
        // Arranged at once instead of at the next layout event, so that FillRect and the
        // children's geometries are current on return.
        if (parentWidget())
            Arrange(parentWidget()->rect());
    }
}

QRect EdgeLayout::FillRect() const {
    return FFillRect;
}

void EdgeLayout::addItem(QLayoutItem* Item) {
    // Children added without an edge or a place keep their own geometry at the top left.
    FEntries.push_back({Item, false, Edge::Fill, 0, Item->geometry(), Anchor::Left});
}

QLayoutItem* EdgeLayout::itemAt(int Index) const {
    // Qt walks a layout until it gets null, so an index past the end is a normal call.
    return Index >= 0 && Index < int(FEntries.size()) ? FEntries[Index].Item : nullptr;
}

QLayoutItem* EdgeLayout::takeAt(int Index) {
    if (Index < 0 || Index >= int(FEntries.size()))
        return nullptr;
    // Ownership goes to the caller: once out of FEntries, the item is no longer deleted by the
    // destructor.
    QLayoutItem* item = FEntries[Index].Item;
    FEntries.erase(FEntries.begin() + Index);
    return item;
}

int EdgeLayout::count() const {
    return int(FEntries.size());
}

// Only top and bottom strips add height: a design width of 400 with strips of 30 and 20 gives
// 400x50 without margins.
QSize EdgeLayout::sizeHint() const {
    const QMargins m = contentsMargins();
    int height = m.top() + m.bottom();
    for (const Entry& entry : FEntries)
        if (entry.Docked && (entry.Where == Edge::Top || entry.Where == Edge::Bottom))
            height += entry.Extent;
    return {std::max(FDesignWidth, m.left() + m.right()), height};
}

QSize EdgeLayout::minimumSize() const {
    // The design knows no minimum: a small window simply cuts off what does not fit.
    const QMargins m = contentsMargins();
    return {m.left() + m.right(), m.top() + m.bottom()};
}

void EdgeLayout::setGeometry(const QRect& Rect) {
    QLayout::setGeometry(Rect);
    Arrange(Rect);
}

void EdgeLayout::Arrange(const QRect& Rect) {
    // Docked children in the order of the design's alignment: every top child, then bottom,
    // left and right, each group in the order added; the fill children take what is left.
    QRect free = Rect.marginsRemoved(contentsMargins());
    auto dock = [&](Edge edge) {
        for (Entry& entry : FEntries) {
            // A hidden child counts as empty and takes no strip, so its room goes to the others.
            if (!entry.Docked || entry.Where != edge || entry.Item->isEmpty())
                continue;
            QRect r = free;
            switch (edge) {
            case Edge::Top:
                // Never more than is left; the inner max covers a free rectangle already below
                // zero.
                r.setHeight(std::min(entry.Extent, std::max(0, free.height())));
                // QRect's bottom is its last row, top + height - 1, hence the steps of one here
                // and below: a strip of 30 at the top ends at row 29 and the rest starts at 30.
                free.setTop(r.bottom() + 1);
                break;
            case Edge::Bottom:
                // With rows 0 to 199 free and an extent of 20, the strip starts at 199 + 1 - 20 =
                // 180, and the free part then ends at 179.
                r.setTop(free.bottom() + 1 - std::min(entry.Extent, std::max(0, free.height())));
                free.setBottom(r.top() - 1);
                break;
            case Edge::Left:
                r.setWidth(std::min(entry.Extent, std::max(0, free.width())));
                free.setLeft(r.right() + 1);
                break;
            case Edge::Right:
                r.setLeft(free.right() + 1 - std::min(entry.Extent, std::max(0, free.width())));
                free.setRight(r.left() - 1);
                break;
            case Edge::Fill:
                break;
            }
            entry.Item->widget()->setGeometry(Clamped(r));
        }
    };
    // This order gives top and bottom strips the full width, and side strips only the height
    // between them.
    for (Edge edge : {Edge::Top, Edge::Bottom, Edge::Left, Edge::Right})
        dock(edge);
    FFillRect = Clamped(free);
    for (Entry& entry : FEntries) {
        // Fill children do not divide the rest: each gets the whole of it, one over the other.
        if (entry.Docked && entry.Where == Edge::Fill && !entry.Item->isEmpty())
            entry.Item->widget()->setGeometry(FFillRect);
    }
    for (Entry& entry : FEntries) {
        if (entry.Docked || !entry.Item->widget())
            continue;
        // Measured from the full rectangle, not from what docking left, so a placed child may lie
        // over a docked one.
        QRect r = entry.Design.translated(Rect.topLeft());
        // Keeps the design distance to the right side: designed at 300 of 400, a child in a
        // container 500 wide moves to 500 - (400 - 300) = 400.
        if (entry.Side == Anchor::Right)
            r.moveLeft(Rect.left() + Rect.width() - (FDesignWidth - entry.Design.left()));
        entry.Item->widget()->setGeometry(r);
    }
}
