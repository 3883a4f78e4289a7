#pragma once
// A private HOME and XDG folders for one test program, so that no test touches the user's
// desktop, configuration or runtime folder.
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace galvora_test {

// Points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR and the XDG
// desktop folder (XDG_DESKTOP_DIR) into a temporary folder that lives as long as the program.
// Call before the Qt application object is created.
void RedirectUserFolders();

// The temporary folder that stands in for HOME.
QString TestHome();

// At the end of the program, before the application object goes: runs events until every
// transfer worker has deleted itself, and fails when one is still left. A worker deletes itself
// through a queued call after its thread has ended, so a test that stops at its outcome would
// otherwise leave it, its libcurl handle and its buffers behind at exit.
class WorkersEnd : public ::testing::Environment {
public:
    void TearDown() override;
};

} // namespace galvora_test
