// Deep acquisition and referring pages in the window: the "深度获取" box, the lists it fills,
// and picture requests against servers that refuse pictures without the right Referer.
#include "ControlPlacement.h"
#include "DownloadWindowKit.h"
#include "FileBytes.h"
#include "GuardedSite.h"
#include "RawHttpServer.h"
#include "RunUntil.h"
#include "WidgetText.h"
#include "acquire/DeepLinks.h"
#include "acquire/GetLinks.h"
#include "text/ByteString.h"
#include "text/TextParts.h"
#include "transfer/HTTPGet.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>
#include <map>
#include <mutex>

namespace {

using namespace galvora_test;
using Lines = std::vector<std::string>;

// Drives the download window through its own widgets against a local site, then compares the
// lists, the status text, the saved files and the Referer of each picture request. Acquire sets
// the mode, the deep box and the address before the click that reads the page. StartAll imports
// only what stands in Memo2, so a test fills that list between the two calls. Saved files and
// recorded Referers are compared after StartAll, which waits for the transfers to end.
class DeepAcquire : public DownloadFolderWindow {
protected:
    void Acquire(const std::string& Page, bool Deep) {
        form->RadioButton1->setChecked(true);
        form->CheckBox_ShenDuHuoQu->setChecked(Deep);
        SetText(form->Url, Page);
        form->ButtonGetPicUrlList->click();
    }
    // A failed wait leaves only this method, as ASSERT_TRUE returns from the function it stands
    // in; the calling test goes on to its file checks.
    void StartAll() {
        form->Button5->click(); // "导入下载列表 ->"
        form->Button14->click();
        ASSERT_TRUE(RunUntil([this] { return AllTransfersEnded(); }));
    }

    GuardedSite site;
};

TEST_F(DeepAcquire, TheBoxIsOffAtStartAndCoversNothing) {
    const QCheckBox* box = form->CheckBox_ShenDuHuoQu;
    ASSERT_NE(box, nullptr);
    // The member and the object name must lead to the same widget, so a lookup by name finds this
    // box and no second one.
    EXPECT_EQ(box, form->findChild<QCheckBox*>("CheckBox_ShenDuHuoQu"));
    EXPECT_EQ(box->text(), QStringLiteral("深度获取"));
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(box->parentWidget(), form->GroupBox2);
    form->resize(701, 684);
    // A child widget counts as visible only once its window is shown, and its place is settled by
    // the events that follow, so both come before the checks below.
    form->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(box->isVisible());
    ExpectCoversNothing(*box, true);
}

// A page of today: lazy pictures, srcset, a thumbnail link, CSS and a share-card image.
const char* const ModernPage = R"html(<!DOCTYPE html><html><head>
<meta property="og:image" content="/share.jpg">
<style>.hero{background:url(hero.png)}</style></head><body>
<img src="data:image/gif;base64,R0lGOD" data-src="lazy/one.jpg" alt="">
<a href="full/two.jpg"><img src="thumbs/two_thumb.jpg" srcset="thumbs/two@2x.jpg 2x"></a>
<img src="a.jpg"><img SRC="pictures/Long_Enough.JPG"><img src="pictures/black.gif">
</body></html>)html";

TEST_F(DeepAcquire, OffGivesTheExactResultOnGivesTheDeepOneBothUnderTheBlacklist) {
    site.Serve("/gallery/index.html", ModernPage);
    const std::string page = site.Url("/gallery/index.html");
    const std::string black = site.Url("/gallery/pictures/black.gif");
    SetItems(form->ListBox_imgheimingdan, {black});

    const std::vector<std::string> exact = ExtractImageLinks(ModernPage, page);
    const std::vector<std::string> deep = ExtractDeepImageLinks(ModernPage, page);
    // If both functions found the same links in this page, the loop could not tell which of them
    // the window had used.
    ASSERT_NE(exact, deep);
    // The deep round must come last: the type button further down works on the lists this round
    // leaves behind.
    for (const bool on : {false, true}) {
        const std::vector<std::string>& all = on ? deep : exact;
        Acquire(page, on);
        // The blacklist does not touch Memo1, which keeps every link found; only ListBox_imglist
        // leaves out the black one.
        EXPECT_EQ(MemoLines(form->Memo1), all) << on;
        Lines kept;
        for (const std::string& link : all)
            if (!SameText(link, black))
                kept.push_back(link);
        EXPECT_EQ(ItemsOf(form->ListBox_imglist), kept) << on;
        // The status counts links before the blacklist: the deep round reports 9 while
        // ListBox_imglist holds 8.
        EXPECT_EQ(form->StatusText(),
                  QStringLiteral("读取完成. 连接总数: ") + QString::number(all.size()));
    }
    // Spells out the deep result, since the loop only compared the window with the function
    // itself. Paths resolve against /gallery/, but "/share.jpg" against the root, and the data:
    // picture yields no link.
    EXPECT_EQ(deep, (Lines{site.Url("/share.jpg"), site.Url("/gallery/hero.png"),
                           site.Url("/gallery/lazy/one.jpg"), site.Url("/gallery/full/two.jpg"),
                           site.Url("/gallery/thumbs/two_thumb.jpg"),
                           site.Url("/gallery/thumbs/two@2x.jpg"), site.Url("/gallery/a.jpg"),
                           site.Url("/gallery/pictures/Long_Enough.JPG"), black}));
    // The type buttons work on the deep list as on any other.
    form->Button8->click(); // "jpg"
    // Nine links less hero.png and black.gif make seven; Long_Enough.JPG is among them, so letter
    // case does not matter.
    EXPECT_EQ(MemoLines(form->Memo2).size(), 7u);
}

