#pragma once
// Where a control added to the window's design may stand: inside its group's free area, over
// no other child of the group.
#include <QWidget>
#include <gtest/gtest.h>

// Control lies within its parent's contents and overlaps none of its siblings (only the shown
// ones when ShownOnly, for a window that has been shown).
inline void ExpectCoversNothing(const QWidget& Control, bool ShownOnly) {
    const QWidget* group = Control.parentWidget();
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->contentsRect().contains(Control.geometry()));
    for (const QWidget* other : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (other != &Control && (!ShownOnly || other->isVisible())) {
            EXPECT_FALSE(other->geometry().intersects(Control.geometry()))
                << other->objectName().toStdString();
        }
    }
}
