// Batch acquisition: page address -> raw link memo -> pre-processed list; for an address
// pattern or with the album options, the pages of an album walked in turn.
#include "ReasonText.h"
#include "Shell.h"
#include "Unit1.h"
#include "WidgetText.h"
#include "acquire/PagePictures.h"
#include "acquire/PageWalk.h"
#include "acquire/Referer.h"
#include "http/FailReason.h"
#include "system/FailureLog.h"
#include "text/AddressPattern.h"
#include "text/ByteString.h"
#include "text/CaseFreeSet.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStatusBar>
#include <QWindow>
#include <functional>
#include <memory>
#include <vector>

namespace {

// While a page loads, the user's input to the window waits as it would in a window that is
// busy: keys, clicks and wheel turns are held back and handed on, in order, once the load is
// over. Escape is not held back: it ends the load. Other windows (a message box that a timer
// opened meanwhile) take their input as usual.
class InputHold : public QObject {
public:
    InputHold(std::function<void()> Cancel, QWidget& Window)
        : FCancel(std::move(Cancel)), FWindow(Window) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~InputHold() override {
        QCoreApplication::instance()->removeEventFilter(this);
        for (auto& [receiver, event] : FHeld)
            if (receiver)
                QCoreApplication::postEvent(receiver, event.release());
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (!InWindow(Watched))
            return false;
        switch (Event->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Escape) {
                FCancel();
                return true;
            }
            [[fallthrough]];
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
            // Held where it first arrived (for a click from the window system: the window, which
            // finds the control under the pointer again when the event is handed on).
            FHeld.emplace_back(Watched, std::unique_ptr<QEvent>(Event->clone()));
            return true;
        default:
            return false;
        }
    }

private:
    bool InWindow(QObject* Receiver) const {
        if (const auto* widget = qobject_cast<const QWidget*>(Receiver))
            return widget->window() == &FWindow;
        if (const auto* window = qobject_cast<const QWindow*>(Receiver))
            return window == FWindow.windowHandle();
        return false;
    }

    std::function<void()> FCancel;
    QWidget& FWindow;
    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> FHeld;
};

// Whether the typed address is meant as a pattern: it holds one, or escapes a pattern's
// character ("\[" for a bracket of its own) and so stands for the address without the escape.
bool WrittenAsPattern(const std::string& Address) {
    if (HasAddressPattern(Address))
        return true;
    if (Address.find('\\') == std::string::npos)
        return false;
    const Result<std::vector<std::string>> expanded = ExpandAddressPattern(Address);
    return !expanded.Value || *expanded.Value != std::vector<std::string>{Address};
}

} // namespace

Result<PagePictures> TForm1::LoadPageKeepingWindowAlive(const std::string& Address, Extraction How,
                                                        const CaseFreeSet& Blacklist) {
    PageFetch fetch(FPageLoadLimits);
    if (const BrowserPage* sent = BrowserPageFor(Address)) {
        if (!sent->Agent.empty())
            fetch.Agent = sent->Agent;
        fetch.Referer = sent->Referer;
        fetch.Cookies = sent->Cookies;
    }
    FCancelPageLoad = [&fetch] { fetch.Cancel(); };
    const auto forget = qScopeGuard([this] { FCancelPageLoad = nullptr; });
    const InputHold hold(FCancelPageLoad, *this);
    return LoadPagePicturesWhileEventsRun(fetch, Address, How, Blacklist);
}

Result<PagePictures> TForm1::RenderPageKeepingWindowAlive(const std::string& Address,
                                                          const CaseFreeSet& Blacklist) {
    PageRender render(FBrowser, FNoBrowserReason, FRenderCap);
    FCancelPageLoad = [&render] { render.Cancel(); };
    const auto forget = qScopeGuard([this] { FCancelPageLoad = nullptr; });
    const InputHold hold(FCancelPageLoad, *this);
    return RenderPagePicturesWhileEventsRun(render, Address, Blacklist);
}

