// The walk of an album. One thread (the caller's) decides everything: which page comes next,
// what is new, where paging ends; a few worker threads only load pages, each with a load of its
// own, and hand the results back. The caller's thread runs its events while it waits, and is
// woken by an event that a worker posts with each result.
#include "acquire/PageWalk.h"

#include "acquire/FollowPages.h"
#include "acquire/NextPage.h"
#include "acquire/Referer.h"
#include "acquire/WebAddress.h"
#include "browser/RenderBrowser.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <optional>
#include <thread>
#include <tuple>
#include <unordered_set>
#include <utility>

namespace {

// ---- loads by PageFetch

class FetchedPageLoad : public WalkPageLoad {
public:
    explicit FetchedPageLoad(std::shared_ptr<const FetchedPagesSettings> Settings)
        : FSettings(std::move(Settings)), FFetch(FSettings->Limits) {
        FFetch.StopAtPicture = true;
        FFetch.Agent = FSettings->Agent;
        FFetch.HeaderLines = FSettings->HeaderLines;
        FFetch.Cookies = FSettings->Cookies;
    }

    Result<WalkedPage> Load(const std::string& Address, const std::string& Referer) override {
        FFetch.Referer = Referer;
        Result<PageWithLinks> page =
            LoadPageWithLinks(FFetch, Address, FSettings->How, FSettings->Blacklist);
        if (FFetch.AnsweredWithPicture()) {
            WalkedPage picture;
            picture.AnsweredWithPicture = true;
            picture.Pictures.PageAddress = Address;
            picture.Pictures.Found = {Address};
            if (!FSettings->Blacklist.contains(Address))
                picture.Pictures.Kept = {{Address, Referer}};
            return Result<WalkedPage>::Success(std::move(picture));
        }
        // An error page's pictures and links are not the album's.
        if (!page.Value || FFetch.Status() / 100 != 2)
            return Result<WalkedPage>::Failure(std::move(page.FailReason));
        return {WalkedPage{std::move(page.Value->Pictures), std::move(page.Value->Links), false},
                std::move(page.FailReason)};
    }

    void Cancel() override { FFetch.Cancel(); }

private:
    std::shared_ptr<const FetchedPagesSettings> FSettings;
    PageFetch FFetch;
};

// ---- loads by PageRender

// The walk's browser: one for all its pages, or none when there is no browser to start.
std::unique_ptr<PageRender> RenderFor(const RenderedPagesSettings& Settings,
                                      const std::shared_ptr<RenderBrowser>& Browser) {
    if (!Browser)
        return std::make_unique<PageRender>(Settings.Browser, Settings.NoBrowserReason,
                                            Settings.Cap);
    return std::make_unique<PageRender>(Browser, Settings.Cap);
}

class RenderedPageLoad : public WalkPageLoad {
public:
    RenderedPageLoad(std::shared_ptr<const RenderedPagesSettings> Settings,
                     const std::shared_ptr<RenderBrowser>& Browser)
        : FSettings(std::move(Settings)), FRenderHeld(RenderFor(*FSettings, Browser)),
          FRender(*FRenderHeld) {
        FRender.Agent = FSettings->Agent;
        FRender.HeaderLines = FSettings->HeaderLines;
        if (FSettings->Cookies)
            FRender.Cookies = *FSettings->Cookies;
    }

    Result<WalkedPage> Load(const std::string& Address, const std::string& Referer) override {
        FRender.Referer = Referer;
        Result<PageWithLinks> page = RenderPageWithLinks(FRender, Address, FSettings->Blacklist);
        if (!page.Value)
            return Result<WalkedPage>::Failure(std::move(page.FailReason));
        return {WalkedPage{std::move(page.Value->Pictures), std::move(page.Value->Links), false},
                std::move(page.FailReason)};
    }

