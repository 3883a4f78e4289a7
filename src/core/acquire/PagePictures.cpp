#include "acquire/PagePictures.h"

#include "acquire/DeepLinks.h"
#include "acquire/Referer.h"
#include "text/PageCharset.h"

#include <QEventLoop>
#include <atomic>
#include <exception>
#include <functional>
#include <thread>
#include <utility>

namespace {

// Found holds no two addresses equal without regard to case, so only the blacklist can keep
// one out.
void KeepPictures(PagePictures& Pictures, const CaseFreeSet& Blacklist) {
    Pictures.Kept.reserve(Pictures.Found.size());
    for (const std::string& address : Pictures.Found)
        if (!Blacklist.contains(address))
            Pictures.Kept.push_back({address, RefererFor(Pictures.PageAddress, address)});
}

// Runs Load on a thread of its own while this thread runs its events; when the event loop is
// told to end first (the application quits), Cancel ends the load, which is waited for.
Result<PagePictures> WhileEventsRun(const std::function<Result<PagePictures>()>& Load,
                                    const std::function<void()>& Cancel) {
    Result<PagePictures> loaded;
    std::exception_ptr error;
    std::atomic<bool> done{false};
    QEventLoop loop;
    std::thread loader([&] {
        try {
            loaded = Load();
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        // By name: the queued call is then made and freed inside Qt, whose own locking orders
        // it (a functor's slot object is freed by this thread in code of ours).
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    if (!done)
        loop.exec();
    if (!done)
        Cancel();
    loader.join();
    if (error)
        std::rethrow_exception(error);
    return loaded;
}

// Loads the page and makes its picture list; its links too when Links is given.
Result<PagePictures> LoadPage(PageFetch& Fetch, const std::string& PageAddress, Extraction How,
                              const CaseFreeSet& Blacklist, std::vector<PageLink>* Links) {
    Result<std::string> page = Fetch.Load(PageAddress, false);
    if (!page.Value)
        return Result<PagePictures>::Failure(std::move(page.FailReason));

    PagePictures pictures;
    pictures.PageAddress = PageAddress;
    pictures.Charset = DeclaredCharset(Fetch.ContentType(), *page.Value);
    if (Links)
        *Links = ExtractPageLinks(*page.Value, PageAddress, pictures.Charset);
    // The deep reading needs the encoding to send the path as browsers do; the plain scanner
    // keeps the page's bytes as they are.
    pictures.Found = How == Extraction::Deep
                         ? ExtractDeepImageLinks(*page.Value, PageAddress, pictures.Charset)
                         : ExtractImageLinks(std::move(*page.Value), PageAddress);
    KeepPictures(pictures, Blacklist);
    return {std::move(pictures), std::move(page.FailReason)};
}

} // namespace

Result<PagePictures> LoadPagePictures(PageFetch& Fetch, const std::string& PageAddress,
                                      Extraction How, const CaseFreeSet& Blacklist) {
    return LoadPage(Fetch, PageAddress, How, Blacklist, nullptr);
}

Result<PageWithLinks> LoadPageWithLinks(PageFetch& Fetch, const std::string& PageAddress,
                                        Extraction How, const CaseFreeSet& Blacklist) {
    std::vector<PageLink> links;
    Result<PagePictures> page = LoadPage(Fetch, PageAddress, How, Blacklist, &links);
    if (!page.Value)
        return Result<PageWithLinks>::Failure(std::move(page.FailReason));
    return {PageWithLinks{std::move(*page.Value), std::move(links)}, std::move(page.FailReason)};
}

namespace {

PagePictures RenderedPictures(CollectedPage& Page, const CaseFreeSet& Blacklist) {
    PagePictures pictures;
    pictures.PageAddress = std::move(Page.Address);
    pictures.Charset = std::move(Page.Charset);
    pictures.Agent = std::move(Page.Agent);
    // Each once without regard to case, the first spelling kept, as deep acquisition does.
    CaseFreeSet seen;
    for (std::string& address : Page.Addresses)
        if (seen.insert(address))
            pictures.Found.push_back(std::move(address));
    KeepPictures(pictures, Blacklist);
    return pictures;
}

} // namespace

Result<PageWithLinks> RenderPageWithLinks(PageRender& Render, const std::string& PageAddress,
                                          const CaseFreeSet& Blacklist) {
    Result<CollectedPage> page = Render.Load(PageAddress);
    if (!page.Value)
        return Result<PageWithLinks>::Failure(std::move(page.FailReason));
    // The markup is the browser's, in UTF-8 whatever the page was written in.
    std::vector<PageLink> links = ExtractPageLinks(page.Value->Html, page.Value->Address, "UTF-8");
    return Result<PageWithLinks>::Success(
        {RenderedPictures(*page.Value, Blacklist), std::move(links)});
}

Result<PagePictures> RenderPagePictures(PageRender& Render, const std::string& PageAddress,
                                        const CaseFreeSet& Blacklist) {
    Result<CollectedPage> page = Render.Load(PageAddress);
    if (!page.Value)
        return Result<PagePictures>::Failure(std::move(page.FailReason));
    return Result<PagePictures>::Success(RenderedPictures(*page.Value, Blacklist));
}

Result<PagePictures> LoadPagePicturesWhileEventsRun(PageFetch& Fetch,
                                                    const std::string& PageAddress, Extraction How,
                                                    const CaseFreeSet& Blacklist) {
    return WhileEventsRun([&] { return LoadPagePictures(Fetch, PageAddress, How, Blacklist); },
                          [&] { Fetch.Cancel(); });
}

Result<PagePictures> RenderPagePicturesWhileEventsRun(PageRender& Render,
                                                      const std::string& PageAddress,
                                                      const CaseFreeSet& Blacklist) {
    return WhileEventsRun([&] { return RenderPagePictures(Render, PageAddress, Blacklist); },
                          [&] { Render.Cancel(); });
}
