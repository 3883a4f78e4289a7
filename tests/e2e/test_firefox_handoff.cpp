// The hand-off from Firefox, end to end: a headless Firefox with the extension from the build
// tree installed as a temporary add-on, the host manifest in the user's folder Firefox reads
// ($HOME/.mozilla/native-messaging-hosts), logged in to the loopback sites the Chromium test
// uses. A menu entry's click is stood in for by calling the entry's function in the add-on's
// background page over Marionette. Firefox starts the host with the manifest's path and the
// add-on's id, which the real host must accept.
#include "HandOffSites.h"

#include "FirefoxBrowser.h"

#include <QJsonObject>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace handoff_e2e;

struct Firefox {
    using Driver = galvora_test::FirefoxBrowser;
    static Result<std::string> Find() { return Driver::Find(); }
    static constexpr const char* HostManifest = GALVORA_FIREFOX_HOST_MANIFEST;
    static constexpr const char* ExtensionId = GALVORA_FIREFOX_ID;
};

using FirefoxTest = HandOffTest<Firefox>;

// What reaches a host that only records: the exact message, and how Firefox starts the host.
class FirefoxRecordedHandOff : public FirefoxTest {
protected:
    void SetUp() override { StartRecordingBrowser(); }
};

TEST_F(FirefoxRecordedHandOff, EachEntrySendsWhatTheDownloadNeedsAndNothingOfOtherHosts) {
    ExpectEachEntryToSendWhatTheDownloadNeeds(
        {browser.HostManifestPath(GALVORA_HOST_NAME), GALVORA_FIREFOX_ID}, "Firefox");
}

// The real host, and a window of this process that takes what it hands on.
class FirefoxHandOff : public FirefoxTest {
protected:
    void SetUp() override { StartWindowAndBrowser(); }
    void TearDown() override { EndWindow(); }
};

TEST_F(FirefoxHandOff, EveryPictureIsListedAndDownloadsWithTheBrowsersSession) {
    ExpectTheAlbumListedAndDownloaded();
}

// The real host with no window running: it starts the program that lies beside it.
class FirefoxWindowlessHandOff : public FirefoxTest {
protected:
    void SetUp() override { StartBrowser(GALVORA_NATIVE_HOST); }
};

TEST_F(FirefoxWindowlessHandOff, TheHostStartsAWindowThatTakesThePage) {
    ExpectAStartedWindowToTakeTheAlbum();
}

} // namespace