    void Cancel() override { FRender.Cancel(); }

private:
    std::shared_ptr<const RenderedPagesSettings> FSettings;
    std::unique_ptr<PageRender> FRenderHeld;
    PageRender& FRender;
};

// ---- the workers

struct Job {
    std::size_t node;
    std::string address;
    std::string referer;
};

struct Done {
    std::size_t node;
    Result<WalkedPage> page;
    std::exception_ptr error;
};

QEvent::Type WakeEvent() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// Lives on the deciding thread; a worker's posted event ends the wait of its event loop.
class Waker : public QObject {
public:
    explicit Waker(QEventLoop& Loop) : FLoop(Loop) {}
    bool Woken = false;

protected:
    bool event(QEvent* Event) override {
        if (Event->type() != WakeEvent())
            return QObject::event(Event);
        Woken = true;
        FLoop.quit();
        return true;
    }

private:
    QEventLoop& FLoop;
};

class Workers {
public:
    explicit Workers(Waker* Wake) : FWake(Wake) {}
    ~Workers() {
        {
            std::lock_guard lock(FMutex);
            FStopping = true;
        }
        FJobReady.notify_all();
        for (std::thread& thread : FThreads)
            thread.join();
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    std::size_t Count() const { return FThreads.size(); }

    void Add(WalkPageLoad& Load) {
        FThreads.emplace_back([this, &Load] { Work(Load); });
    }

    void Give(Job Given) {
        {
            std::lock_guard lock(FMutex);
            FJobs.push_back(std::move(Given));
        }
        FJobReady.notify_one();
    }

    // Waits until a result is there: with the events of this thread running when there is an
    // event loop to run. nullopt when the loop was told to end first (the application quits).
    std::optional<std::vector<Done>> WaitForDone(QEventLoop* Loop) {
        std::unique_lock lock(FMutex);
        if (FDone.empty()) {
            if (Loop) {
                lock.unlock();
                FWake->Woken = false;
                Loop->exec();
                lock.lock();
                if (!FWake->Woken && FDone.empty())
                    return std::nullopt;
            } else {
                FDoneReady.wait(lock, [this] { return !FDone.empty(); });
            }
        }
        std::vector<Done> done;
        done.swap(FDone);
        return done;
    }

private:
    void Work(WalkPageLoad& Load) {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(FMutex);
                FJobReady.wait(lock, [this] { return FStopping || !FJobs.empty(); });
                if (FJobs.empty())
                    return;
                job = std::move(FJobs.front());
                FJobs.pop_front();
            }
            Done done{job.node, {}, nullptr};
            try {
                done.page = Load.Load(job.address, job.referer);
            } catch (...) {
                done.error = std::current_exception();
            }
            {
                std::lock_guard lock(FMutex);
                FDone.push_back(std::move(done));
            }
            FDoneReady.notify_one();
            if (FWake)
                QCoreApplication::postEvent(FWake, new QEvent(WakeEvent()));
        }
    }

    Waker* FWake;
    std::mutex FMutex;
    std::condition_variable FJobReady;
    std::condition_variable FDoneReady;
    std::deque<Job> FJobs;
    std::vector<Done> FDone;
    bool FStopping = false;
    std::vector<std::thread> FThreads;
};

// ---- the deciding thread

// A page of the walk: its record, and where it stands in page order (start address, place in
// its chain of next pages, 0 for the chain page itself or 1 + its place among the followed).
struct Node {
    WalkPageRecord record;
    std::tuple<std::size_t, std::size_t, std::size_t> order;
    bool begun = false;
    bool over = false;    // its load has ended
    bool settled = false; // in the result
};

std::string VisitKey(const std::string& Address) {
    std::string normal = NormalPageAddress(Address);
    return normal.empty() ? Address : normal;
}

class Walk {
public:
    using Settled = std::function<void(const WalkResult&, std::size_t, std::size_t)>;
    Walk(const WalkOptions& Options, std::atomic<bool>& Cancelled, std::atomic<bool>& Stopped,
         const std::function<void(const WalkProgress&)>& OnProgress, const Settled& OnSettled,
         std::function<WalkPageLoad&()> NewLoad, std::function<void()> CancelLoads)
        : FOptions(Options), FCancelled(Cancelled), FStopped(Stopped), FOnProgress(OnProgress),
          FOnSettled(OnSettled), FNewLoad(std::move(NewLoad)),
          FCancelLoads(std::move(CancelLoads)) {}

