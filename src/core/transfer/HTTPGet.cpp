// The component, the worker's thread plumbing and the small file helpers. The transfer body
// itself is in WorkerTransfer.cpp.
#include "transfer/HTTPGet.h"

#include "http/Address.h"
#include "http/Exchange.h"
#include "http/FailReason.h"
#include "http/HostSlots.h"
#include "http/ResponseHead.h"
#include "http/RetryPolicy.h"
#include "system/SafeSave.h"
#include "text/TextParts.h"
#include "transfer/WorkerCarrier.h"
#include "transfer/WorkerTurns.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

std::atomic<int> LiveWorkerCount{0};

// The failure of the step What on FileName, from errno.
template <class R> R FileFailure(const char* What, const std::string& FileName) {
    const int error = errno;
    R failed = R::Failure(std::string(What) + " " + FileName + ": " +
                          std::generic_category().message(error));
    failed.ErrorNumber = error;
    return failed;
}

} // namespace

void SplitUrl(const std::string& URL, std::string& Host, std::string& ObjectName,
              std::string& Port) {
    std::string rest = URL;
    if (SameText(LeftPart(rest, 7), "http://"))
        rest.erase(0, 7);
    else if (SameText(LeftPart(rest, 8), "https://"))
        rest.erase(0, 8);
    const auto slash = rest.find('/');
    // Without a "/" there is no host part: everything is the object path.
    const std::string hostPart = slash == std::string::npos ? std::string() : rest.substr(0, slash);
    ObjectName = slash == std::string::npos ? rest : rest.substr(slash);
    const auto colon = hostPart.find(':');
    if (colon != std::string::npos) {
        Port = hostPart.substr(colon + 1);
        Host = hostPart.substr(0, colon);
    } else {
        Host = hostPart;
    }
}

TTransferAddress TransferAddress(const std::string& URL) {
    TTransferAddress address;
    address.Secure = SameText(LeftPart(URL, 8), "https://");
    const int schemePort = address.Secure ? 443 : 80;
    std::string portText = std::to_string(schemePort);
    SplitUrl(URL, address.Host, address.ObjectName, portText);
    address.Port = schemePort;
    // A decimal integer with an optional sign and at most nine digits, as a port text is read;
    // anything else keeps the scheme's port.
    if (const auto port = http::ParseDecimal(portText);
        port && *port > -1'000'000'000 && *port < 1'000'000'000)
        address.Port = static_cast<int>(*port);
    return address;
}

Result<std::string> ConnectAddress(const std::string& URL) {
    const TTransferAddress address = TransferAddress(URL);
    return http::AddressFromParts(address.Secure, address.Host, address.Port, address.ObjectName);
}

Result<std::string> ReadFirstLine(const std::string& FileName) {
    using R = Result<std::string>;
    FileDescriptor file(::open(FileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0)
        return FileFailure<R>("cannot open", FileName);
    std::string line;
    char buffer[512];
    for (;;) {
        const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return FileFailure<R>("cannot read", FileName);
        }
        if (got == 0)
            return R::Success(std::move(line));
        for (ssize_t i = 0; i < got; ++i) {
            if (buffer[i] == '\r' || buffer[i] == '\n')
                return R::Success(std::move(line));
            line += buffer[i];
        }
    }
}