TEST_F(DeepAcquire, PicturesFromAPageCarryItsRefererOthersNone) {
    GuardedSite cdn; // another origin: another port
    const std::string page = site.Url("/gallery/index.html?id=7");
    site.Serve("/gallery/index.html",
               "<img src=\"own.jpg\"><img src=\"" + cdn.Url("/pics/far.jpg") + "\">");
    // The third argument is the Referer this picture demands: the whole page address with its
    // query within one origin, but only the origin for the picture on the other server.
    site.Serve("/gallery/own.jpg", "own picture", page);
    cdn.Serve("/pics/far.jpg", "far picture", site.Origin());
    site.Serve("/typed.jpg", "typed picture");
    site.Serve("/copied.jpg", "copied picture");

    Acquire(page, true);
    ASSERT_EQ(form->ListBox_imglist->count(), 2);
    // Copied from the clipboard in manual mode, and typed by hand into the processed list.
    form->RadioButton2->setChecked(true);
    // Manual mode has to be on before the text is copied, and the event loop has to turn once
    // before the list shows the new address.
    QGuiApplication::clipboard()->setText(QStringFromBytes(site.Url("/copied.jpg")));
    QCoreApplication::processEvents();
    ASSERT_EQ(form->ListBox_imglist->count(), 3);
    form->Button6->click(); // "全部"
    // Added after Button6 has filled Memo2, so this address is the one entry that never passed
    // through ListBox_imglist.
    SetMemoLines(form->Memo2, [&] {
        Lines lines = MemoLines(form->Memo2);
        lines.push_back(site.Url("/typed.jpg"));
        return lines;
    }());
    StartAll();

    EXPECT_EQ(ReadBytes(folder + "own.jpg"), "own picture");
    EXPECT_EQ(ReadBytes(folder + "far.jpg"), "far picture");
    EXPECT_EQ(ReadBytes(folder + "copied.jpg"), "copied picture");
    EXPECT_EQ(ReadBytes(folder + "typed.jpg"), "typed picture");
    using Seen = std::vector<std::pair<bool, std::string>>;
    // Each pair tells whether the header was there and what it held, so {false, ""} means no
    // Referer at all, not an empty one. A single pair also shows that the picture was asked for
    // once.
    EXPECT_EQ(site.referers("/gallery/own.jpg"), (Seen{{true, page}}));
    EXPECT_EQ(cdn.referers("/pics/far.jpg"), (Seen{{true, site.Origin()}}));
    EXPECT_EQ(site.referers("/copied.jpg"), (Seen{{false, ""}}));
    EXPECT_EQ(site.referers("/typed.jpg"), (Seen{{false, ""}}));
}

TEST_F(DeepAcquire, ExactModePicturesCarryTheRefererToo) {
    const std::string page = site.Url("/p/page.html");
    site.Serve("/p/page.html", "<img src=\"pictures/one.jpg\">");
    // The site demands the page address here, so finding "one" on disk is enough to prove that the
    // Referer was sent.
    site.Serve("/p/pictures/one.jpg", "one", page);
    Acquire(page, false);
    form->Button6->click();
    StartAll();
    EXPECT_EQ(ReadBytes(folder + "one.jpg"), "one");
}

} // namespace
