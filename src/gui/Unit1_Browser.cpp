// What a browser sends through the native host: the window listens on the private socket from
// its construction, rises for each message, lists the pictures it brings and acquires a linked
// page as if the user had typed it. The browser's Referer, User-Agent and cookies stay with
// those entries for their downloads and the preview, in memory only.
#include "HandoffSocket.h"
#include "SingleInstance.h"
#include "Unit1.h"
#include "WidgetText.h"
#include "handoff/SentPage.h"
#include "system/FailureLog.h"
#include "text/ByteString.h"
#include "text/CaseFreeSet.h"

#include <QLineEdit>
#include <QListWidget>
#include <QTimer>

void TForm1::ListenToBrowsers() {
    FHandoff = new HandoffServer(InstanceLockFolder(), this);
    if (!FHandoff->Listening()) {
        // The window works on without it; only the browser's hand-off is not taken here.
        ReportFailure("browser hand-off", FHandoff->FailReason());
        return;
    }
    FHandoff->OnMessage = [this](const std::string& Json) {
        std::string answer = handoff::RefusalReply("the window could not take the message");
        Guarded([&] { answer = TakeBrowserMessage(Json); });
        return answer;
    };
}

std::string TForm1::TakeBrowserMessage(const std::string& Json) {
    // Read again here: the socket is this user's, but the window takes nothing unchecked.
    Result<handoff::SentPage> sent = handoff::ReadSentPage(Json);
    if (!sent.Ok())
        return handoff::RefusalReply(sent.FailReason);
    // The user asked for it in the browser: the window comes to the front.
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
    if (sent.Value->Kind == handoff::SentKind::Link) {
        FBrowserPage = {sent.Value->Page, sent.Value->Referer, sent.Value->UserAgent,
                        sent.Value->Cookies};
        // After the answer: the acquisition may take long, and the browser waits for it.
        QTimer::singleShot(0, this, [this, page = sent.Value->Page] {
            Guarded([&] {
                Url->setText(QStringFromBytes(page));
                ButtonGetPicUrlListClick(this);
            });
        });
        return handoff::SuccessReply(1);
    }
    const std::size_t count = TakeBrowserPictures(*sent.Value);
    SetStatusText(tr("从浏览器收到 %1 个图片地址").arg(static_cast<qulonglong>(count)));
    return handoff::SuccessReply(count);
}

std::size_t TForm1::TakeBrowserPictures(const handoff::SentPage& Sent) {
    // Each address once, without regard to case, as everywhere in the list; one already listed
    // keeps its place and takes the browser's request form.
    CaseFreeSet listed(ItemsOf(ListBox_imglist));
    for (const std::string& picture : Sent.Pictures) {
        if (listed.insert(picture))
            AddItem(ListBox_imglist, picture);
        if (Sent.Referer.empty())
            FPictureReferer.erase(picture);
        else
            FPictureReferer.insert_or_assign(picture, Sent.Referer);
        RememberAgent(picture, Sent.UserAgent);
        RememberCookies(picture, Sent.Cookies);
    }
    return Sent.Pictures.size();
}

void TForm1::RememberCookies(const std::string& Picture,
                             const std::shared_ptr<const http::BrowserCookies>& Cookies) {
    if (!Cookies || Cookies->empty())
        FPictureCookies.erase(Picture);
    else
        FPictureCookies.insert_or_assign(Picture, Cookies);
}

const TForm1::BrowserPage* TForm1::BrowserPageFor(const std::string& Address) const {
    return !FBrowserPage.Page.empty() && Address == FBrowserPage.Page ? &FBrowserPage : nullptr;
}
