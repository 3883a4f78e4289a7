// The window and galvora-get on the same pages: a GBK page that says so in its header and a
// Big5 page that says so in a <meta charset>, read exactly and deeply. Both must find the same
// addresses, leave the same blacklisted one out, ask the server for the same things with the
// same Referer and put the same file names on disk, or a folder one of them filled would not
// be continued by the other.
#include "DownloadWindowKit.h"
#include "FileBytes.h"
#include "FolderListing.h"
#include "ProgramRun.h"
#include "RawHttpServer.h"
#include "RunUntil.h"
#include "curation/Blacklist.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace galvora_test;

const std::string Picture = "picture bytes";

// "中文" in each page's own encoding.
const std::string GbkChinese = "\xD6\xD0\xCE\xC4";
const std::string Big5Chinese = "\xA4\xA4\xA4\xE5";

// A picture named in Chinese, one in ASCII, one that the blacklist holds and one whose query
// is in Chinese.
std::string PageBody(const std::string& Chinese) {
    return "<html><body><img src=\"" + Chinese + "01.jpg\"><IMG SRC=\"plain.jpg\">" +
           "<img src=\"/ads/banner.gif\"><img src=\"show.php?n=" + Chinese + "\"></body></html>";
}

struct Page {
    const char* path;
    std::string contentType;
    std::string body;
};
const Page Pages[] = {
    {"/gbk.html", "text/html; charset=gbk", PageBody(GbkChinese)},
    {"/big5.html", "text/html", "<meta charset=\"big5\">" + PageBody(Big5Chinese)},
};

struct Request {
    std::string target;
    std::string referer;
    auto operator<=>(const Request&) const = default;
};

class BothFrontEnds : public DownloadWindow {
protected:
    // The requests the server saw from the Since-th on, in a fixed order: transfers run at once.
    std::multiset<Request> RequestsSince(std::size_t Since) const {
        const std::vector<RawRequest> all = server.Requests();
        std::multiset<Request> seen;
        for (std::size_t i = Since; i < all.size(); ++i)
            seen.insert({all[i].Target, all[i].Header("Referer")});
        return seen;
    }
    static std::set<std::string> Listing(const std::string& Folder) {
        const std::vector<std::string> names = FolderListing(QString::fromStdString(Folder));
        return {names.begin(), names.end()};
    }

    static ProgramRun RunGet(const std::vector<std::string>& Args) {
        return RunProgram(QStringLiteral(GALVORA_GET), Args);
    }

    RawHttpServer server{[](const RawRequest& r, RawConnection& c) {
        const std::string path = r.Target.substr(0, r.Target.find('?'));
        for (const Page& page : Pages)
            if (path == page.path) {
                c.Send(HttpHead("HTTP/1.1 200 OK",
                                {"Content-Type: " + page.contentType,
                                 "Content-Length: " + std::to_string(page.body.size())}) +
                       page.body);
                return;
            }
        c.Send(HttpHead("HTTP/1.1 200 OK", {"Content-Type: image/jpeg",
                                            "Content-Length: " + std::to_string(Picture.size()),
                                            "Last-Modified: Wed, 21 Oct 2015 07:28:00 GMT"}) +
               Picture);
    }};
};

TEST_F(BothFrontEnds, GiveTheSameAddressesRequestsAndFileNames) {
    // One blacklist for both: the window's own file, which galvora-get is pointed at. The entry
    // differs from the page's address in letter case only.
    const std::string blacklist = base + std::string(BlacklistFileName);
    WriteBytes(blacklist, server.Url("/ADS/BANNER.GIF") + "\r\n");

    struct Case {
        const char* page;
        bool deep;
        std::string chineseFile; // the name the Chinese picture lands under
    };
    const Case cases[] = {
        // Exactly, the address keeps the page's bytes; its file is named by the page's encoding.
        {"/gbk.html", false, "中文01.jpg"},
        {"/big5.html", false, "中文01.jpg"},
        // Deeply, the path goes out in UTF-8, percent-encoded, as browsers send it.
        {"/gbk.html", true, "%E4%B8%AD%E6%96%8701.jpg"},
        {"/big5.html", true, "%E4%B8%AD%E6%96%8701.jpg"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string what = std::string(c.page) + (c.deep ? " deep" : " exact");
        const std::string name = std::to_string(++n);
        const std::string page = server.Url(c.page);

        // The window: acquire, take the whole list, import it, start, and let the check take
        // the journals away.
        form = std::make_unique<TForm1>();
        const std::string windowFolder = SaveBelowBase("window" + name);
        SetText(form->Url, page);
        form->CheckBox_ShenDuHuoQu->setChecked(c.deep);
        const std::size_t windowFrom = server.RequestCount();
        form->ButtonGetPicUrlList->click();
        EXPECT_EQ(form->StatusText(), QStringLiteral("读取完成. 连接总数: 4")) << what;
        const std::vector<std::string> windowList = ItemsOf(form->ListBox_imglist);
        form->Button6->click();  // "全部"
        form->Button5->click();  // import
        form->Button14->click(); // start
        ASSERT_TRUE(RunUntil([this] { return AllTransfersEnded(); })) << what;
        form->Timer_CheckDownFileTimer(form->Timer_CheckDownFile);
        EXPECT_EQ(form->ListBox_Download->count(), 0) << what;
        const std::multiset<Request> windowAsked = RequestsSince(windowFrom);
        EXPECT_EQ(windowAsked.size(), 4u) << what << ": the page and three pictures";

        // galvora-get: the list, then the download.
        std::vector<std::string> options = {"--blacklist", blacklist};
        if (c.deep)
            options.push_back("--deep");
        std::vector<std::string> listArgs = options;
        listArgs.insert(listArgs.end(), {"--list", page});
        const ProgramRun listed = RunGet(listArgs);
        EXPECT_EQ(listed.Status, 0) << what << ": " << listed.Err;
        std::string windowLines;
        for (const std::string& address : windowList)
            windowLines += address + "\n";
        EXPECT_EQ(listed.Out, windowLines) << what;

        const std::string getFolder = base + "get" + name;
        std::vector<std::string> getArgs = options;
        getArgs.insert(getArgs.end(), {"-o", getFolder, page});
        const std::size_t getFrom = server.RequestCount();
        const ProgramRun got = RunGet(getArgs);
        EXPECT_EQ(got.Status, 0) << what << ": " << got.Err;
        // The count the window shows: the blacklisted address counts too.
        EXPECT_NE(got.Err.find(page + ": 4 picture address(es)\n"), std::string::npos)
            << what << ": " << got.Err;
        EXPECT_EQ(RequestsSince(getFrom), windowAsked) << what;

        const std::set<std::string> onDisk = Listing(windowFolder);
        EXPECT_EQ(Listing(getFolder), onDisk) << what;
        EXPECT_EQ(onDisk.size(), 3u) << what;
        EXPECT_TRUE(onDisk.contains(c.chineseFile)) << what;
        EXPECT_TRUE(onDisk.contains("plain.jpg")) << what;
        EXPECT_EQ(ReadBytes(getFolder + "/" + c.chineseFile), Picture) << what;
    }
}

} // namespace
