// The clipboard sniffer, on the offscreen platform whose clipboard lives in this process.
#include "RecordingShell.h"
#include "Unit1.h"
#include "WidgetText.h"
#include "system/AppPath.h"
#include "text/ByteString.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QListWidget>
#include <QMimeData>
#include <QRadioButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

QClipboard* Clipboard() {
    return QGuiApplication::clipboard();
}

void Copy(const std::string& Text) {
    Clipboard()->setText(QStringFromBytes(Text));
    QCoreApplication::processEvents();
}

void CopyPicture() {
    QImage picture(2, 2, QImage::Format_RGB32);
    picture.fill(Qt::red);
    Clipboard()->setImage(picture);
    QCoreApplication::processEvents();
}

class ClipboardSniffer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        OverrideExecutableFolder(QFile::encodeName(folder.path()).toStdString() + "/");
        form = std::make_unique<TForm1>();
        QCoreApplication::processEvents();
    }
    void TearDown() override { form.reset(); }

    std::vector<std::string> Collected() const { return ItemsOf(form->ListBox_imglist); }

    QTemporaryDir folder;
    ScopedRecordingShell shell;
    std::unique_ptr<TForm1> form;
};

// One run of copies, each followed by what manual mode has added to the pre-processed list
// afterwards. The list starts with an entry that batch acquisition left in its own spelling;
// batch mode adds nothing at all.
TEST_F(ClipboardSniffer, CollectsCopiedAddressesInManualModeOnly) {
    struct Step {
        const char* what;
        std::optional<std::string> copied; // nothing: a picture is copied
        std::vector<std::string> manual;   // the list afterwards
    };
    const std::string first = "HTTP://Host/Pics/A.JPG";
    const std::string twoLines = "http://a/1.jpg\nhttp://a/2.jpg";
    const std::string blacklisted = "http://bad.example/ad.gif";
    const std::string blacklistedAsCopied = "HTTP://BAD.example/ad.gif";
    // GBK, not UTF-8; the second byte of the last character is a capital letter's byte.
    const std::string gbk = "HTTP://H/\xB0\xE6\xB1\x4A.JPG";
    const Step steps[] = {
        // Kept as copied: most servers tell "A.JPG" from "a.jpg".
        {"the scheme in capitals counts, the text is kept", first, {first}},
        {"other scheme", "https://host/b.jpg", {first}},
        {"leading blank", " http://host/b.jpg", {first}},
        {"no scheme", "host/b.jpg", {first}},
        {"too short", "http:/", {first}},
        {"same address", first, {first}},
        {"same address, all small", "http://host/pics/a.jpg", {first}},
        {"same address, other case", "http://HOST/PICS/a.JPG", {first}},
        {"entry found by batch acquisition, other case", "http://found/by/batch.jpg", {first}},
        {"two lines make one entry", twoLines, {first, twoLines}},
        {"blacklist is not asked", blacklistedAsCopied, {first, twoLines, blacklistedAsCopied}},
        {"picture", std::nullopt, {first, twoLines, blacklistedAsCopied}},
        {"empty text", "", {first, twoLines, blacklistedAsCopied}},
        {"bytes that are not UTF-8 survive", gbk, {first, twoLines, blacklistedAsCopied, gbk}},
        {"scheme alone", "HTTP://", {first, twoLines, blacklistedAsCopied, gbk, "HTTP://"}},
    };
    const std::string found = "http://Found/By/Batch.JPG";
    AddItem(form->ListBox_imgheimingdan, blacklisted);

    for (const bool manual : {false, true}) {
        (manual ? form->RadioButton2 : form->RadioButton1)->setChecked(true);
        SetItems(form->ListBox_imglist, {found});
        for (const auto& step : steps) {
            step.copied ? Copy(*step.copied) : CopyPicture();
            std::vector<std::string> expected{found};
            if (manual)
                expected.insert(expected.end(), step.manual.begin(), step.manual.end());
            EXPECT_EQ(Collected(), expected) << (manual ? "manual: " : "batch: ") << step.what;
        }
    }
    EXPECT_TRUE(shell.shell.errors.empty());
}

// Only changes after the switch count: the address that was copied in batch mode stays out.
TEST_F(ClipboardSniffer, SwitchingToManualModeDoesNotCollectWhatIsThere) {
    Copy("http://host/before.jpg");
    form->RadioButton2->setChecked(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Collected().empty());

    Copy("http://host/after.jpg");
    EXPECT_EQ(Collected(), std::vector<std::string>{"http://host/after.jpg"});

    // Back in batch mode nothing more comes in.
    form->RadioButton1->setChecked(true);
    Copy("http://host/later.jpg");
    EXPECT_EQ(Collected(), std::vector<std::string>{"http://host/after.jpg"});
}

} // namespace
