// Batch acquisition: page address -> raw link memo -> pre-processed list.
#include "ReasonText.h"
#include "Shell.h"
#include "Unit1.h"
#include "WidgetText.h"
#include "acquire/PagePictures.h"
#include "acquire/Referer.h"
#include "http/FailReason.h"
#include "system/FailureLog.h"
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

} // namespace

Result<PagePictures> TForm1::LoadPageKeepingWindowAlive(const std::string& Address, Extraction How,
                                                        const CaseFreeSet& Blacklist) {
    PageFetch fetch(FPageLoadLimits);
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
        Shell().ShowMessage(QStringLiteral("请选中批量模式."));
        return;
    }
    const std::string address = TextOf(Url);
    // Byte for byte: "HTTP://" alone is let through and simply loads nothing.
    if (address.empty() || address == "http://") {
        Shell().ShowMessage(QStringLiteral("请填写网络链接."));
        return;
    }
    SetStatusText(QStringLiteral("||||>>>>> 读取中,请稍候...(可能会存在短暂假死)"));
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
    for (const std::string& link : pictures.Found)
        FPictureReferer.insert_or_assign(link, RefererFor(foundOn, link));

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
        SetStatusText(QStringLiteral("读取完成. 连接总数: ") + count);
    else if (page.FailReason == http::ReasonCancelled)
        SetStatusText(ReasonText(page.FailReason)); // the user's own doing: no failure
    else
        SetStatusText(QStringLiteral("读取失败: ") + ReasonText(page.FailReason) +
                      QStringLiteral(". 连接总数: ") + count);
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
