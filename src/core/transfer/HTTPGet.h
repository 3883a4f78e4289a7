#pragma once
// The download component THTTPGet and its worker THTTPGetThread: one HTTP transfer into a file
// on a thread of its own, with every progress report delivered on the main thread while the
// worker waits, and the outcome delivered there once the worker has ended. The thread is lent
// to the worker for its run (see WorkerCarrier.h). An interrupted transfer
// resumes: a one-line journal beside the target (target name + ".log") keeps the server's
// Last-Modified value, and when the server reports the same value again only the missing bytes are
// requested. No cut file is ever without its journal; a new file whose whole body comes in the
// first block cannot be cut, and gets none: it is named only once it is whole.
#include "http/BrowserCookie.h"
#include "text/Result.h"
#include "transfer/MainThreadSync.h"

#include <QObject>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using TOnProgressEvent = std::function<void(QObject* Sender, int TotalSize, int Readed)>;
using TOnDoneFileEvent = std::function<void(QObject* Sender, std::string FileName, int FileSize)>;
using TOnDoneStringEvent = std::function<void(QObject* Sender, std::string Result)>;
using TNotifyEvent = std::function<void(QObject* Sender)>;

// What a look at the first bytes of a body decides (see THTTPGet::BodyCheck).
struct BodyVerdict {
    enum class Decision { NeedMore, Go, Stop };
    Decision Is = Decision::NeedMore;
    std::string Reason; // for Stop: why, in a user's words
};
// Runs on the worker's thread with the body from its first byte (also when the transfer
// resumes a file) for as long as it answers NeedMore; Whole: the body has ended.
using TBodyCheck = std::function<BodyVerdict(std::string_view FirstBytes, bool Whole)>;

// Splits an address into host, object path (from the first "/" on, query included) and port
// text. A leading "http://" or "https://" in any letter case is removed; any other text before
// the first "/" is the host part. Port keeps its incoming value when the host part names none.
void SplitUrl(const std::string& URL, std::string& Host, std::string& ObjectName,
              std::string& Port);

// The resume journal's file helpers. A failure's reason names the step and the file, followed by
// the system's words ("cannot open /a/b.jpg.log: Permission denied"), with the system's error
// number beside it.

// The first line of a text file (without its line break), empty when it holds none.
Result<std::string> ReadFirstLine(const std::string& FileName);

// The current size of an existing file.
Result<std::int64_t> FileSizeOf(const std::string& FileName);

// Replaces the file by one holding Text followed by CR LF.
Result<void> WriteSingleLine(const std::string& Text, const std::string& FileName);

// Where a transfer of URL goes: over TLS for an "https://" address (any letter case), to the
// port the address names, else the scheme's port (also when the named port is not a number).
struct TTransferAddress {
    bool Secure = false;
    std::string Host;
    std::string ObjectName;
    int Port = 80;
};
TTransferAddress TransferAddress(const std::string& URL);
// The address a transfer of URL connects to, in the HTTP layer's form, or why there is none.
Result<std::string> ConnectAddress(const std::string& URL);

namespace http {
class Exchange;
struct Outcome;
struct ResponseHead;
} // namespace http

class THTTPGetThread : public QObject {
    Q_OBJECT

public:
    // Copies the settings; the thread starts with Start(), after the creator has attached
    // OnTerminate.
    THTTPGetThread(std::string AcceptTypes, std::string Agent, std::string URL,
                   std::string FileName, std::string UserName, std::string Password,
                   std::string PostQuery, std::string Referer, bool BinaryData, bool UseCache,
                   TOnProgressEvent OnProgress, bool ToFile);
    ~THTTPGetThread() override;

