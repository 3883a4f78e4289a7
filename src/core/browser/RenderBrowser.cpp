#include "browser/RenderBrowser.h"

#include "browser/BrowserProcess.h"
#include "browser/RunFolder.h"
#include "http/FailReason.h"

#include <QDir>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long a browser that closed its pipe before its first answer is given to end, so that
// how it ended can be told.
constexpr milliseconds CauseWait{1000};
// A browser is started at most this often in a run: once, and once again after it ended
// under its pages.
constexpr int MostStarts = 2;
// "/org.chromium.Chromium.XXXXXX", "/SingletonSocket", and the longest path of a socket.
constexpr std::size_t OwnTempFolderLength = 29;
constexpr std::size_t SocketNameLength = 16;
constexpr std::size_t MaxSocketPath = 107;

void Signal(int Fd) {
    const std::uint64_t one = 1;
    // A counter that is already set stays set: nothing to do when the write cannot add.
    (void)!::write(Fd, &one, sizeof one);
}

void Drain(int Fd) {
    std::uint64_t count = 0;
    // Non-blocking: an empty counter has nothing to take.
    (void)!::read(Fd, &count, sizeof count);
}

} // namespace

// What a page is handed: its messages, and whether the browser it was opened on ended.
struct RenderBrowser::Inbox {
    Inbox() : WakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Inbox() {
        if (WakeFd >= 0)
            ::close(WakeFd);
    }
    Inbox(const Inbox&) = delete;
    Inbox& operator=(const Inbox&) = delete;

    const int WakeFd;
    // Under State::Mutex.
    int Generation = 0;
    std::deque<DevToolsMessage> Messages;
    std::string EndReason; // set when its browser ended
};

struct RenderBrowser::State {
    explicit State(std::string Browser)
        : Program(std::move(Browser)), StopFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~State() {
        if (StopFd >= 0)
            ::close(StopFd);
    }

    const std::string Program;
    const int StopFd; // readable: the object ends

    mutable std::mutex Mutex;
    std::condition_variable Changed;
    // Under Mutex.
    enum class Phase { Idle, Starting, Running, Failed } Now = Phase::Idle;
    bool StartWanted = false;
    bool Stopping = false;
    std::string StartFailure;
    int Starts = 0;
    int Generation = 0; // of the browser running, counted from 1
    std::vector<int> Ports;
    Clock::time_point StartUntil;
    long long NextId = 1;
    std::vector<std::shared_ptr<Inbox>> Inboxes;
    std::map<long long, std::shared_ptr<Inbox>> Replies;
    std::map<std::string, std::shared_ptr<Inbox>> Sessions;
    Running Current;

    // The running browser's pipe; set and taken away by the keeper.
    std::mutex WriteMutex;
    std::unique_ptr<DevToolsPipe> Pipe;
    int PipeGeneration = 0;

    // The keeper's own.
    std::thread Keeper;
    std::unique_ptr<RunFolder> Folder;
};

