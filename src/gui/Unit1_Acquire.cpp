// Batch acquisition: page address -> raw link memo -> pre-processed list.
#include "Shell.h"
#include "Unit1.h"
#include "WidgetText.h"
#include "acquire/DeepLinks.h"
#include "acquire/GetLinks.h"
#include "system/FailureLog.h"
#include "text/ByteString.h"
#include "text/CaseFreeSet.h"
#include "text/PageCharset.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QStatusBar>
#include <QWindow>
#include <atomic>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

namespace {

// While a page loads, the user's input to the window waits as it would in a window that is
// busy: keys, clicks and wheel turns are held back and handed on, in order, once the load is
// over. Escape is not held back: it ends the load. Other windows (a message box that a timer
// opened meanwhile) take their input as usual.
class InputHold : public QObject {
public:
    InputHold(PageFetch& Fetch, QWidget& Window) : FFetch(Fetch), FWindow(Window) {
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
                FFetch.Cancel();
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

    PageFetch& FFetch;
    QWidget& FWindow;
    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> FHeld;
};

} // namespace

Result<std::string> TForm1::LoadPageKeepingWindowAlive(const std::string& Address,
                                                       std::string& ContentType) {
    PageFetch fetch(FPageLoadLimits);
    Result<std::string> loaded;
    std::exception_ptr error;
    std::atomic<bool> done{false};
    QEventLoop loop;
    std::thread loader([&] {
        try {
            loaded = fetch.Load(Address, false);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    {
        const InputHold hold(fetch, *this);
        FPageFetch = &fetch;
        if (!done)
            loop.exec();
        // The loop also ends when the application quits: the load is not waited for then.
        if (!done)
            fetch.Cancel();
        loader.join();
        FPageFetch = nullptr;
    }
    ContentType = fetch.ContentType();
    if (error)
        std::rethrow_exception(error);
    return loaded;
}

void TForm1::ButtonGetPicUrlListClick(QObject*) {
    if (!RadioButton1->isChecked()) {
        shell().ShowMessage(QStringLiteral("请选中批量模式."));
        return;
    }
    const std::string address = TextOf(Url);
    // Byte for byte: "HTTP://" alone is let through and simply loads nothing.
    if (address.empty() || address == "http://") {
        shell().ShowMessage(QStringLiteral("请填写网络链接."));
        return;
    }
    SetStatusText(QStringLiteral("||||>>>>> 读取中,请稍候...(可能会存在短暂假死)"));
    // Once, so that the text is painted and input already waiting runs before the load.
    QCoreApplication::processEvents();

    std::string contentType;
    Result<std::string> page = LoadPageKeepingWindowAlive(address, contentType);
    // A page that failed reads as what arrived of it, often nothing; the status text says that
    // it failed and why (also in the status bar's tooltip and on standard error), so that an
    // empty list is not taken for a page without pictures.
    // The page's declared encoding goes along with its addresses: the lists show those that
    // are not UTF-8 decoded by it, and their files are named by it.
    const std::string charset = DeclaredCharset(
        contentType, page.Value ? std::string_view(*page.Value) : std::string_view());
    std::vector<std::string> links;
    if (page.Value)
        links = CheckBox_ShenDuHuoQu->isChecked()
                    ? ExtractDeepImageLinks(*page.Value, address, charset)
                    : ExtractImageLinks(std::move(*page.Value), address);
    StatusBar1->setToolTip(QStringFromBytes(page.FailReason));
    if (!page.Ok())
        ReportFailure(address, page.FailReason);
    SetMemoLines(Memo1, links, charset);
    for (const std::string& link : links)
        FFoundOnPage.insert_or_assign(link, address);

    // The list is built from the addresses themselves, not read back from the memo: the memo's
    // text would turn a no-break space of a UTF-8 page into a blank and break lines at Unicode
    // line separators. The addresses hold no two entries equal without regard to case, so
    // once the list is emptied only the blacklist can keep one out.
    const CaseFreeSet blacklist(ItemsOf(ListBox_imgheimingdan));
    std::vector<std::string> kept;
    kept.reserve(links.size());
    for (const std::string& link : links)
        if (!blacklist.contains(link))
            kept.push_back(link);
    SetItems(ListBox_imglist, kept, charset);
    const QString count = QString::number(static_cast<qulonglong>(links.size()));
    if (page.Ok())
        SetStatusText(QStringLiteral("读取完成. 连接总数: ") + count);
    else
        SetStatusText(QStringLiteral("读取失败: ") + QStringFromBytes(page.FailReason) +
                      QStringLiteral(". 连接总数: ") + count);
}

void TForm1::UrlDblClick(QObject*) {
    Url->selectAll();
}

void TForm1::Button16Click(QObject*) {
    Url->clear();
    Url->paste();
}
