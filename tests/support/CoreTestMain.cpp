// Entry of the core test programs: private user folders, then a QCoreApplication so that
// event loops, timers and queued calls work as in the program.
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    galvora_test::RedirectUserFolders();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new galvora_test::WorkersEnd);
    return RUN_ALL_TESTS();
}