namespace {

using State = RenderBrowser::State;
using Inbox = RenderBrowser::Inbox;

// The run's folder (made with the first browser), the browser in a folder of its own in it,
// and its first answer: a browser that ends before it says why it did not start.
Result<void> StartOne(State& S, BrowserProcess& Process, int Number, const std::vector<int>& Ports,
                      Clock::time_point Until) {
    const auto notStarted = [](const std::string& Reason) {
        return Result<void>::Failure("the browser did not start: " + Reason);
    };
    if (!S.Folder) {
        Result<std::unique_ptr<RunFolder>> made = RunFolder::Make();
        if (!made.Value)
            return notStarted(made.FailReason);
        S.Folder = std::move(*made.Value);
    }
    const std::string folder = S.Folder->Path() + "/browser-" + std::to_string(Number);
    // The browser's socket lies in a folder it makes in its temporary one, and the system
    // takes a socket's path of at most 107 bytes: a run's folder too deep for it leaves the
    // browser the system's (BrowserProcess removes what it made there).
    const std::string temp = S.Folder->Path();
    const bool fits = temp.size() + OwnTempFolderLength + SocketNameLength <= MaxSocketPath;
    if (const Result<void> started = Process.Start(S.Program, folder, fits ? temp : "", Ports);
        !started.Ok())
        return notStarted(started.FailReason);
    auto pipe =
        std::make_unique<DevToolsPipe>(Process.ToBrowser(), Process.FromBrowser(), S.StopFd);
    long long id = 0;
    {
        const std::lock_guard lock(S.Mutex);
        id = S.NextId++;
    }
    Result<void> answered = pipe->SendWithId(id, "Browser.getVersion", {}, {});
    while (answered.Ok()) {
        const Result<std::optional<DevToolsMessage>> next = pipe->Next(Until);
        if (!next.Value)
            answered = Result<void>::Failure(next.FailReason);
        else if (!*next.Value)
            answered = Result<void>::Failure(http::ReasonTimedOut);
        else if ((*next.Value)->Id == id)
            break;
    }
    if (answered.FailReason == ReasonBrowserEnded)
        return notStarted(Process.EndReason(CauseWait));
    if (!answered.Ok())
        return answered;
    const std::lock_guard lock(S.Mutex);
    const std::lock_guard write(S.WriteMutex);
    S.Pipe = std::move(pipe);
    S.PipeGeneration = ++S.Generation;
    S.Current = {Process.Group(), Process.Folder()};
    return Result<void>::Success();
}

// Hands a message to the page it belongs to: a reply to the page that sent the command, an
// event of a session to the page that opened it, an event of the browser's own to every page.
void Dispatch(State& S, DevToolsMessage&& Message) {
    const std::lock_guard lock(S.Mutex);
    const auto give = [&](const std::shared_ptr<Inbox>& To, DevToolsMessage Given) {
        To->Messages.push_back(std::move(Given));
        Signal(To->WakeFd);
    };
    if (Message.IsReply()) {
        // The reply of a command whose page is gone is nobody's.
        if (const auto owner = S.Replies.find(Message.Id); owner != S.Replies.end()) {
            give(owner->second, std::move(Message));
            S.Replies.erase(owner);
        }
    } else if (!Message.SessionId.empty()) {
        if (const auto owner = S.Sessions.find(Message.SessionId); owner != S.Sessions.end())
            give(owner->second, std::move(Message));
    } else {
        for (const std::shared_ptr<Inbox>& inbox : S.Inboxes)
            if (inbox->Generation == S.Generation)
                give(inbox, Message);
    }
}

// Reads the running browser's pipe until it ends (or the object does); why it ended.
std::string Serve(State& S) {
    for (;;) {
        Result<std::optional<DevToolsMessage>> next =
            S.Pipe->Next(Clock::now() + std::chrono::hours(1));
        if (!next.Value)
            return next.FailReason;
        if (*next.Value)
            Dispatch(S, std::move(**next.Value));
    }
}

// The browser ended (or the object ends), or did not start (StartFailure): its pages fail
// with Reason, pages from now on wait for the next or fail, and what was left of it goes, its
// folder too.
void Finish(State& S, BrowserProcess& Process, const std::string& Reason,
            const std::string& StartFailure) {
    {
        const std::lock_guard lock(S.Mutex);
        S.Now = StartFailure.empty() ? State::Phase::Idle : State::Phase::Failed;
        S.StartFailure = StartFailure;
        S.Changed.notify_all();
        for (const std::shared_ptr<Inbox>& inbox : S.Inboxes)
            if (inbox->Generation == S.Generation && inbox->EndReason.empty()) {
                inbox->EndReason = Reason;
                Signal(inbox->WakeFd);
            }
        S.Replies.clear();
        S.Sessions.clear();
        S.Current = {};
        const std::lock_guard write(S.WriteMutex);
        S.Pipe.reset();
        S.PipeGeneration = 0;
    }
    const std::string folder = Process.Folder();
    Process.End();
    if (!folder.empty())
        (void)QDir(QString::fromStdString(folder))
            .removeRecursively(); // the run's folder goes later in any case
}

// The keeper's thread: starts a browser when a page asks for one and serves it until it ends.
// The kernel kills a browser whose starting thread ends, so this thread lives as long as the
// object.
void Keep(State& S) {
    std::unique_lock lock(S.Mutex);
    for (;;) {
        S.Changed.wait(lock, [&] { return S.Stopping || S.StartWanted; });
        if (S.Stopping)
            return;
        S.StartWanted = false;
        const std::vector<int> ports = S.Ports;
        const Clock::time_point until = S.StartUntil;
        const int number = ++S.Starts;
        lock.unlock();
        BrowserProcess process;
        const Result<void> started = StartOne(S, process, number, ports, until);
        std::string ended;
        if (started.Ok()) {
            lock.lock();
            S.Now = State::Phase::Running;
            S.Changed.notify_all();
            lock.unlock();
            ended = Serve(S);
            // The object ends: a page still open ends as it would with a browser that went.
            if (ended == http::ReasonCancelled)
                ended = ReasonBrowserEnded;
        }
        Finish(S, process, ended, started.FailReason);
        lock.lock();
    }
}

bool Readable(int Fd) {
    pollfd fd{Fd, POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0;
}

} // namespace

RenderBrowser::RenderBrowser(std::string Program)
    : FState(std::make_shared<State>(std::move(Program))) {}

RenderBrowser::~RenderBrowser() {
    {
        const std::lock_guard lock(FState->Mutex);
        FState->Stopping = true;
    }
    FState->Changed.notify_all();
    Signal(FState->StopFd);
    if (FState->Keeper.joinable())
        FState->Keeper.join();
    FState->Folder.reset();
}

Result<std::unique_ptr<RenderBrowser::Page>>
RenderBrowser::Open(const std::vector<int>& AllowedPorts, int CancelFd, Clock::time_point Until) {
    using Out = Result<std::unique_ptr<Page>>;
    State& s = *FState;
    std::unique_lock lock(s.Mutex);
    if (s.StopFd < 0)
        return Out::Failure("cannot watch the browser");
    for (;;) {
        if (s.Now == State::Phase::Running) {
            auto inbox = std::make_shared<Inbox>();
            if (inbox->WakeFd < 0)
                return Out::Failure("cannot watch for the browser's messages");
            inbox->Generation = s.Generation;
            s.Inboxes.push_back(inbox);
            return Out::Success(std::unique_ptr<Page>(new Page(FState, inbox, CancelFd)));
        }
        if (s.Now == State::Phase::Failed)
            return Out::Failure(s.StartFailure);
        if (s.Now == State::Phase::Idle) {
            // Ended under its pages once already: the run goes no further with a browser.
            if (s.Starts >= MostStarts)
                return Out::Failure(ReasonBrowserEnded);
            for (const int port : AllowedPorts)
                if (std::find(s.Ports.begin(), s.Ports.end(), port) == s.Ports.end())
                    s.Ports.push_back(port);
            s.Now = State::Phase::Starting;
            s.StartWanted = true;
            s.StartUntil = Until;
            if (!s.Keeper.joinable())
                s.Keeper = std::thread([&s] { Keep(s); });
            s.Changed.notify_all();
        }
        s.Changed.wait_for(lock, milliseconds(50));
        if (Readable(CancelFd))
            return Out::Failure(http::ReasonCancelled);
    }
}

RenderBrowser::Running RenderBrowser::Current() const {
    const std::lock_guard lock(FState->Mutex);
    return FState->Current;
}

int RenderBrowser::Starts() const {
    const std::lock_guard lock(FState->Mutex);
    return FState->Starts;
}

RenderBrowser::Page::Page(std::shared_ptr<State> Browser, std::shared_ptr<Inbox> Own, int CancelFd)
    : FBrowser(std::move(Browser)), FInbox(std::move(Own)), FCancelFd(CancelFd) {}

RenderBrowser::Page::~Page() {
    const std::lock_guard lock(FBrowser->Mutex);
    std::erase(FBrowser->Inboxes, FInbox);
    std::erase_if(FBrowser->Replies, [&](const auto& Entry) { return Entry.second == FInbox; });
    std::erase_if(FBrowser->Sessions, [&](const auto& Entry) { return Entry.second == FInbox; });
}

Result<long long> RenderBrowser::Page::Send(std::string_view Method, const QJsonObject& Params,
                                            std::string_view SessionId) {
    using Out = Result<long long>;
    State& s = *FBrowser;
    long long id = 0;
    {
        const std::lock_guard lock(s.Mutex);
        if (!FInbox->EndReason.empty())
            return Out::Failure(FInbox->EndReason);
        id = s.NextId++;
        s.Replies.insert_or_assign(id, FInbox);
        // The events of a session go to the page that speaks on it.
        if (!SessionId.empty())
            s.Sessions.insert_or_assign(std::string(SessionId), FInbox);
    }
    const std::lock_guard write(s.WriteMutex);
    // The browser the page was opened on may have gone, and another taken its place.
    if (!s.Pipe || s.PipeGeneration != FInbox->Generation)
        return Out::Failure(ReasonBrowserEnded);
    if (const Result<void> sent = s.Pipe->SendWithId(id, Method, Params, SessionId); !sent.Ok())
        return Out::Failure(sent.FailReason);
    return Out::Success(id);
}

Result<std::optional<DevToolsMessage>> RenderBrowser::Page::Next(Clock::time_point Until) {
    using Out = Result<std::optional<DevToolsMessage>>;
    for (;;) {
        {
            const std::lock_guard lock(FBrowser->Mutex);
            if (!FInbox->Messages.empty()) {
                DevToolsMessage message = std::move(FInbox->Messages.front());
                FInbox->Messages.pop_front();
                return Out::Success(std::move(message));
            }
            if (!FInbox->EndReason.empty())
                return Out::Failure(FInbox->EndReason);
        }
        pollfd fds[2] = {{FCancelFd, POLLIN, 0}, {FInbox->WakeFd, POLLIN, 0}};
        const long long left =
            std::max<long long>(0, std::chrono::ceil<milliseconds>(Until - Clock::now()).count());
        const int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left, 1 << 30)));
        if (ready < 0 && errno != EINTR)
            return Out::Failure("cannot watch for the browser's messages");
        if (ready > 0 && fds[0].revents != 0)
            return Out::Failure(http::ReasonCancelled);
        if (ready > 0)
            Drain(FInbox->WakeFd);
        else if (ready == 0 && Clock::now() >= Until)
            return Out::Success(std::nullopt);
    }
}
