// The hand-off from the browser, end to end: a headless Chromium with the extension from the
// build tree, logged in to a loopback site whose pictures need an HttpOnly session cookie and
// the album's Referer (the sites and cases are HandOffSites.h's, shared with Firefox's test). A
// menu entry's click is stood in for by calling the entry's function in the extension's service
// worker over the DevTools protocol. The browser starts either a host that only records what the
// extension sends, or the real host, which hands the page to a window of this process or, with none
// running, starts the program.
#include "HandOffSites.h"

#include "ExtensionBrowser.h"
#include "browser/BrowserLocation.h"

#include <QFile>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace handoff_e2e;

struct Chromium {
    using Driver = galvora_test::ExtensionBrowser;
    static Result<std::string> Find() { return FindBrowser(); }
    static constexpr const char* HostManifest = GALVORA_CHROMIUM_HOST_MANIFEST;
    static constexpr const char* ExtensionId = GALVORA_EXTENSION_ID;
};

using ExtensionHandOff = HandOffTest<Chromium>;

// What reaches a host that only records: the exact message.
class RecordedHandOff : public ExtensionHandOff {
protected:
    void SetUp() override { StartRecordingBrowser(); }
};

TEST_F(RecordedHandOff, EachEntrySendsWhatTheDownloadNeedsAndNothingOfOtherHosts) {
    ExpectEachEntryToSendWhatTheDownloadNeeds({"chrome-extension://" GALVORA_EXTENSION_ID "/"},
                                              "Chrome");
}

TEST_F(RecordedHandOff, APageOutsideTheWebIsRefusedBeforeTheHost) {
    // A tab showing no web page: nothing is sent, and the caller learns why.
    const Result<QJsonValue> reply = Evaluate(
        "galvora.sendPicture({id: 1, url: 'file:///etc/passwd'}, 'http://127.0.0.1/a.gif')");
    ASSERT_TRUE(reply.Ok()) << reply.FailReason;
    const QJsonObject answer = reply.Value->toObject();
    EXPECT_EQ(answer.value("ok").toBool(true), false);
    EXPECT_EQ(answer.value("error").toString(), "the tab shows no web page");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(record)));
}

// The real host, and a window of this process that takes what it hands on.
class WindowHandOff : public ExtensionHandOff {
protected:
    void SetUp() override { StartWindowAndBrowser(); }
    void TearDown() override { EndWindow(); }
};

TEST_F(WindowHandOff, EveryPictureIsListedAndDownloadsWithTheBrowsersSession) {
    ExpectTheAlbumListedAndDownloaded();
}

// The real host with no window running: it starts the program that lies beside it.
class WindowlessHandOff : public ExtensionHandOff {
protected:
    void SetUp() override { StartBrowser(GALVORA_NATIVE_HOST); }
};

TEST_F(WindowlessHandOff, TheHostStartsAWindowThatTakesThePage) {
    ExpectAStartedWindowToTakeTheAlbum();
}

} // namespace
