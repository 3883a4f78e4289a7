// The worker's transfer body: one request (two when resuming), the journal, the target, the
// progress reports and the verdict. Runs on the worker's thread. The termination request is
// tested wherever the transfer would otherwise go on to a stage that leaves a trace: before
// connecting, when the head arrives, before the target is opened, before each piece is written.
#include "transfer/HTTPGet.h"

#include "system/SafeSave.h"
#include "transfer/ReportBatch.h"

#include "http/Exchange.h"
#include "http/FailReason.h"

#include <cerrno>
#include <charconv>
#include <sys/stat.h>
#include <system_error>

using http::Ending;
using http::Outcome;
using http::Request;
using http::ResponseHead;

namespace {

// The body is handed on in pieces of at most this many bytes, one progress report each.
constexpr std::size_t PieceBytes = 1025;
// The body comes in blocks of at most this many bytes: what the network has handed over,
// gathered until the block is full or the network pauses (see http::Request::GatherBytes).
// Each block is one visit of the main thread, so a picture of 64 KiB that arrives at once is
// one visit and not four (libcurl hands on 16 KiB at a time). The target's write buffer is
// several blocks: while the network keeps up, several full blocks go to the system in one
// write. A shorter block means the network handed over all it had; its pieces go to disk at
// once, so that what has been reported is on disk while the network pauses.
constexpr std::size_t ReceiveBlockBytes = 64 * 1024;
constexpr std::size_t TargetBufferBytes = 4 * ReceiveBlockBytes;
// Header values longer than these buffers (less the terminating zero) count as absent.
constexpr std::size_t LengthBufferBytes = 2048;
constexpr std::size_t DateBufferBytes = 256;
// With a body check, the first request asks for this many bytes: enough for the headers of
// nearly every picture, and all a server that honours ranges sends of a refused one.
constexpr std::size_t ProbeBytes = 16 * 1024;
// The check sees at most this much of a body; one still undecided then is kept unjudged. JPEG
// metadata in front of the frame header rarely reaches a few hundred KiB.
constexpr std::size_t CheckBytesLimit = 4 * 1024 * 1024;

const char* const FormContentType = "Content-Type: application/x-www-form-urlencoded";

bool IsRegularFile(const std::string& Path) {
    struct stat status {};
    return ::stat(Path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Nothing at all has the name Path (not even a dangling link).
bool IsAbsent(const std::string& Path) {
    struct stat status {};
    return ::lstat(Path.c_str(), &status) != 0 && errno == ENOENT;
}

// A decimal signed 32-bit integer, nothing else.
bool ParseInt32(std::string_view Text, std::int32_t& Value) {
    const std::optional<long long> value = http::ParseDecimal(Text);
    if (!value || *value < INT32_MIN || *value > INT32_MAX)
        return false;
    Value = static_cast<std::int32_t>(*value);
    return true;
}

// The first byte position of a "bytes first-last/complete" range; -1 when it names none.
std::int64_t RangeStart(const std::string* ContentRange) {
    if (!ContentRange)
        return -1;
    std::string_view text = *ContentRange;
    if (!text.starts_with("bytes"))
        return -1;
    text.remove_prefix(5);
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    std::int64_t start = 0;
    const char* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, start);
    if (error != std::errc() || next == text.data() || next == end || *next != '-' ||
        text.front() == '-')
        return -1;
    return start;
}

// The total length of a "bytes first-last/complete" range; -1 when it names none.
std::int64_t RangeTotal(const std::string* ContentRange) {
    if (!ContentRange)
        return -1;
    const std::size_t slash = ContentRange->rfind('/');
    if (slash == std::string::npos)
        return -1;
    const std::optional<long long> total =
        http::ParseDecimal(std::string_view(*ContentRange).substr(slash + 1));
    return total ? *total : -1;
}

// The request every transfer starts with; a resumption adds its range to it.
Request BaseRequest(const THTTPGetThread& Worker, std::string Address) {
    Request request;
    request.Address = std::move(Address);
    request.PathAsIs = true;
    request.Http11 = true;
    request.Agent = Worker.Agent;
    // Room for a whole block and the head before it: a picture of one block that has arrived
    // is read from the network in one go.
    request.BufferBytes = static_cast<long>(2 * ReceiveBlockBytes);
    request.GatherBytes = ReceiveBlockBytes;
    request.Referer = Worker.Referer;
    request.Cookies = Worker.Cookies;
    request.UserName = Worker.UserName;
    request.Password = Worker.Password;
    // The accept list holds one entry, "Accept: " and the accepted types: the header line.
    request.HeaderLines.push_back("Accept: " + Worker.AcceptTypes);
    if (!Worker.UseCache) {
        // Served by the origin server, not by a cache on the way.
        request.HeaderLines.push_back("Cache-Control: no-cache");
        request.HeaderLines.push_back("Pragma: no-cache");
    }
    request.Post = !Worker.PostQuery.empty();
    if (request.Post) {
        request.HeaderLines.push_back(FormContentType);
        request.PostBody = Worker.PostQuery;
    }
    if (!Worker.HeaderLines.empty())
        request.HeaderLines =
            http::HeaderLinesWith(std::move(request.HeaderLines), Worker.HeaderLines);
    return request;
}

// A first response's Content-Length value when it counts; one longer than its buffer (less the
// terminating zero) counts as absent.
const std::string* AnnouncedLength(const ResponseHead& Head) {
    const std::string* length = Head.Find("Content-Length");
    return length && length->size() < LengthBufferBytes ? length : nullptr;
}

// What the head of a response leads to.
enum class Plan {
    None,     // nothing is written; the transfer fails
    Write,    // the body goes into the target (or into ResultString)
    Resume,   // the first request is dropped; the rest is asked for with a range
    Complete, // the target already holds the whole file
    Drain,    // a refusal's small body, read and dropped; the transfer fails
};

// A refusal's body is read rather than dropped up to this size: dropping a body unread closes
// the connection, and a retry (or the next picture) would then pay for a new one.
constexpr long long DrainBytes = 64 * 1024;

} // namespace

void THTTPGetThread::Execute() {
    if (ToFile)
        ExecuteFile();
    else
        ExecuteString();
}

bool THTTPGetThread::OpenTarget(bool Resume) {
    FTarget = std::fopen(FileName.c_str(), Resume ? "r+be" : "wbe");
    if (!FTarget) {
        Fail(http::ReasonForFile("cannot create the file", errno));
        return false;
    }
    // Without the larger buffer the file keeps stdio's own; nothing else changes.
    FTargetBuffer = std::make_unique_for_overwrite<char[]>(TargetBufferBytes);
    (void)std::setvbuf(FTarget, FTargetBuffer.get(), _IOFBF, TargetBufferBytes);
    if (Resume && ::fseeko(FTarget, static_cast<off_t>(ResumeFrom), SEEK_SET) != 0) {
        Fail(http::ReasonForFile("cannot continue the file", errno));
        CloseTarget();
        return false;
    }
    return true;
}

bool THTTPGetThread::CloseTarget() {
    if (!FTarget)
        return !FTargetFailed;
    const bool closed = std::fclose(FTarget) == 0;
    if (!closed)
        Fail(http::ReasonForFile("cannot write the file", errno));
    FTarget = nullptr;
    FTargetBuffer.reset();
    FBuffered = 0;
    return closed && !FTargetFailed;
}

bool THTTPGetThread::TakePiece(const char* Data, std::uint32_t Size) {
    // Cancelled during the body: no further piece is written.
    if (Terminated())
        return false;
    if (ToFile && !FHoldPieces) {
        if (std::fwrite(Data, 1, Size, FTarget) != Size) {
            Fail(http::ReasonForFile("cannot write the file", errno));
            FTargetFailed = true;
            return false;
        }
        FBuffered += Size;
    } else {
        ResultString.append(Data, Size);
    }
    BytesRead = static_cast<std::int32_t>(static_cast<std::uint32_t>(BytesRead) + Size);
    return true;
}

bool THTTPGetThread::TakePieces(const char* Data, std::size_t Size, bool Report) {
    for (std::size_t offset = 0; offset < Size; offset += PieceBytes) {
        if (!TakePiece(Data + offset,
                       static_cast<std::uint32_t>(std::min(PieceBytes, Size - offset))))
            return false;
        if (!Report)
            continue;
        NotifyProgress();
        if (FProgressFailed) {
            Fail("the progress report failed");
            return false;
        }
    }
    return true;
}

void THTTPGetThread::TakeReportedBlock() {
    ReportBatch::Scope batch;
    FBlockTaken = TakePieces(FBlock, FBlockBytes, true);
    if (!batch.Close()) {
        Fail("the progress report failed");
        FBlockTaken = false;
    }
}

bool THTTPGetThread::FlushTarget() {
    FBuffered = 0;
    if (std::fflush(FTarget) == 0)
        return true;
    Fail(http::ReasonForFile("cannot write the file", errno));
    FTargetFailed = true;
    return false;
}

bool THTTPGetThread::TakeBody(const char* Data, std::size_t Size) {
    if (!FReportProgress) {
        if (!TakePieces(Data, Size, false))
            return false;
    } else {
        // The block's pieces are written and reported one after another in a single visit of
        // the main thread, each written before its report and none before the report of the
        // one before it has returned; this worker waits throughout. One visit per block
        // instead of one per piece spares a hand-over of the processor for every piece once
        // several transfers stream at once. The buffer gets room for the whole block first,
        // so that the main thread never waits for the disk.
        if (FTarget && FBuffered + Size >= TargetBufferBytes && !FlushTarget())
            return false;
        FBlock = Data;
        FBlockBytes = Size;
        Synchronize(&THTTPGetThread::TakeReportedBlock);
        if (!FBlockTaken)
            return false;
    }
    return !FTarget || Size >= ReceiveBlockBytes || FlushTarget();
}

// One file-mode transfer across its one or two requests.
struct THTTPGetThread::FileRun {
    std::string Journal;     // beside the target
    std::string Stored;      // the journal's line before this transfer; empty: none
    Plan Next = Plan::None;  // what the last head led to
    bool Announced = false;  // the first response carried a usable Content-Length
    bool Probe = false;      // the first request asks for the first bytes only
    bool Partial = false;    // ... and the server answered with those bytes only
    std::string Fresh;       // the server's Last-Modified value; empty: none
    bool NoneOnDisk = false; // neither the target nor its journal existed as the transfer began
    bool Deferred = false;   // writing afresh, with journal and target left until the body
};

bool THTTPGetThread::AcceptFirstHead(const ResponseHead& Head) {
    // Cancelled when the head arrives: nothing of the answer is acted on.
    if (Terminated())
        return false;
    // Only a success answer is taken; an error page would later pass for the picture.
    if (Head.Status / 100 != 2) {
        FailStatus(Head);
        return false;
    }
    const std::string* length = AnnouncedLength(Head);
    if (length && !ParseInt32(*length, FileSize)) {
        Fail("unusable length " + *length);
        return false;
    }
    return true;
}

bool THTTPGetThread::DrainRefusal(const ResponseHead& Head, FileRun& Run) {
    if (!DrainRefusals || Terminated() || FailedStatus == 0)
        return false;
    const std::string* length = Head.Find("Content-Length");
    const std::optional<long long> announced = length ? http::ParseDecimal(*length) : std::nullopt;
    if (!announced || *announced < 0 || *announced > DrainBytes)
        return false;
    Run.Next = Plan::Drain;
    return true;
}

bool THTTPGetThread::TakeFileHead(const ResponseHead& Head, FileRun& Run) {
    // An empty body has no bytes to give: the check judges it as it is.
    if (Run.Probe && Head.Status == 416 && !Terminated()) {
        if (!TakeChecked(nullptr, 0, true))
            return false;
    }
    if (!AcceptFirstHead(Head))
        return DrainRefusal(Head, Run);
    Run.Announced = AnnouncedLength(Head) != nullptr;
    if (Run.Probe && Head.Status == 206) {
        // The first bytes of the body; its length is in the range's total.
        const std::string* range = Head.Find("Content-Range");
        const std::int64_t total = RangeTotal(range);
        if (RangeStart(range) != 0 || total < 0) {
            Fail("HTTP 206 for another range");
            return false;
        }
        if (total > INT32_MAX) {
            Fail("unusable length " + std::to_string(total));
            return false;
        }
        FileSize = static_cast<std::int32_t>(total);
        Run.Announced = true;
        Run.Partial = true;
    }
    const std::string* date = Head.Find("Last-Modified");
    Run.Fresh = date && date->size() < DateBufferBytes ? *date : std::string();
    BytesRead = 0;
    if (!Run.Stored.empty() && Run.Fresh == Run.Stored) {
        if (!WriteJournal(Run) || Terminated())
            return false;
        Run.Next = Plan::Resume; // this request is closed with its body unread
        return false;
    }
    ResumeFrom = 0;
    // A new file that fits in the first block may arrive whole in it; a journal and an open
    // target would then only be made to be removed again (three file system calls a file).
    Run.Deferred = Run.NoneOnDisk && Run.Announced && FileSize > 0 &&
                   static_cast<std::size_t>(FileSize) <= ReceiveBlockBytes;
    if (Run.Deferred) {
        Run.Next = Plan::Write;
        return !Terminated();
    }
    return BeginFreshTarget(Run);
}

bool THTTPGetThread::WriteJournal(const FileRun& Run) {
    if (Run.Fresh.empty() && !AlwaysJournal)
        return true;
    if (const Result<void> written = WriteSingleLine(Run.Fresh, Run.Journal); !written.Ok()) {
        Fail(http::ReasonForFile("cannot write the resume journal", written.ErrorNumber));
        return false;
    }
    return true;
}

bool THTTPGetThread::BeginFreshTarget(FileRun& Run) {
    Run.Deferred = false;
    if (!WriteJournal(Run))
        return false;
    // Cancelled after the journal: the target is neither opened nor truncated.
    if (Terminated())
        return false;
    if (!OpenTarget(false))
        return false;
    Run.Next = Plan::Write;
    return true;
}

bool THTTPGetThread::TakeFirstBlock(const char* Data, std::size_t Size, FileRun& Run) {
    Run.Deferred = false;
    if (Terminated())
        return false;
    // Bytes that the check has not yet let through wait on disk with their journal, as ever.
    const bool checked = !BodyCheck || FCheckSettled;
    if (!checked || static_cast<std::int64_t>(Size) != FileSize)
        return BeginFreshTarget(Run) && TakeBody(Data, Size);
    // The whole body: its pieces are reported first, and once all of them have been, the file
    // is made in one go.
    FHoldPieces = true;
    const bool taken = TakeBody(Data, Size);
    FHoldPieces = false;
    if (taken) {
        const Result<bool> made = CreateWholeFile(FileName, std::string_view(Data, Size));
        if (!made.Ok()) {
            Fail(http::ReasonForFile("cannot write the file", made.ErrorNumber));
            FTargetFailed = true;
            return false;
        }
        if (*made.Value)
            return true;
    }
    // A report that ended the transfer, or a folder that makes no unnamed files: what has been
    // reported goes to disk as it always did, behind its journal.
    const auto reported = static_cast<std::size_t>(BytesRead);
    if (!WriteJournal(Run) || !OpenTarget(false))
        return false;
    if (std::fwrite(Data, 1, reported, FTarget) != reported) {
        Fail(http::ReasonForFile("cannot write the file", errno));
        FTargetFailed = true;
        return false;
    }
    return taken;
}

bool THTTPGetThread::TakeRangeHead(const ResponseHead& Head, FileRun& Run) {
    if (Terminated())
        return false;
    switch (Head.Status) {
    case 206:
        // Only the continuation of what is on disk may be appended.
        if (RangeStart(Head.Find("Content-Range")) != ResumeFrom) {
            Fail("HTTP 206 for another range");
            return false;
        }
        if (!CheckBytesOnDisk())
            return false;
        if (!OpenTarget(true))
            return false;
        Run.Next = Plan::Write;
        return true;
    case 200:
        // The server ignored the range: the whole body, written afresh (and looked at afresh).
        ResumeFrom = 0;
        FCheckBytes.clear();
        FCheckSettled = false;
        if (!OpenTarget(false))
            return false;
        Run.Next = Plan::Write;
        return true;
    case 416:
        // Nothing left to send: the file on disk is already whole.
        if (Run.Announced && ResumeFrom >= FileSize)
            Run.Next = Plan::Complete;
        else
            FailStatus(Head);
        return false;
    default:
        FailStatus(Head);
        return false;
    }
}

bool THTTPGetThread::FileVerdict(const FileRun& Run, const Outcome& Ended) {
    if (Run.Next == Plan::Complete)
        return true;
    if (Run.Next != Plan::Write) {
        Fail(Ended.FailReason, Ended.Transient);
        return false;
    }
    const bool closed = CloseTarget();
    const bool whole = !Run.Announced || static_cast<std::int64_t>(BytesRead) ==
                                             static_cast<std::int64_t>(FileSize) - ResumeFrom;
    // Without an announced length only the framing tells whether the body is whole.
    const bool success = closed && Ended.How == Ending::Complete && whole;
    if (!success && closed && (Ended.How == Ending::Complete || Ended.How == Ending::Failed)) {
        const bool cut = Ended.How == Ending::Complete || Ended.FailReason.starts_with("cut short");
        // What is on disk stays with its journal: the next try asks for the rest.
        if (cut && Run.Announced)
            Fail(http::ReasonCutShort(ResumeFrom + BytesRead, FileSize), true);
        else
            Fail(Ended.FailReason, Ended.Transient || cut);
    }
    return success;
}

bool THTTPGetThread::ReadJournal(FileRun& Run) {
    struct stat target {};
    const bool found = ::stat(FileName.c_str(), &target) == 0;
    if (!found || !S_ISREG(target.st_mode)) {
        Run.NoneOnDisk = !found && errno == ENOENT && IsAbsent(Run.Journal);
        return true;
    }
    if (!IsRegularFile(Run.Journal))
        return true;
    Result<std::string> stored = ReadFirstLine(Run.Journal);
    if (!stored.Ok()) {
        Fail(stored.FailReason);
        return false;
    }
    Run.Stored = std::move(*stored.Value);
    if (Run.Stored.empty())
        return true;
    const Result<std::int64_t> size = FileSizeOf(FileName);
    if (!size.Ok()) {
        Fail(size.FailReason);
        return false;
    }
    ResumeFrom = *size.Value;
    return true;
}

bool THTTPGetThread::TakeChecked(const char* Data, std::size_t Size, bool Whole) {
    if (!BodyCheck || FCheckSettled)
        return true;
    FCheckBytes.append(Data ? Data : "", std::min(Size, CheckBytesLimit - FCheckBytes.size()));
    const BodyVerdict verdict = BodyCheck(FCheckBytes, Whole);
    if (verdict.Is == BodyVerdict::Decision::Stop) {
        Fail(verdict.Reason);
        Refused = true;
        FCheckSettled = true;
        return false;
    }
    if (verdict.Is == BodyVerdict::Decision::Go || FCheckBytes.size() >= CheckBytesLimit) {
        FCheckSettled = true;
        std::string().swap(FCheckBytes);
    }
    return true;
}

bool THTTPGetThread::CheckBytesOnDisk() {
    if (!BodyCheck || FCheckSettled)
        return true;
    // The bytes of the first request are still here when it is continued; a resumption of an
    // earlier run's file reads them back.
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::int64_t>(ResumeFrom, CheckBytesLimit));
    if (FCheckBytes.size() == wanted)
        return true;
    FCheckBytes.clear();
    std::string first(wanted, '\0');
    std::FILE* file = std::fopen(FileName.c_str(), "rbe");
    const std::size_t read = file ? std::fread(first.data(), 1, wanted, file) : 0;
    if (file)
        std::fclose(file);
    if (read != wanted) {
        Fail(http::ReasonForFile("cannot continue the file", errno));
        return false;
    }
    return TakeChecked(first.data(), first.size(), false);
}

