// A GBK page through the window: its Chinese picture name shows as Chinese in every list, goes
// out on the wire as the page's own bytes, lands on disk under its UTF-8 name, and keeps its
// GBK bytes in the blacklist file, where it still keeps the address out of the list.
#include "DownloadWindowKit.h"
#include "FileBytes.h"
#include "FolderListing.h"
#include "RawHttpServer.h"
#include "RunUntil.h"
#include "WidgetText.h"
#include "curation/Blacklist.h"
#include "download/DownloadNames.h"
#include "system/AppFolders.h"
#include "transfer/HTTPGet.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <gtest/gtest.h>
#include <set>

namespace {

using namespace galvora_test;

// "风景照片01.jpg": in GBK as the page has it, percent-encoded as a request carries it, and in
// UTF-8 as a file name.
const std::string GbkName = "\xB7\xE7\xBE\xB0\xD5\xD5\xC6\xAC"
                            "01.jpg";
const std::string WireName = "%B7%E7%BE%B0%D5%D5%C6%AC01.jpg";
// The same name as browsers ask for it: in UTF-8, whatever the page's encoding.
const std::string BrowserWireName = "%E9%A3%8E%E6%99%AF%E7%85%A7%E7%89%8701.jpg";
const QString ShownName = QStringLiteral(u"风景照片01.jpg");
const std::string Utf8Name = ShownName.toStdString();

const std::string Picture = "GBK-named picture bytes";

class GbkPage : public DownloadFolderWindow {
protected:
    void SetUp() override {
        DownloadFolderWindow::SetUp();
        if (HasFatalFailure())
            return;
        SetText(form->Url, server.Url("/gbk.html"));
        gbkAddress = server.Url("/" + GbkName);
        plainAddress = server.Url("/plain.jpg");
        shownAddress = QString::fromStdString(server.Url("/")) + ShownName;
    }
    QStringList Shown(const QListWidget* List) const {
        QStringList texts;
        for (int i = 0; i < List->count(); ++i)
            texts.append(List->item(i)->text());
        return texts;
    }
    QStringList Shown(const QPlainTextEdit* Memo) const {
        QStringList texts;
        for (QTextBlock b = Memo->document()->begin(); b.isValid(); b = b.next())
            if (!b.text().isEmpty())
                texts.append(b.text());
        return texts;
    }
    static std::set<std::string> Listing(const std::string& Folder) {
        const std::vector<std::string> names = FolderListing(QString::fromStdString(Folder));
        return {names.begin(), names.end()};
    }
    std::set<std::string> Targets() const {
        std::set<std::string> targets;
        for (const RawRequest& r : server.Requests())
            targets.insert(r.Target);
        return targets;
    }