    WalkResult Run(const std::vector<std::string>& StartAddresses, QEventLoop* Loop, Waker* Wake);

private:
    void NextStart();
    void Dispatch(Workers& Pool);
    void Finish(Done& Finished);
    void Take(std::size_t At, ::Result<WalkedPage>& Page);
    void GoOn(std::size_t At, const WalkedPage& Page);
    std::vector<std::string> ToFollow(const WalkPageRecord& Record, const WalkedPage& Page,
                                      const std::string& Next) const;
    std::size_t AddNode(WalkPageRecord Record, std::tuple<std::size_t, std::size_t, std::size_t>);
    void Settle(bool Last);
    void Count();

    const WalkOptions& FOptions;
    std::atomic<bool>& FCancelled;
    // Nothing more begins; what loads finishes.
    std::atomic<bool>& FStopped;
    const std::function<void(const WalkProgress&)>& FOnProgress;
    const Settled& FOnSettled;
    std::function<WalkPageLoad&()> FNewLoad;
    std::function<void()> FCancelLoads;

    std::vector<std::string> FStarts;
    std::size_t FNextStart = 0;
    std::vector<Node> FNodes;
    std::unordered_set<std::string> FVisited;
    std::deque<std::size_t> FChainWaiting;  // the current chain's next page, if any
    std::deque<std::size_t> FFollowWaiting; // followed pages not begun
    std::size_t FRunning = 0;
    std::size_t FBegun = 0;
    std::size_t FFollowed = 0;
    CaseFreeSet FChainPictures; // pictures of the current chain's pages so far
    std::exception_ptr FError;
    WalkResult FResult; // the settled pages and their pictures
    CaseFreeSet FSettledPictures;
};

std::size_t Walk::AddNode(WalkPageRecord Record,
                          std::tuple<std::size_t, std::size_t, std::size_t> Order) {
    FVisited.insert(VisitKey(Record.Address));
    FNodes.push_back({std::move(Record), Order, false});
    return FNodes.size() - 1;
}

// Queues the first page of the next start address that the walk has not read yet.
void Walk::NextStart() {
    FChainPictures = CaseFreeSet();
    while (FNextStart < FStarts.size()) {
        const std::size_t start = FNextStart++;
        if (FVisited.count(VisitKey(FStarts[start])))
            continue;
        WalkPageRecord record;
        record.Address = FStarts[start];
        record.Role = WalkRole::Start;
        record.Referer = FOptions.StartReferer;
        FChainWaiting.push_back(AddNode(std::move(record), {start, 0, 0}));
        return;
    }
}

void Walk::Dispatch(Workers& Pool) {
    while (!FCancelled && !FStopped && (!FChainWaiting.empty() || !FFollowWaiting.empty())) {
        if (FRunning == Pool.Count()) {
            if (Pool.Count() >= std::max<std::size_t>(FOptions.Parallel, 1))
                return;
            Pool.Add(FNewLoad());
        }
        std::deque<std::size_t>& from = FChainWaiting.empty() ? FFollowWaiting : FChainWaiting;
        const std::size_t at = from.front();
        // Said before the page begins, so that a cancel from the progress keeps it from
        // beginning at all.
        if (FOnProgress) {
            const std::size_t known = FNodes.size() + (FStarts.size() - FNextStart);
            FOnProgress({FBegun + 1, known, FNodes[at].record.Address});
            if (FCancelled || FStopped)
                return;
        }
        from.pop_front();
        Node& node = FNodes[at];
        node.begun = true;
        ++FRunning;
        ++FBegun;
        Pool.Give({at, node.record.Address, node.record.Referer});
    }
}

void Walk::Finish(Done& Finished) {
    --FRunning;
    FNodes[Finished.node].over = true;
    if (Finished.error) {
        // Raised once every load is over; nothing more begins.
        if (!FError)
            FError = Finished.error;
        FCancelled = true;
        FCancelLoads();
        return;
    }
    const bool chainPage = FNodes[Finished.node].record.Role != WalkRole::Followed;
    Take(Finished.node, Finished.page);
    // The chain of this start address has ended: the next start address begins, while the
    // pages followed from this one may still be loading.
    if (chainPage && FChainWaiting.empty() && !FCancelled && !FStopped)
        NextStart();
}