void THTTPGetThread::RemoveRefused(const std::string& Journal) {
    CloseTarget();
    (void)std::remove(FileName.c_str()); // nothing may be left; a file already gone is fine
    (void)std::remove(Journal.c_str());
}

void THTTPGetThread::ExecuteFile() {
    ResumeFrom = 0;
    FileRun run;
    run.Journal = FileName + ".log";
    run.Probe = static_cast<bool>(BodyCheck);
    FCheckBytes.clear();
    FCheckSettled = false;
    // A journal or target that cannot be read ends the transfer before it connects.
    if (!ReadJournal(run)) {
        Success = false;
        return;
    }
    const std::optional<std::string> where = AddressToConnect();
    if (!where) {
        Success = false;
        return;
    }

    Request request = BaseRequest(*this, *where);
    if (run.Probe)
        request.HeaderLines.push_back("Range: bytes=0-" + std::to_string(ProbeBytes - 1));
    FExchange->OnBody = [this, &run](const char* Data, std::size_t Size) {
        if (run.Next == Plan::Drain)
            return true;
        if (run.Next != Plan::Write || !TakeChecked(Data, Size, false))
            return false;
        return run.Deferred ? TakeFirstBlock(Data, Size, run) : TakeBody(Data, Size);
    };
    FExchange->OnHead = [this, &run](const ResponseHead& Head) { return TakeFileHead(Head, run); };
    Outcome outcome = FExchange->Perform(request);
    if (run.Probe)
        request.HeaderLines.pop_back();
    // The first bytes were fine: the rest is asked for as a resumption asks, unless the file
    // changed in between.
    if (run.Next == Plan::Write && run.Partial && outcome.How == Ending::Complete && !Refused &&
        static_cast<std::int64_t>(BytesRead) < FileSize && !Terminated() && CloseTarget()) {
        run.Next = Plan::Resume;
        ResumeFrom = BytesRead;
        BytesRead = 0;
        if (!run.Fresh.empty())
            request.HeaderLines.push_back("If-Range: " + run.Fresh);
    }
    if (run.Next == Plan::Resume) {
        run.Next = Plan::None;
        request.HeaderLines.push_back("RANGE: bytes=" + std::to_string(ResumeFrom) + "-" +
                                      std::to_string(FileSize));
        FExchange->OnHead = [this, &run](const ResponseHead& Head) {
            return TakeRangeHead(Head, run);
        };
        outcome = FExchange->Perform(request);
    }
    FExchange->OnHead = nullptr;
    FExchange->OnBody = nullptr;

    // A body that ended before the check could decide is judged as it is.
    if (run.Next == Plan::Write && outcome.How == Ending::Complete && !Refused)
        (void)TakeChecked(nullptr, 0, true); // a refusal is read from Refused below
    bool success = !Refused && FileVerdict(run, outcome);
    CloseTarget();
    if (Refused) {
        RemoveRefused(run.Journal);
        success = false;
    }
    // A cancel that finds the body at its end still makes it a failure.
    if (Terminated())
        success = false;
    Success = success;
}