    std::string AcceptTypes;
    std::string Agent;
    std::string URL;
    std::string FileName;
    std::string ResultString;
    std::string UserName;
    std::string Password;
    std::string PostQuery;
    std::string Referer;
    bool BinaryData; // the component's, carried along; no step of a transfer depends on it
    bool UseCache;
    // Written by the worker, cleared by a cancel from the main thread.
    std::atomic<bool> Success{false};
    std::int32_t FileSize = 0;
    // true: the body goes into FileName (with the journal and resuming); false: string mode,
    // the body collects in ResultString and no file is touched. THTTPGet always starts file
    // mode, and nothing in the program starts string mode today: it stays because it is the
    // worker's half of the component's OnDoneString outcome, and its tests keep it working.
    bool ToFile;
    std::int64_t ResumeFrom = 0;
    std::int32_t BytesRead = 0;
    TOnProgressEvent OnProgress;
    // Why the transfer failed, in a user's words; empty after success. Written by the worker,
    // read by the completion handler after the thread has ended.
    std::string FailReason;
    // What else the first failure left, for a caller that tries again: whether the same request
    // may succeed later (a busy server, a dropped connection, a time-out, a cut body), the HTTP
    // status that failed it (0: none) and that response's Retry-After value. Written and read
    // as FailReason.
    bool FailTransient = false;
    int FailedStatus = 0;
    std::string RetryAfter;
    // Header lines of the caller's, laid over the worker's own (http::HeaderLinesWith). Set
    // before Start.
    std::vector<std::string> HeaderLines;
    // A refusal (an answer that is no success) with a small body is read to its end, so that
    // its connection stays open; else it is dropped unread. Set before Start.
    bool DrainRefusals = false;
    // See THTTPGet::AlwaysJournal. Set before Start.
    bool AlwaysJournal = false;
    // See THTTPGet::Cookies. Set before Start.
    std::shared_ptr<const http::BrowserCookies> Cookies;

    // The component's; empty: none.
    TBodyCheck BodyCheck;
    // The check stopped the transfer; FailReason says why. Written by the worker.
    bool Refused = false;

    // Completion handler: runs on the main thread once the worker's run has ended; the object
    // is deleted right afterwards.
    TNotifyEvent OnTerminate;

    // Runs the worker on a thread, or queues it until one of its host's turns is free (see
    // WorkerTurns.h).
    void Start();
    // Main thread: asks the transfer to stop; a transfer waiting on the network ends at once.
    // Also holds when asked before the thread has started.
    void Terminate();
    bool Terminated() const { return FTerminateRequested.load(); }
    // True once the worker's run is over: from its outcome on, nothing runs for it any more.
    bool RunEnded() const { return FRunEnded.load(std::memory_order_relaxed); }
    // Main thread: the worker calls neither OnProgress nor OnTerminate any more. For an owner
    // that goes away while the transfer still runs.
    void Detach();