void Walk::Take(std::size_t At, ::Result<WalkedPage>& Page) {
    WalkPageRecord& record = FNodes[At].record;
    record.FailReason = Page.FailReason;
    if (!Page.Value) {
        if (record.Role != WalkRole::Followed)
            record.Paging = "paging stops: the page failed";
        return;
    }
    record.Read = true;
    record.AnsweredWithPicture = Page.Value->AnsweredWithPicture;
    record.Pictures = std::move(Page.Value->Pictures);
    // A page that was moved on to (a rendered page's final address) counts as read as well.
    if (!record.Pictures.PageAddress.empty())
        FVisited.insert(VisitKey(record.Pictures.PageAddress));
    if (record.Role == WalkRole::Followed || FCancelled)
        return;
    if (FStopped)
        record.Paging = "paging stops: the walk was stopped";
    else
        GoOn(At, *Page.Value);
}

std::vector<std::string> Walk::ToFollow(const WalkPageRecord& Record, const WalkedPage& Page,
                                        const std::string& Next) const {
    if (!FOptions.FollowPages)
        return {};
    const std::string& at =
        Record.Pictures.PageAddress.empty() ? Record.Address : Record.Pictures.PageAddress;
    std::vector<std::string> pages = PagesToFollow(at, Page.Links, FOptions.Accept);
    std::erase_if(pages, [&](const std::string& Address) {
        // The pager's own pages are for paging, when the walk pages.
        return FVisited.count(VisitKey(Address)) || Address == Next ||
               (FOptions.NextPages > 0 && PageNumberStepBetween(at, Address));
    });
    return pages;
}

// From a start or next page that was read: what it leads to.
void Walk::GoOn(std::size_t At, const WalkedPage& Page) {
    const std::size_t chain = std::get<1>(FNodes[At].order);
    const std::string at = FNodes[At].record.Pictures.PageAddress.empty()
                               ? FNodes[At].record.Address
                               : FNodes[At].record.Pictures.PageAddress;
    std::optional<NextPageChoice> next;
    if (chain < FOptions.NextPages)
        next = FindNextPage(Page.Links, at);
    std::vector<std::string> follow = ToFollow(FNodes[At].record, Page, next ? next->Address : "");

    std::size_t newPictures = 0;
    for (const PagePicture& picture : FNodes[At].record.Pictures.Kept)
        newPictures += FChainPictures.insert(picture.Address) ? 1 : 0;
    if (chain > 0 && newPictures == 0 && follow.empty()) {
        FNodes[At].record.Paging = "paging stops: nothing new on this page";
        return;
    }

    const std::size_t start = std::get<0>(FNodes[At].order);
    for (std::size_t k = 0; k < follow.size() && FFollowed < FOptions.MaxFollowed;
         ++k, ++FFollowed) {
        WalkPageRecord record;
        record.Address = std::move(follow[k]);
        record.Role = WalkRole::Followed;
        record.Parent = at;
        record.Referer = RefererFor(at, record.Address);
        FFollowWaiting.push_back(AddNode(std::move(record), {start, chain, k + 1}));
    }

    if (!next) {
        if (FOptions.NextPages > 0)
            FNodes[At].record.Paging =
                "paging stops: " + std::to_string(FOptions.NextPages) + " next pages read";
        return;
    }
    if (next->Address.empty()) {
        FNodes[At].record.Paging = next->Why;
        return;
    }
    if (FVisited.count(VisitKey(next->Address))) {
        FNodes[At].record.Paging = "paging stops: the next page " + next->Address +
                                   " was read already (" + next->Why + ")";
        return;
    }
    FNodes[At].record.Paging = "next page " + next->Address + " (" + next->Why + ")";
    WalkPageRecord record;
    record.Address = next->Address;
    record.Role = WalkRole::Next;
    record.Parent = at;
    record.Referer = RefererFor(at, next->Address);
    FChainWaiting.push_back(AddNode(std::move(record), {start, chain + 1, 0}));
}

// Puts the pages whose earlier pages are all over into the result, in page order. A page not
// there yet can only come after one that is still loading (the page that will lead to it), so
// the result never has to take anything back. Last: the walk is over; the pages that never
// began are left out.
void Walk::Settle(bool Last) {
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < FNodes.size(); ++i)
        if (!FNodes[i].settled)
            open.push_back(i);
    std::stable_sort(open.begin(), open.end(), [this](std::size_t A, std::size_t B) {
        return FNodes[A].order < FNodes[B].order;
    });
    const std::size_t newPages = FResult.Pages.size();
    const std::size_t newPictures = FResult.Pictures.size();
    for (const std::size_t at : open) {
        Node& node = FNodes[at];
        if (!Last && !node.over)
            break;
        node.settled = true;
        if (!node.begun)
            continue;
        const WalkPageRecord& record = node.record;
        for (const PagePicture& picture : record.Pictures.Kept)
            if (FSettledPictures.insert(picture.Address))
                FResult.Pictures.push_back({picture.Address, picture.Referer,
                                            record.Pictures.Charset, record.Address,
                                            record.Pictures.Agent});
        FResult.Pages.push_back(record);
    }
    if (FOnSettled && FResult.Pages.size() > newPages)
        FOnSettled(FResult, newPages, newPictures);
}