std::optional<std::string> THTTPGetThread::AddressToConnect() {
    // Cancelled before connecting: no connection is made.
    if (Terminated())
        return std::nullopt;
    Result<std::string> where = ConnectAddress(URL);
    if (!where.Ok()) {
        Fail(where.FailReason);
        return std::nullopt;
    }
    return std::move(where.Value);
}

void THTTPGetThread::ExecuteString() {
    ResumeFrom = 0;
    const std::optional<std::string> where = AddressToConnect();
    if (!where) {
        Success = false;
        return;
    }
    const Request request = BaseRequest(*this, *where);
    Plan plan = Plan::None;
    FExchange->OnBody = [this, &plan](const char* Data, std::size_t Size) {
        return plan == Plan::Write && TakeBody(Data, Size);
    };
    FExchange->OnHead = [this, &plan](const ResponseHead& Head) {
        if (!AcceptFirstHead(Head))
            return false;
        BytesRead = 0;
        ResultString.clear();
        plan = Plan::Write;
        return true;
    };
    const Outcome outcome = FExchange->Perform(request);
    FExchange->OnHead = nullptr;
    FExchange->OnBody = nullptr;

    // A body cut short still counts by what arrived.
    const bool ended =
        outcome.How == Ending::Complete || (outcome.How == Ending::Failed && outcome.HeadDelivered);
    Success = plan == Plan::Write && ended && BytesRead != 0 && !Terminated();
    if (!Success)
        Fail(BytesRead == 0 && outcome.FailReason.empty() ? "empty body" : outcome.FailReason,
             outcome.Transient);
}