Result<std::int64_t> FileSizeOf(const std::string& FileName) {
    using R = Result<std::int64_t>;
    FileDescriptor file(::open(FileName.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (file.Get() < 0 || ::fstat(file.Get(), &status) != 0)
        return FileFailure<R>("cannot open", FileName);
    return R::Success(static_cast<std::int64_t>(status.st_size));
}

Result<void> WriteSingleLine(const std::string& Text, const std::string& FileName) {
    using R = Result<void>;
    ::unlink(FileName.c_str());
    FileDescriptor file(::open(FileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.Get() < 0)
        return FileFailure<R>("cannot create", FileName);
    const std::string content = Text + "\r\n";
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(file.Get(), content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return FileFailure<R>("cannot write", FileName);
        written += static_cast<std::size_t>(n);
    }
    if (file.Close() != 0)
        return FileFailure<R>("cannot write", FileName);
    return R::Success();
}

// ---- THTTPGetThread: thread plumbing ----

THTTPGetThread::THTTPGetThread(std::string AcceptTypes, std::string Agent, std::string URL,
                               std::string FileName, std::string UserName, std::string Password,
                               std::string PostQuery, std::string Referer, bool BinaryData,
                               bool UseCache, TOnProgressEvent OnProgress, bool ToFile)
    : AcceptTypes(std::move(AcceptTypes)), Agent(std::move(Agent)), URL(std::move(URL)),
      FileName(std::move(FileName)), UserName(std::move(UserName)), Password(std::move(Password)),
      PostQuery(std::move(PostQuery)), Referer(std::move(Referer)), BinaryData(BinaryData),
      UseCache(UseCache), ToFile(ToFile), OnProgress(std::move(OnProgress)) {
    ++LiveWorkerCount;
    http::GlobalInit();
    FReportProgress = static_cast<bool>(this->OnProgress);
}

THTTPGetThread::~THTTPGetThread() {
    --LiveWorkerCount;
}

// Lives on the main thread as long as the process: receives the ends of the workers there.
// Ends queue here in the order they came, and one event takes all that have queued by the time
// it runs: while the main thread is busy, the ends that come meanwhile cost the workers no
// event and the main thread no wake-up each. The queue's lock orders everything a worker did
// before its end before what the main thread does with it.
struct THTTPGetThread::EndDesk final : QObject {
    static QEvent::Type Kind() {
        static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
        return kind;
    }

    // Any thread: the worker's run is over; nothing may touch it after this call.
    void Add(THTTPGetThread* Worker) {
        bool post = false;
        {
            std::lock_guard lock(FLock);
            FEnded.push_back(Worker);
            post = !std::exchange(FPosted, true);
        }
        if (post)
            QCoreApplication::postEvent(this, new QEvent(Kind()));
    }

    void customEvent(QEvent*) override {
        {
            std::lock_guard lock(FLock);
            FPosted = false;
        }
        const QDeadlineTimer turn(DrainMilliseconds);
        for (;;) {
            THTTPGetThread* worker = nullptr;
            bool post = false;
            {
                std::lock_guard lock(FLock);
                if (FEnded.empty())
                    return;
                // Back to the window's events after a while: the rest wait for an event.
                if (!turn.hasExpired()) {
                    worker = FEnded.front();
                    FEnded.pop_front();
                }
                // The rest get an event of their own before a handler runs that may run an
                // event loop of its own and wait there for one of them. Without such a loop
                // this drain reaches them first, and that event finds nothing.
                post = !FEnded.empty() && !std::exchange(FPosted, true);
            }
            if (post)
                QCoreApplication::postEvent(this, new QEvent(Kind()));
            if (!worker)
                return;
            worker->DeliverEnd();
            delete worker;
        }
    }

    // Made by the first worker's start, on the main thread; never destroyed, as a worker's end
    // may be on its way while the program ends.
    static EndDesk* Instance() {
        static EndDesk* const desk = new EndDesk;
        return desk;
    }

private:
    static constexpr int DrainMilliseconds = 8;
    std::mutex FLock;
    std::deque<THTTPGetThread*> FEnded;
    bool FPosted = false; // an event is on its way that takes what has queued
};

void THTTPGetThread::Start() {
    (void)EndDesk::Instance(); // on the main thread, before any worker's end is posted to it
    // Cancelled before it starts, or an address without a usable host: it ends at once and
    // needs no turn. The turns are those of the host the connection slots are kept for.
    if (!Terminated()) {
        if (const Result<std::string> where = ConnectAddress(URL); where.Ok())
            FTurnHost = http::HostKey(*where.Value);
        if (!FTurnHost.empty() && !WorkerTurns::Take(FTurnHost, this))
            return;
    }
    // A refused worker's end is posted to this (the main) thread, so it is still here.
    if (!Launch() && !FTurnHost.empty())
        PassTurn(FTurnHost);
}

bool THTTPGetThread::Launch() {
    if (WorkerCarrier::Carry(this))
        return true;
    // No thread, so no transfer: it fails at once and its outcome is delivered as any other,
    // after the call that started it has returned.
    Success = false;
    Fail("cannot start a thread");
    PostEnd();
    return false;
}

void THTTPGetThread::PostEnd() {
    FRunEnded.store(true, std::memory_order_relaxed);
    EndDesk::Instance()->Add(this);
}

void THTTPGetThread::DeliverEnd() {
    try {
        DoTerminate();
    } catch (...) {
        // A completion handler's error ends with the handler; the object goes anyway.
    }
    emit Ended();
}

void THTTPGetThread::PassTurn(const std::string& Host) {
    // Outside the turns' lock: making a thread takes a while. A worker that the system gives no
    // thread passes the turn straight on, so that the workers queued behind it do not wait for
    // ever.
    while (THTTPGetThread* next = WorkerTurns::Pass(Host))
        if (next->Launch())
            break;
}

void THTTPGetThread::Terminate() {
    FTerminateRequested = true;
    {
        std::lock_guard lock(FExchangeMutex);
        if (FExchange)
            FExchange->Cancel();
    }
    // Still waiting for its turn: it starts now, without one, and ends at once.
    if (!FTurnHost.empty() && WorkerTurns::Withdraw(FTurnHost, this)) {
        FTurnHost.clear();
        (void)Launch(); // it has no turn to pass on
    }
}

void THTTPGetThread::Detach() {
    FDetached = true;
}

int THTTPGetThread::LiveWorkers() {
    return LiveWorkerCount.load();
}

bool THTTPGetThread::WaitForAllToEnd(int Milliseconds) {
    QDeadlineTimer deadline(Milliseconds);
    const auto left = [] { return LiveWorkerCount.load() > 0 || WorkerCarrier::Live() > 0; };
    while (left() && !deadline.hasExpired()) {
        // The timer bounds the wait; every worker call and every deletion wakes it sooner.
        QTimer wake;
        wake.setSingleShot(true);
        wake.start(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return !left();
}

void THTTPGetThread::Fail(std::string Reason, bool Transient) {
    if (!FailReason.empty())
        return;
    FailReason = std::move(Reason);
    FailTransient = Transient;
}

void THTTPGetThread::FailStatus(const http::ResponseHead& Head) {
    if (!FailReason.empty())
        return;
    FailedStatus = Head.Status;
    if (const std::string* asked = Head.Find("Retry-After"))
        RetryAfter = *asked;
    Fail(http::ReasonForStatus(Head.Status), http::IsTransientStatus(Head.Status));
}

THTTPGetThread* THTTPGetThread::RunOnCarrier() {
    try {
        auto exchange = std::make_unique<http::Exchange>();
        {
            // A cancel that came before this finds the termination request set; one that comes
            // after finds the exchange.
            std::lock_guard lock(FExchangeMutex);
            FExchange = std::move(exchange);
        }
        Execute();
    } catch (const std::exception& error) {
        CloseTarget();
        Success = false;
        Fail(error.what());
    } catch (...) {
        CloseTarget();
        Success = false;
        Fail("unexpected error");
    }
    if (Terminated() && !Success) {
        FailReason = http::ReasonCancelled;
        FailTransient = false;
    }
    if (Success)
        FailReason.clear();
    else if (FailReason.empty())
        FailReason = "failed";
    std::unique_ptr<http::Exchange> done;
    {
        std::lock_guard lock(FExchangeMutex);
        done = std::move(FExchange);
    }
    done.reset();
    // Done with the network. The outcome goes to the main thread, which deletes this object
    // after it: nothing here may touch it from then on. The main thread reads the host's name
    // too (a cancel), so it is copied, not taken.
    const std::string host = FTurnHost;
    PostEnd();
    // The host's next worker runs on this thread while the outcome is delivered.
    return host.empty() ? nullptr : WorkerTurns::Pass(host);
}

void THTTPGetThread::Synchronize(void (THTTPGetThread::*Method)()) {
    FCall.Owner = this;
    FCall.Method = Method;
    FCall.CallOnMainThread();
}

void THTTPGetThread::DoTerminate() {
    if (FDetached || !OnTerminate)
        return;
    const TNotifyEvent handler = OnTerminate;
    handler(this);
}

void THTTPGetThread::NotifyProgress() {
    if (FDetached || !OnProgress)
        return;
    try {
        OnProgress(this, FileSize,
                   static_cast<std::int32_t>(static_cast<std::uint32_t>(BytesRead) +
                                             static_cast<std::uint32_t>(ResumeFrom)));
    } catch (...) {
        // The report failed: the transfer ends as failed.
        FProgressFailed = true;
    }
}

// ---- THTTPGet ----

THTTPGet::THTTPGet(QObject* AOwner) : QObject(AOwner) {}

THTTPGet::~THTTPGet() {
    CancelTransfer();
    // The worker runs on; it must not reach this component or its handlers any more.
    if (Worker) {
        Worker->Detach();
        Worker = nullptr;
    }
}

void THTTPGet::StartTransfer() {
    if (Worker)
        return;
    FailReason.clear();
    Refused = false;
    // File mode always: every user of the component names a target, and a missing name is a
    // mistake to report as a failed transfer, not a request for the body in memory.
    auto* worker = new THTTPGetThread(AcceptTypes, Agent, URL, FileName, UserName, Password,
                                      PostQuery, Referer, BinaryData, UseCache, OnProgress, true);
    worker->HeaderLines = HeaderLines;
    worker->DrainRefusals = DrainRefusals;
    worker->AlwaysJournal = AlwaysJournal;
    worker->Cookies = Cookies;
    worker->BodyCheck = BodyCheck;
    worker->OnTerminate = [this](QObject* Sender) { ThreadDone(Sender); };
    Worker = worker;
    worker->Start();
    if (!WaitThread)
        return;
    // Run the main thread's events here, the worker's reports and its outcome among them,
    // until the outcome has cleared Worker. A handler may free this component meanwhile.
    QPointer<THTTPGet> self(this);
    while (self && self->Worker)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void THTTPGet::CancelTransfer() {
    if (!Worker)
        return;
    Worker->Terminate();
    Worker->Success = false;
}

void THTTPGet::ThreadDone(QObject*) {
    THTTPGetThread* worker = Worker;
    if (!worker)
        return;
    Success = worker->Success.load();
    // A cancel that came after the worker's verdict clears only Success.
    FailReason = Success                      ? std::string()
                 : worker->FailReason.empty() ? std::string(http::ReasonCancelled)
                                              : worker->FailReason;
    const bool told = !Success && !worker->FailReason.empty();
    FailTransient = told && worker->FailTransient;
    FailedStatus = told ? worker->FailedStatus : 0;
    RetryAfter = told ? worker->RetryAfter : std::string();
    Refused = !Success && worker->Refused;
    QPointer<THTTPGet> self(this);
    try {
        if (Success && worker->ToFile) {
            if (const TOnDoneFileEvent handler = OnDoneFile)
                handler(this, worker->FileName, worker->FileSize);
        } else if (Success) {
            if (const TOnDoneStringEvent handler = OnDoneString)
                handler(this, worker->ResultString);
        } else if (const TNotifyEvent handler = OnError) {
            handler(this);
        }
    } catch (...) {
        // An outcome handler's error must not unwind through the worker's call.
    }
    if (self)
        Worker = nullptr;
}