    // Workers that exist (running, or ended and not yet deleted).
    static int LiveWorkers();
    // Runs the main thread's events until no worker and no thread of theirs exists or
    // Milliseconds have passed; true when none is left. For the end of the program, after every
    // transfer has been cancelled.
    static bool WaitForAllToEnd(int Milliseconds);

signals:
    // Main thread: the outcome has been delivered; the object goes once this has returned.
    void Ended();

private:
    friend class WorkerCarrier;
    // The worker's thread: the whole run, after which the outcome is on its way to the main
    // thread and this object may be gone. Returns the worker that its host's turn passed to,
    // to run next on the same thread; null when none was waiting.
    THTTPGetThread* RunOnCarrier();
    void Execute();
    void ExecuteFile();
    void ExecuteString();
    // The state of one file-mode transfer across its one or two requests.
    struct FileRun;
    // The checks that the first response's head passes in both modes: not cancelled, a success
    // status, and a Content-Length that is either not counted or a 32-bit number (taken into
    // FileSize). false: the transfer ends, with its reason kept.
    bool AcceptFirstHead(const http::ResponseHead& Head);
    // Reads the journal beside the target: the stored Last-Modified value, and when there is
    // one, the target's size into ResumeFrom. false: either could not be read (reason kept).
    bool ReadJournal(FileRun& Run);
    // File mode's answer to the first head (the journal, and whether to resume, write afresh
    // or end) and to the head of the range request; false closes the request.
    bool TakeFileHead(const http::ResponseHead& Head, FileRun& Run);
    // The journal with the server's Last-Modified value (or empty, with AlwaysJournal); false
    // when it could not be written (reason kept).
    bool WriteJournal(const FileRun& Run);
    // Writing afresh: the journal, then the target opened (truncated). With Deferred, for a
    // new file whose whole body may come in one block, neither happens before the body.
    bool BeginFreshTarget(FileRun& Run);
    // The first block of a deferred target: the whole body, once reported, makes the file at
    // once (see CreateWholeFile), with no journal, as no cut file can be left; anything else
    // begins the target as usual. false ends the transfer.
    bool TakeFirstBlock(const char* Data, std::size_t Size, FileRun& Run);
    // With DrainRefusals: true (and the body read and dropped) for a first head that failed by
    // its status and announces a small body.
    bool DrainRefusal(const http::ResponseHead& Head, FileRun& Run);
    bool TakeRangeHead(const http::ResponseHead& Head, FileRun& Run);
    // File mode's verdict once its requests have ended: true when the target is whole.
    bool FileVerdict(const FileRun& Run, const http::Outcome& Ended);
    // One piece of body (at most 1025 bytes) handed on like one read; false ends the transfer.
    bool TakePiece(const char* Data, std::uint32_t Size);
    // A block of body, piece after piece, each reported when Report is set.
    bool TakePieces(const char* Data, std::size_t Size, bool Report);
    bool TakeBody(const char* Data, std::size_t Size);
    // Main thread, while the worker waits: the pieces of FBlock, each written and reported.
    void TakeReportedBlock();
    bool FlushTarget();
    // Opens the target: at ResumeFrom without truncation, or created afresh (truncated).
    bool OpenTarget(bool Resume);
    // The address to connect to; nullopt when the transfer must not go on (cancelled before
    // connecting, or an address that names no usable host, whose reason is kept).
    std::optional<std::string> AddressToConnect();
    // Flushes and closes the target; false when that failed.
    bool CloseTarget();
    void NotifyProgress();
    void DoTerminate();
    // Main thread: runs the worker on a thread of its own; false when the system refused one:
    // the transfer has then failed at once, and its outcome comes on the main thread as any
    // other.
    bool Launch();
    // Main thread: hands a turn of Host to the first worker queued for it that gets a thread.
    static void PassTurn(const std::string& Host);
    // The worker's end, from any thread: once the main thread has it, it delivers the outcome
    // and deletes the object. Nothing may touch the object after this call.
    void PostEnd();
    // Main thread, once the worker's run has ended (or it got no thread): its outcome.
    void DeliverEnd();
    struct EndDesk;
    // Runs Method on the main thread and waits until it has run there.
    void Synchronize(void (THTTPGetThread::*Method)());

    // Keeps the first reason given for a failure, and whether it may pass; later ones are
    // consequences of it.
    void Fail(std::string Reason, bool Transient = false);
    // The failure of a response's status, with its Retry-After.
    void FailStatus(const http::ResponseHead& Head);

    // The body check: the first bytes gathered so far, and whether it has decided to go on.
    // false from TakeChecked stops the transfer as refused.
    bool TakeChecked(const char* Data, std::size_t Size, bool Whole);
    // Before a range is appended to a file on disk: the check sees that file's first bytes.
    bool CheckBytesOnDisk();
    // A refused transfer leaves neither its target nor its journal.
    void RemoveRefused(const std::string& Journal);
    std::string FCheckBytes;
    bool FCheckSettled = false;