    RawHttpServer server{[](const RawRequest& r, RawConnection& c) {
        // The page says it is GBK only in its header.
        const std::string page =
            "<html><body><img src=\"" + GbkName + "\"><IMG SRC=\"plain.jpg\"></body></html>";
        const std::string path = r.Target.substr(0, r.Target.find('?'));
        if (path == "/gbk.html") {
            c.Send(HttpHead("HTTP/1.1 200 OK", {"Content-Type: text/html; charset=gbk",
                                                "Content-Length: " + std::to_string(page.size())}) +
                   page);
        } else if (path == "/" + WireName || path == "/" + BrowserWireName ||
                   path == "/plain.jpg") {
            // Last-Modified makes the worker keep a journal beside the file.
            c.Send(HttpHead("HTTP/1.1 200 OK", {"Content-Type: image/jpeg",
                                                "Content-Length: " + std::to_string(Picture.size()),
                                                "Last-Modified: Wed, 21 Oct 2015 07:28:00 GMT"}) +
                   Picture);
        } else {
            c.Send(HttpHead("HTTP/1.1 404 Not Found", {"Content-Length: 0"}));
        }
    }};
    std::string gbkAddress, plainAddress;
    QString shownAddress;
};

TEST_F(GbkPage, ListsShowChineseAndTheFileGetsItsUtf8Name) {
    form->ButtonGetPicUrlList->click();
    const QStringList shown = {shownAddress, QString::fromStdString(plainAddress)};
    EXPECT_EQ(Shown(form->Memo1), shown);
    EXPECT_EQ(Shown(form->ListBox_imglist), shown);
    EXPECT_EQ(ItemsOf(form->ListBox_imglist), (std::vector<std::string>{gbkAddress, plainAddress}));

    form->Button6->click(); // "全部"
    EXPECT_EQ(Shown(form->Memo2), shown);
    EXPECT_EQ(MemoLines(form->Memo2), (std::vector<std::string>{gbkAddress, plainAddress}));

    form->Button5->click(); // import
    EXPECT_EQ(Shown(form->ListBox_Download), shown);
    EXPECT_EQ(ItemsOf(form->ListBox_Download),
              (std::vector<std::string>{gbkAddress, plainAddress}));
    // A click opens the address as the page has it.
    form->ListBox_Download->setCurrentRow(0);
    form->ListBox_DownloadClick(form->ListBox_Download);
    EXPECT_EQ(shell().addresses, std::vector<std::string>{gbkAddress});

    form->Button14->click(); // start
    ASSERT_TRUE(RunUntil([this] { return AllTransfersEnded(); }));
    const std::string stamp = TodayStamp();
    EXPECT_EQ(Targets(), (std::set<std::string>{"/gbk.html", "/" + WireName + "?" + stamp,
                                                "/plain.jpg?" + stamp}));
    EXPECT_EQ(ReadBytes(folder + Utf8Name), Picture);
    // Small pictures that arrive whole need no journal.
    EXPECT_EQ(Listing(folder), (std::set<std::string>{Utf8Name, "plain.jpg"}));

    // The check finds the file under that name.
    form->Timer_CheckDownFileTimer(form->Timer_CheckDownFile);
    EXPECT_EQ(form->ListBox_Download->count(), 0);
    EXPECT_EQ(Listing(folder), (std::set<std::string>{Utf8Name, "plain.jpg"}));
    EXPECT_EQ(shell().messages, std::vector<QString>{QStringLiteral("下载任务完成")});
}

// Deep acquisition reads the page as a browser does, so it asks for the path in UTF-8, where
// the plain scanner sends the bytes the page wrote.
TEST_F(GbkPage, DeepAcquisitionAsksForThePathAsBrowsersDo) {
    form->CheckBox_ShenDuHuoQu->setChecked(true);
    form->ButtonGetPicUrlList->click();
    const std::string browserAddress = server.Url("/" + BrowserWireName);
    EXPECT_EQ(ItemsOf(form->ListBox_imglist),
              (std::vector<std::string>{browserAddress, plainAddress}));

    form->Button6->click();  // "全部"
    form->Button5->click();  // import
    form->Button14->click(); // start
    ASSERT_TRUE(RunUntil([this] { return AllTransfersEnded(); }));
    const std::string stamp = TodayStamp();
    EXPECT_EQ(Targets(), (std::set<std::string>{"/gbk.html", "/" + BrowserWireName + "?" + stamp,
                                                "/plain.jpg?" + stamp}));
}

TEST_F(GbkPage, TheBlacklistFileKeepsTheGbkBytesAndStillMatches) {
    form->ButtonGetPicUrlList->click();
    form->ListBox_imglist->setCurrentRow(0);
    form->N2Click(form->N2); // single add
    EXPECT_EQ(ReadBytes(base + std::string(BlacklistFileName)), gbkAddress + "\r\n");
    EXPECT_EQ(Shown(form->ListBox_imgheimingdan), QStringList{shownAddress});

    // The next acquisition leaves it out; so does one after a new start, which reads the
    // file back (and shows the entry by the fallback, the file naming no encoding).
    form->ButtonGetPicUrlList->click();
    EXPECT_EQ(ItemsOf(form->ListBox_imglist), std::vector<std::string>{plainAddress});
    form = std::make_unique<TForm1>();
    EXPECT_EQ(Shown(form->ListBox_imgheimingdan), QStringList{shownAddress});
    SetText(form->Url, server.Url("/gbk.html"));
    form->ButtonGetPicUrlList->click();
    EXPECT_EQ(ItemsOf(form->ListBox_imglist), std::vector<std::string>{plainAddress});

    // A command that rewrites the file (delete, with nothing selected) writes the same bytes.
    form->N3Click(form->N3);
    EXPECT_EQ(ReadBytes(base + std::string(BlacklistFileName)), gbkAddress + "\r\n");
}

} // namespace