void TForm1::ButtonGetPicUrlListClick(QObject*) {
    if (!RadioButton1->isChecked()) {
        Shell().ShowMessage(tr("请选中批量模式."));
        return;
    }
    const std::string address = TextOf(Url);
    // Byte for byte: "HTTP://" alone is let through and simply loads nothing.
    if (address.empty() || address == "http://") {
        Shell().ShowMessage(tr("请填写网络链接."));
        return;
    }
    if (WrittenAsPattern(address) || CheckBox_ZiDongFanYe->isChecked() ||
        CheckBox_JinRuLianJieYe->isChecked()) {
        AcquireAlbum(address);
        return;
    }
    SetStatusText(tr("||||>>>>> 读取中,请稍候...(可能会存在短暂假死)"));
    // Once, so that the text is painted and input already waiting runs before the load.
    QCoreApplication::processEvents();

    // The blacklist as it is now: the load holds back every command that could change it.
    const CaseFreeSet blacklist(ItemsOf(ListBox_imgheimingdan));
    // Rendering implies the deep rules, whatever the deep box says.
    const Result<PagePictures> page =
        CheckBox_LiuLanQiXuanRan->isChecked()
            ? RenderPageKeepingWindowAlive(address, blacklist)
            : LoadPageKeepingWindowAlive(
                  address, CheckBox_ShenDuHuoQu->isChecked() ? Extraction::Deep : Extraction::Exact,
                  blacklist);
    // A page that failed reads as what arrived of it, often nothing; the status text says that
    // it failed and why (also in the status bar's tooltip and on standard error), so that an
    // empty list is not taken for a page without pictures.
    const PagePictures pictures = page.Value ? *page.Value : PagePictures{};
    StatusBar1->setToolTip(ReasonText(page.FailReason));
    if (!page.Ok())
        ReportFailure(address, page.FailReason);
    // The page's declared encoding goes along with its addresses: the lists show those that
    // are not UTF-8 decoded by it, and their files are named by it.
    SetMemoLines(Memo1, pictures.Found, pictures.Charset);
    // The page the pictures were found on, as their requests name it: for a rendered page its
    // final address.
    const std::string& foundOn = page.Value ? pictures.PageAddress : address;
    const BrowserPage* sent = BrowserPageFor(address);
    for (const std::string& link : pictures.Found) {
        FPictureReferer.insert_or_assign(link, RefererFor(foundOn, link));
        RememberAgent(link, sent && !sent->Agent.empty() ? sent->Agent : pictures.Agent);
        RememberCookies(link, sent ? sent->Cookies : nullptr);
    }

    // The list is built from the addresses themselves, not read back from the memo: the memo's
    // text would turn a no-break space of a UTF-8 page into a blank and break lines at Unicode
    // line separators.
    std::vector<std::string> kept;
    kept.reserve(pictures.Kept.size());
    for (const PagePicture& picture : pictures.Kept)
        kept.push_back(picture.Address);
    SetItems(ListBox_imglist, kept, pictures.Charset);
    const QString count = QString::number(static_cast<qulonglong>(pictures.Found.size()));
    if (page.Ok())
        SetStatusText(tr("读取完成. 连接总数: %1").arg(count));
    else if (page.FailReason == http::ReasonCancelled)
        SetStatusText(ReasonText(page.FailReason)); // the user's own doing: no failure
    else
        // In one pass: a reason may hold an address with "%2" in it.
        SetStatusText(tr("读取失败: %1. 连接总数: %2").arg(ReasonText(page.FailReason), count));
}

void TForm1::AcquireAlbum(const std::string& Address) {
    // An address without a pattern gives itself. A bad pattern is refused before anything is
    // asked for, with the column the core names.
    const Result<std::vector<std::string>> starts = ExpandAddressPattern(Address);
    if (!starts.Value) {
        Shell().ShowMessage(tr("地址模式有误: %1").arg(ReasonText(starts.FailReason)));
        return;
    }
    SetStatusText(tr("||||>>>>> 读取中,请稍候...(可能会存在短暂假死)"));
    // Once, as for a single page: the text is painted before the first load.
    QCoreApplication::processEvents();
    const WalkResult album =
        WalkKeepingWindowAlive(*starts.Value, CaseFreeSet(ItemsOf(ListBox_imgheimingdan)));
    ShowAlbum(album, BrowserPageFor(Address));
}

