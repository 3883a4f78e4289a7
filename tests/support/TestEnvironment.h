#pragma once
// A private HOME and XDG folders for one test program, so that no test touches the user's
// desktop, configuration or runtime folder.
#include <QTemporaryDir>

namespace galvora_test {

// Points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR and the XDG
// desktop folder (XDG_DESKTOP_DIR) into a temporary folder that lives as long as the program.
// Call before the Qt application object is created.
void RedirectUserFolders();

// The temporary folder that stands in for HOME.
QString TestHome();

} // namespace galvora_test