void Walk::Count() {
    FResult.Cancelled = FCancelled || FStopped;
    for (const WalkPageRecord& record : FResult.Pages)
        if (record.Read)
            ++FResult.PagesRead;
        else if (!FCancelled || record.FailReason != "cancelled")
            ++FResult.PagesFailed;
}

WalkResult Walk::Run(const std::vector<std::string>& StartAddresses, QEventLoop* Loop,
                     Waker* Wake) {
    FStarts = StartAddresses;
    // Without paging a start address is a chain of one page: rendered start pages load side
    // by side, in the order given, as many at once as the walk allows.
    do
        NextStart();
    while (FOptions.StartsSideBySide && FOptions.NextPages == 0 && FNextStart < FStarts.size());
    {
        Workers pool(Wake);
        for (;;) {
            Dispatch(pool);
            if (FRunning == 0)
                break;
            std::optional<std::vector<Done>> done = pool.WaitForDone(Loop);
            if (!done) {
                // The application quits: what runs is ended, and nothing else begins. Its
                // event loops return at once from now on, so the rest is waited for without.
                FCancelled = true;
                FCancelLoads();
                Loop = nullptr;
                continue;
            }
            for (Done& finished : *done)
                Finish(finished);
            if (!FError)
                Settle(false);
        }
    }
    if (FError)
        std::rethrow_exception(FError);
    Settle(true);
    Count();
    return std::move(FResult);
}

} // namespace

WalkPageLoads FetchedPages(FetchedPagesSettings Settings) {
    auto shared = std::make_shared<const FetchedPagesSettings>(std::move(Settings));
    return [shared]() -> std::unique_ptr<WalkPageLoad> {
        return std::make_unique<FetchedPageLoad>(shared);
    };
}

WalkPageLoads RenderedPages(RenderedPagesSettings Settings) {
    auto shared = std::make_shared<const RenderedPagesSettings>(std::move(Settings));
    // Started by the first page that needs it, ended when the last load and the walk are gone.
    auto browser =
        shared->Browser.empty() ? nullptr : std::make_shared<RenderBrowser>(shared->Browser);
    return [shared, browser]() -> std::unique_ptr<WalkPageLoad> {
        return std::make_unique<RenderedPageLoad>(shared, browser);
    };
}

PageWalk::PageWalk(WalkPageLoads Loads, WalkOptions Options)
    : FLoadsMaker(std::move(Loads)), FOptions(std::move(Options)) {}

PageWalk::~PageWalk() = default;

void PageWalk::Stop() {
    FStopped = true;
}

void PageWalk::Cancel() {
    FCancelled = true;
    std::lock_guard lock(FLoadsMutex);
    for (const std::unique_ptr<WalkPageLoad>& load : FLoads)
        load->Cancel();
}

WalkResult PageWalk::Run(const std::vector<std::string>& StartAddresses) {
    const auto newLoad = [this]() -> WalkPageLoad& {
        std::unique_ptr<WalkPageLoad> load = FLoadsMaker();
        std::lock_guard lock(FLoadsMutex);
        // A cancel that came while it was made must reach it too.
        if (FCancelled)
            load->Cancel();
        FLoads.push_back(std::move(load));
        return *FLoads.back();
    };
    const auto cancelLoads = [this] { Cancel(); };
    Walk walk(FOptions, FCancelled, FStopped, OnProgress, OnSettled, newLoad, cancelLoads);
    if (!QCoreApplication::instance())
        return walk.Run(StartAddresses, nullptr, nullptr);
    QEventLoop loop;
    Waker wake(loop);
    return walk.Run(StartAddresses, &loop, &wake);
}
