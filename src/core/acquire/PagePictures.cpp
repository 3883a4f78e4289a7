#include "acquire/PagePictures.h"

#include "acquire/DeepLinks.h"
#include "acquire/Referer.h"
#include "text/PageCharset.h"

#include <QEventLoop>
#include <atomic>
#include <exception>
#include <thread>
#include <utility>

Result<PagePictures> LoadPagePictures(PageFetch& Fetch, const std::string& PageAddress,
                                      Extraction How, const CaseFreeSet& Blacklist) {
    Result<std::string> page = Fetch.Load(PageAddress, false);
    if (!page.Value)
        return Result<PagePictures>::Failure(std::move(page.FailReason));

    PagePictures pictures;
    pictures.PageAddress = PageAddress;
    pictures.Charset = DeclaredCharset(Fetch.ContentType(), *page.Value);
    // The deep reading needs the encoding to send the path as browsers do; the plain scanner
    // keeps the page's bytes as they are.
    pictures.Found = How == Extraction::Deep
                         ? ExtractDeepImageLinks(*page.Value, PageAddress, pictures.Charset)
                         : ExtractImageLinks(std::move(*page.Value), PageAddress);
    // Found holds no two addresses equal without regard to case, so only the blacklist can
    // keep one out.
    pictures.Kept.reserve(pictures.Found.size());
    for (const std::string& address : pictures.Found)
        if (!Blacklist.contains(address))
            pictures.Kept.push_back({address, RefererFor(PageAddress, address)});
    return {std::move(pictures), std::move(page.FailReason)};
}

Result<PagePictures> LoadPagePicturesWhileEventsRun(PageFetch& Fetch,
                                                    const std::string& PageAddress, Extraction How,
                                                    const CaseFreeSet& Blacklist) {
    Result<PagePictures> loaded;
    std::exception_ptr error;
    std::atomic<bool> done{false};
    QEventLoop loop;
    std::thread loader([&] {
        try {
            loaded = LoadPagePictures(Fetch, PageAddress, How, Blacklist);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    if (!done)
        loop.exec();
    // The loop also ends when the application quits: the load is not waited for then.
    if (!done)
        Fetch.Cancel();
    loader.join();
    if (error)
        std::rethrow_exception(error);
    return loaded;
}