    // Made on the worker's thread when its body begins and dropped as soon as the transfer has
    // ended, so that the main thread's start pass does not pay for it and a worker that waits
    // for its outcome to be delivered holds no connection. The mutex guards the pointer against
    // a cancel from the main thread.
    std::unique_ptr<http::Exchange> FExchange;
    std::mutex FExchangeMutex;
    std::atomic<bool> FTerminateRequested{false};
    std::atomic<bool> FRunEnded{false}; // set as the run ends, before its end is posted
    bool FReportProgress = false;       // fixed at construction: the worker makes progress calls
    bool FDetached = false;             // main thread only
    // The host whose turn this worker has or waits for (see WorkerTurns.h); empty when it takes
    // none. Set on the main thread before the worker runs, read by the worker as it ends.
    std::string FTurnHost;
    bool FProgressFailed = false; // written on the main thread while the worker waits
    // The worker's call to the main thread, one at a time.
    struct MainThreadCall final : SyncCall {
        THTTPGetThread* Owner = nullptr;
        void (THTTPGetThread::*Method)() = nullptr;
        void Run() override { (Owner->*Method)(); }
    } FCall;
    // The target and what is written to it belong to the worker, and to the main thread while
    // the worker waits for a block to be reported.
    std::FILE* FTarget = nullptr;
    std::unique_ptr<char[]> FTargetBuffer; // the target's write buffer while it is open
    std::size_t FBuffered = 0;             // bytes written since the buffer last went to disk
    bool FTargetFailed = false;
    // The pieces of a whole first block are counted and reported before the block is written.
    bool FHoldPieces = false;
    // The block being reported, and whether all of it was taken.
    const char* FBlock = nullptr;
    std::size_t FBlockBytes = 0;
    bool FBlockTaken = false;
};

class THTTPGet : public QObject {
    Q_OBJECT

public:
    explicit THTTPGet(QObject* AOwner);
    ~THTTPGet() override;

    std::string AcceptTypes = "*/*";
    std::string Agent = "Quillmar HTTPGet";
    // A property of the component (the window and the list runner set it to true); it is
    // handed to the worker, and no step of a transfer depends on it.
    bool BinaryData = false;
    std::string URL;
    bool UseCache = false;
    std::string FileName;
    std::string UserName;
    std::string Password;
    std::string PostQuery;
    std::string Referer;
    bool WaitThread = false;
    THTTPGetThread* Worker = nullptr;
    TNotifyEvent OnError;
    bool Success = false;
    // Why the last delivered transfer failed ("HTTP 404", "connection refused", "timed out",
    // "disk full", "cut short after N of M bytes", "cancelled", ...): set before OnError runs;
    // empty while a transfer runs and after one that succeeded.
    std::string FailReason;
    // With FailReason, what the delivered failure left for a caller that tries again (see
    // THTTPGetThread::FailTransient): the window does not.
    bool FailTransient = false;
    int FailedStatus = 0;
    std::string RetryAfter;
    // Header lines laid over the component's own, each replacing those of its field name
    // (http::HeaderLinesWith); empty for the window.
    std::vector<std::string> HeaderLines;
    // A refusal's small body is read to its end so that the connection stays open for the next
    // request (the list runner, which tries again); the window drops it unread.
    bool DrainRefusals = false;
    // A cut file always keeps a journal beside it, an empty one when the server sends no
    // Last-Modified: a later run then never takes it for a whole one (the list runner). Without
    // it, as in the window, only a Last-Modified value is written.
    bool AlwaysJournal = false;
    // Cookies of the browser that showed the picture (null: none): held in memory only, shared
    // by the pictures of one page, sent to the hosts and paths they belong to, never written.
    std::shared_ptr<const http::BrowserCookies> Cookies;
    TOnProgressEvent OnProgress;
    TOnDoneFileEvent OnDoneFile;
    // The outcome of a string-mode worker (see THTTPGetThread::ToFile). StartTransfer always
    // starts file mode, also with an empty FileName, which then fails as a file that cannot be
    // created; so through the component this never runs. It stays with string mode, as the
    // third of the component's outcome events.
    TOnDoneStringEvent OnDoneString;
    // Looks at the first bytes of every body before they are kept: Stop ends the transfer at
    // once, with its target and journal removed, Refused set and the check's reason as
    // FailReason. With a check the first request asks for the first 16 KiB only (and the rest,
    // once the check lets it, as a resumption does), so a server that honours ranges sends no
    // more of a refused body than that. Must be safe to call on any thread.
    TBodyCheck BodyCheck;
    // The last delivered transfer was stopped by BodyCheck; set before OnError runs.
    bool Refused = false;

    void StartTransfer();
    void CancelTransfer();

private:
    void ThreadDone(QObject* Sender);
};
