// The worker's transfer body: one request (two when resuming), the journal, the target, the
// progress reports and the verdict. Runs on the worker's thread; the checks of the termination
// request sit where the transfer would otherwise go on to the next stage.
#include "HTTPGet.h"

#include "HttpRequest.h"

#include <sys/stat.h>

using http_request::Ending;
using http_request::Outcome;
using http_request::Request;
using http_request::ResponseHead;

namespace {

// The body is handed on in pieces of at most this many bytes, one progress report each.
constexpr std::size_t PieceBytes = 1025;
// Header values longer than these buffers (less the terminating zero) count as absent.
constexpr std::size_t LengthBufferBytes = 2048;
constexpr std::size_t DateBufferBytes = 256;

const char* const FormContentType = "Content-Type: application/x-www-form-urlencoded";

bool IsRegularFile(const std::string& Path) {
    struct stat status {};
    return ::stat(Path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// A decimal signed 32-bit integer, nothing else.
bool ParseInt32(std::string_view Text, std::int32_t& Value) {
    bool negative = false;
    if (!Text.empty() && (Text.front() == '+' || Text.front() == '-')) {
        negative = Text.front() == '-';
        Text.remove_prefix(1);
    }
    if (Text.empty())
        return false;
    std::int64_t value = 0;
    for (char c : Text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
        if (value > std::int64_t{2147483648})
            return false;
    }
    if (negative)
        value = -value;
    if (value < INT32_MIN || value > INT32_MAX)
        return false;
    Value = static_cast<std::int32_t>(value);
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
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && digits < 18)
        start = start * 10 + (text[digits++] - '0');
    if (digits == 0 || digits >= text.size() || text[digits] != '-')
        return -1;
    return start;
}

// The request every transfer starts with; a resumption adds its range to it.
Request BaseRequest(const THTTPGetThread& Worker, const TTransferAddress& Address) {
    Request request;
    request.Secure = Address.Secure;
    request.Host = Address.Host;
    request.Port = Address.Port;
    request.ObjectName = Address.ObjectName;
    request.Agent = Worker.Agent;
    request.Referer = Worker.Referer;
    request.UserName = Worker.UserName;
    request.Password = Worker.Password;
    // The accept list holds one entry, "Accept: " and the accepted types, and that entry goes
    // out as the value of the Accept field.
    request.HeaderLines.push_back("Accept: Accept: " + Worker.AcceptTypes);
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
    return request;
}

// What the head of a response leads to.
enum class Plan {
    None,     // nothing is written; the transfer fails
    Write,    // the body goes into the target (or into ResultString)
    Resume,   // the first request is dropped; the rest is asked for with a range
    Complete, // the target already holds the whole file
};

} // namespace

void THTTPGetThread::Execute() {
    if (ToFile)
        ExecuteFile();
    else
        ExecuteString();
}

bool THTTPGetThread::OpenTarget(bool Resume) {
    FTarget = std::fopen(FileName.c_str(), Resume ? "r+be" : "wbe");
    if (!FTarget)
        return false;
    if (Resume && ::fseeko(FTarget, static_cast<off_t>(ResumeFrom), SEEK_SET) != 0) {
        CloseTarget();
        return false;
    }
    return true;
}

bool THTTPGetThread::CloseTarget() {
    if (!FTarget)
        return true;
    const bool closed = std::fclose(FTarget) == 0;
    FTarget = nullptr;
    return closed && !FTargetFailed;
}

bool THTTPGetThread::TakePiece(const char* Data, std::uint32_t Size) {
    if (Terminated()) // check D
        return false;
    ChunkBytes = Size;
    if (ToFile) {
        if (std::fwrite(Data, 1, Size, FTarget) != Size) {
            FTargetFailed = true;
            return false;
        }
    } else {
        ResultString.append(Data, Size);
    }
    BytesRead = static_cast<std::int32_t>(static_cast<std::uint32_t>(BytesRead) + Size);
    return !FReportProgress || ReportProgress();
}

bool THTTPGetThread::TakeBody(const char* Data, std::size_t Size) {
    for (std::size_t offset = 0; offset < Size; offset += PieceBytes)
        if (!TakePiece(Data + offset,
                       static_cast<std::uint32_t>(std::min(PieceBytes, Size - offset))))
            return false;
    return true;
}

void THTTPGetThread::ExecuteFile() {
    ResumeFrom = 0;
    const std::string journal = FileName + ".log";
    std::string stored;
    if (IsRegularFile(FileName) && IsRegularFile(journal)) {
        stored = ReadFirstLine(journal);
        if (!stored.empty())
            ResumeFrom = FileSizeOf(FileName);
    }
    const TTransferAddress address = TransferAddress(URL);
    if (Terminated()) { // check A
        Success = false;
        return;
    }

    Request request = BaseRequest(*this, address);

    Plan plan = Plan::None;
    bool announced = false; // the first response carried a usable Content-Length

    FExchange->OnBody = [this, &plan](const char* Data, std::size_t Size) {
        return plan == Plan::Write && TakeBody(Data, Size);
    };
    FExchange->OnHead = [&](const ResponseHead& Head) {
        if (Terminated()) // check B
            return false;
        // Only a success answer is saved; an error page would later pass for the picture.
        if (Head.Status / 100 != 2)
            return false;
        const std::string* length = Head.Find("Content-Length");
        if (length && length->size() < LengthBufferBytes) {
            if (!ParseInt32(*length, FileSize))
                return false;
            announced = true;
        }
        const std::string* date = Head.Find("Last-Modified");
        const std::string fresh = date && date->size() < DateBufferBytes ? *date : std::string();
        if (!fresh.empty()) {
            try {
                WriteSingleLine(fresh, journal);
            } catch (...) {
                return false;
            }
        }
        if (Terminated()) // check C
            return false;
        BytesRead = 0;
        if (!stored.empty() && fresh == stored) {
            plan = Plan::Resume; // this request is closed with its body unread
            return false;
        }
        ResumeFrom = 0;
        if (!OpenTarget(false))
            return false;
        plan = Plan::Write;
        return true;
    };
    Outcome outcome = FExchange->Perform(request);

    if (plan == Plan::Resume) {
        plan = Plan::None;
        request.HeaderLines.push_back("RANGE: bytes=" + std::to_string(ResumeFrom) + "-" +
                                      std::to_string(FileSize));
        FExchange->OnHead = [&](const ResponseHead& Head) {
            if (Terminated())
                return false;
            switch (Head.Status) {
            case 206:
                // Only the continuation of what is on disk may be appended.
                if (RangeStart(Head.Find("Content-Range")) != ResumeFrom || !OpenTarget(true))
                    return false;
                plan = Plan::Write;
                return true;
            case 200:
                // The server ignored the range: the whole body, written afresh.
                ResumeFrom = 0;
                if (!OpenTarget(false))
                    return false;
                plan = Plan::Write;
                return true;
            case 416:
                // Nothing left to send: the file on disk is already whole.
                if (announced && ResumeFrom >= FileSize)
                    plan = Plan::Complete;
                return false;
            default:
                return false;
            }
        };
        outcome = FExchange->Perform(request);
    }
    FExchange->OnHead = nullptr;
    FExchange->OnBody = nullptr;

    bool success = false;
    if (plan == Plan::Complete) {
        success = true;
    } else if (plan == Plan::Write) {
        const bool closed = CloseTarget();
        // Without an announced length only the framing tells whether the body is whole.
        success = closed && outcome.How == Ending::Complete &&
                  (!announced || static_cast<std::int64_t>(BytesRead) ==
                                     static_cast<std::int64_t>(FileSize) - ResumeFrom);
    }
    CloseTarget();
    if (Terminated()) // check D of the pass that finds the end of the body
        success = false;
    Success = success;
}

void THTTPGetThread::ExecuteString() {
    ResumeFrom = 0;
    const TTransferAddress address = TransferAddress(URL);
    if (Terminated()) { // check A
        Success = false;
        return;
    }
    const Request request = BaseRequest(*this, address);
    Plan plan = Plan::None;
    FExchange->OnBody = [this, &plan](const char* Data, std::size_t Size) {
        return plan == Plan::Write && TakeBody(Data, Size);
    };
    FExchange->OnHead = [&](const ResponseHead& Head) {
        if (Terminated() || Head.Status / 100 != 2) // check B
            return false;
        const std::string* length = Head.Find("Content-Length");
        if (length && length->size() < LengthBufferBytes && !ParseInt32(*length, FileSize))
            return false;
        if (Terminated()) // check C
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
}
