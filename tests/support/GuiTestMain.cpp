// Entry of the window test programs: private user folders, the offscreen platform (no display,
// no real clipboard), then a QApplication.
#include "TestEnvironment.h"

#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    galvora_test::RedirectUserFolders();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new galvora_test::WorkersEnd);
    return RUN_ALL_TESTS();
}