WalkResult TForm1::WalkKeepingWindowAlive(const std::vector<std::string>& Starts,
                                          const CaseFreeSet& Blacklist) {
    WalkOptions options;
    // The box counts pages, the start page among them.
    if (CheckBox_ZiDongFanYe->isChecked())
        options.NextPages = static_cast<std::size_t>(SpinEdit_ZuiDuoYeShu->value()) - 1;
    options.FollowPages = CheckBox_JinRuLianJieYe->isChecked();
    // The loads of a single page: rendering implies the deep rules. One browser per page that
    // renders, so two at a time.
    const bool rendered = CheckBox_LiuLanQiXuanRan->isChecked();
    if (rendered)
        options.Parallel = 2;
    // An album that begins at a page a browser sent is read as that browser reads it.
    const BrowserPage* sent = Starts.size() == 1 ? BrowserPageFor(Starts.front()) : nullptr;
    FetchedPagesSettings fetched{.How = CheckBox_ShenDuHuoQu->isChecked() ? Extraction::Deep
                                                                          : Extraction::Exact,
                                 .Blacklist = Blacklist,
                                 .Limits = FPageLoadLimits};
    if (sent) {
        options.StartReferer = sent->Referer;
        if (!sent->Agent.empty())
            fetched.Agent = sent->Agent;
        fetched.Cookies = sent->Cookies;
    }
    PageWalk walk(rendered ? RenderedPages({.Browser = FBrowser,
                                            .NoBrowserReason = FNoBrowserReason,
                                            .Cap = FRenderCap,
                                            .Blacklist = Blacklist})
                           : FetchedPages(std::move(fetched)),
                  options);
    walk.OnProgress = [this](const WalkProgress& Progress) {
        SetStatusText(tr("读取第 %1/%2 页")
                          .arg(static_cast<qulonglong>(Progress.Index))
                          .arg(static_cast<qulonglong>(Progress.Total)));
    };
    // Closing the window ends every load at once; Escape ends the walk after the pages that
    // load now, and a second Escape ends those too (a page that hangs).
    FCancelPageLoad = [&walk] { walk.Cancel(); };
    const auto forget = qScopeGuard([this] { FCancelPageLoad = nullptr; });
    bool stopping = false;
    const InputHold hold(
        [&] {
            if (stopping) {
                walk.Cancel();
                return;
            }
            stopping = true;
            walk.Stop();
            SetStatusText(tr("读完当前页后停止... (再按 Esc 立即停止)"));
        },
        *this);
    return walk.Run(Starts);
}

void TForm1::RememberAgent(const std::string& Picture, const std::string& Agent) {
    if (Agent.empty())
        FPictureAgent.erase(Picture);
    else
        FPictureAgent.insert_or_assign(Picture, Agent);
}

void TForm1::ShowAlbum(const WalkResult& Album, const BrowserPage* Sent) {
    // The memo has every page's addresses, in page order, the blacklisted ones and those that
    // several pages show too; the list each picture once, as the walk gives them.
    std::vector<ListEntry> found;
    QStringList failures;
    for (const WalkPageRecord& page : Album.Pages) {
        const std::string& foundOn =
            page.Pictures.PageAddress.empty() ? page.Address : page.Pictures.PageAddress;
        for (const std::string& link : page.Pictures.Found) {
            found.push_back({link, page.Pictures.Charset});
            FPictureReferer.insert_or_assign(link, RefererFor(foundOn, link));
        }
        // A page cut short by the user's own cancel is no failure.
        if (page.FailReason.empty() || page.FailReason == http::ReasonCancelled)
            continue;
        ReportFailure(page.Address, page.FailReason);
        failures << QStringFromBytes(page.Address) + QStringLiteral(": ") +
                        ReasonText(page.FailReason);
    }
    SetMemoEntries(Memo1, ShowEntries(found));
    std::vector<ListEntry> kept;
    kept.reserve(Album.Pictures.size());
    for (const WalkPicture& picture : Album.Pictures) {
        kept.push_back({picture.Address, picture.Charset});
        FPictureReferer.insert_or_assign(picture.Address, picture.Referer);
        RememberAgent(picture.Address, Sent && !Sent->Agent.empty() ? Sent->Agent : picture.Agent);
        RememberCookies(picture.Address, Sent ? Sent->Cookies : nullptr);
    }
    SetEntries(ListBox_imglist, kept);
    // The pages that failed, each with its reason, where the reason of a single page is.
    StatusBar1->setToolTip(failures.join(QLatin1Char('\n')));
    QString said = tr("读取了 %1 页, 失败 %2 页. 连接总数: %3")
                       .arg(static_cast<qulonglong>(Album.PagesRead))
                       .arg(static_cast<qulonglong>(Album.PagesFailed))
                       .arg(static_cast<qulonglong>(found.size()));
    if (Album.Cancelled)
        said = ReasonText(http::ReasonCancelled) + QStringLiteral(". ") + said;
    SetStatusText(said);
}

void TForm1::UrlDblClick(QObject*) {
    Url->selectAll();
}

void TForm1::Button16Click(QObject*) {
    Url->clear();
    Url->paste();
}

void TForm1::Button_DuoYeClick(QObject*) {
    Panel_DuoYe->setVisible(Button_DuoYe->isChecked());
}

void TForm1::AlbumOptionClick(QObject*) {
    // With the panel closed, the button is what shows that a press reads more than one page.
    QFont font = Button_DuoYe->font();
    font.setBold(CheckBox_ZiDongFanYe->isChecked() || CheckBox_JinRuLianJieYe->isChecked());
    Button_DuoYe->setFont(font);
}
