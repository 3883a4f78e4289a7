#include "Progress.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The rate is taken over the last few seconds, so it follows a change of pace.
constexpr qint64 RateWindowMs = 5000;
constexpr int RedrawMs = 200;

std::string Duration(double Seconds) {
    const long total = static_cast<long>(Seconds + 0.5);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                      total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

// The width of the terminal on standard error, or 80 when it does not say.
std::size_t TerminalWidth() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

// Text cut to Width characters at most, the middle giving way: an address's host and its last
// segment say most. Counted in bytes, which is characters for the addresses it is given.
std::string CutToWidth(const std::string& Text, std::size_t Width) {
    if (Text.size() <= Width || Width < 8)
        return Text.substr(0, Width);
    const std::size_t keep = Width - 3;
    return Text.substr(0, keep / 2) + "..." + Text.substr(Text.size() - (keep - keep / 2));
}

} // namespace

Progress::Progress(const DownloadRunner& Runner, Mode Shown)
    : FRunner(Runner), FMode(Shown), FSeen(Runner.Jobs().size()) {
    FClock.start();
    FSamples.emplace_back(0, 0);
    if (FMode == Mode::Live) {
        connect(&FTick, &QTimer::timeout, this, [this] { Draw(); });
        FTick.start(RedrawMs);
    }
}

void Progress::HoldLine(bool Held) {
    if (FMode != Mode::Live)
        return;
    if (Held)
        FTick.stop();
    else if (!FTick.isActive())
        FTick.start(RedrawMs);
}

Progress::Seen& Progress::SeenOf(std::size_t Index) {
    // Every report is of a job the runner has.
    if (Index >= FSeen.size())
        FSeen.resize(FRunner.Jobs().size());
    return FSeen[Index];
}

std::string Progress::Bytes(double Count) {
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    while (Count >= 1024 && unit < 4) {
        Count /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", Count, units[unit]);
    return text;
}

void Progress::Transferred(std::size_t Index, int TotalSize, int Readed) {
    FWaiting.erase(Index); // its next try is under way
    Seen& seen = SeenOf(Index);
    // A resumed transfer counts from what was on disk: its first report says nothing about
    // what arrived in this run.
    if (seen.Readed >= 0 && Readed > seen.Readed)
        FArrived += Readed - seen.Readed;
    seen.Readed = Readed;
    seen.Total = TotalSize;
}

void Progress::Finished(std::size_t Index, const JobResult& Result) {
    ++FDone;
    FWaiting.erase(Index);
    const DownloadJob& job = FRunner.Jobs()[Index];
    std::string line;
    switch (Result.Outcome) {
    case JobOutcome::Downloaded:
        ++FDownloaded;
        FFinishedBytes += SeenOf(Index).Readed > 0 ? SeenOf(Index).Readed : 0;
        if (FMode == Mode::Lines)
            line = "saved " + job.Names.Target;
        break;
    case JobOutcome::AlreadyThere:
        if (FMode == Mode::Lines)
            line = "already there " + job.Names.Target;
        break;
    case JobOutcome::Failed:
        ++FFailed;
        // On a terminal too: a failure should not wait for the summary to be seen.
        if (FMode != Mode::Quiet)
            line = "failed " + job.Address + ": " + Result.Reason;
        break;
    case JobOutcome::Skipped:
        if (FMode != Mode::Quiet)
            line = "skipped " + job.Address + ": " + Result.Reason;
        break;
    case JobOutcome::Cancelled:
    case JobOutcome::Pending:
        break;
    }
    if (line.empty())
        return;
    ClearLine();
    // While the pages of an album are read, their line is on the terminal.
    if (FMode == Mode::Live && !FTick.isActive())
        std::fputs("\r\033[K", stderr);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

void Progress::Retrying(std::size_t Index, const std::string& Reason, int Try, int Tries,
                        std::chrono::milliseconds Wait, http::WaitCause Cause) {
    // On a terminal the live line says it; a busy server would otherwise fill the screen.
    if (FMode == Mode::Live)
        FWaiting[Index] = {FClock.elapsed() + Wait.count(), Try, Tries, Cause};
    if (FMode != Mode::Lines)
        return;
    std::fprintf(stderr, "retrying %s in %.1f s (try %d of %d): %s\n",
                 FRunner.Jobs()[Index].Address.c_str(), static_cast<double>(Wait.count()) / 1000,
                 Try, Tries, Reason.c_str());
    std::fflush(stderr);
}

void Progress::Close() {
    FTick.stop();
    ClearLine();
    FMode = Mode::Quiet;
}

void Progress::ClearLine() {
    if (!FLineShown)
        return;
    std::fputs("\r\033[K", stderr);
    FLineShown = false;
}

std::string Progress::WaitText(qint64 Now) {
    std::erase_if(FWaiting, [Now](const auto& Entry) { return Entry.second.Due <= Now; });
    if (FWaiting.empty())
        return {};
    const auto soonest =
        std::min_element(FWaiting.begin(), FWaiting.end(),
                         [](const auto& A, const auto& B) { return A.second.Due < B.second.Due; });
    const Waiting& next = soonest->second;
    // Whole seconds, rounded up: "0 s" would say the wait is over while it is not.
    const qint64 seconds = (next.Due - Now + 999) / 1000;
    char text[96];
    std::snprintf(text, sizeof text, "waiting %lld s before try %d of %d (%s)",
                  static_cast<long long>(seconds), next.Try, next.Tries,
                  next.Cause == http::WaitCause::RetryAfter ? "Retry-After" : "backoff");
    return text;
}

void Progress::Draw() {
    const qint64 now = FClock.elapsed();
    FSamples.emplace_back(now, FArrived);
    while (FSamples.size() > 2 && now - FSamples[1].first >= RateWindowMs)
        FSamples.pop_front();
    const auto& [since, arrivedThen] = FSamples.front();
    const double seconds = static_cast<double>(now - since) / 1000.0;
    const double rate = seconds > 0 ? static_cast<double>(FArrived - arrivedThen) / seconds : 0;

    // Left: what the running transfers still announce, and for those not yet started the
    // average size of the pictures downloaded so far.
    const std::size_t total = FRunner.Jobs().size();
    FSeen.resize(total);
    double left = 0;
    bool known = true;
    std::size_t running = 0;
    const std::string waitText = WaitText(now);
    for (std::size_t i = 0; i < total; ++i) {
        if (FRunner.Results()[i].Outcome != JobOutcome::Pending || FSeen[i].Readed < 0 ||
            FWaiting.contains(i))
            continue;
        ++running;
        if (FSeen[i].Total > 0)
            left += static_cast<double>(FSeen[i].Total - FSeen[i].Readed);
        else
            known = false;
    }
    const std::size_t waiting = total - FDone - running;
    if (waiting > 0) {
        if (FDownloaded > 0)
            left += static_cast<double>(waiting) * static_cast<double>(FFinishedBytes) /
                    static_cast<double>(FDownloaded);
        else
            known = false;
    }

    // Appended piece by piece: g++ 12 warns wrongly about "literal" + std::string here.
    std::string line;
    line.append("[").append(std::to_string(FDone)).append("/").append(std::to_string(total));
    if (FFailed > 0)
        line.append(", ").append(std::to_string(FFailed)).append(" failed");
    line.append("]  ").append(Bytes(static_cast<double>(FArrived))).append("  ");
    // While nothing arrives, "0 B/s" would say the run hangs; it waits for a server.
    if (!waitText.empty() && (running == 0 || rate <= 0)) {
        line.append(waitText);
    } else {
        line.append(Bytes(rate)).append("/s");
        if (known && rate > 0)
            line.append("  ").append(Duration(left / rate)).append(" left");
    }
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
    FLineShown = true;
}

PageProgress::PageProgress(Progress::Mode Shown) : FMode(Shown) {}

void PageProgress::Began(std::size_t Index, std::size_t Total, const std::string& Address) {
    if (FMode == Progress::Mode::Quiet)
        return;
    std::string line = "page ";
    line.append(std::to_string(Index)).append("/").append(std::to_string(Total)).append(": ");
    if (FMode == Progress::Mode::Lines) {
        std::fprintf(stderr, "%s%s\n", line.c_str(), Address.c_str());
    } else {
        // One column short of the width: a line that fills it makes some terminals wrap.
        const std::size_t width = TerminalWidth() - 1;
        line.append(CutToWidth(Address, width > line.size() ? width - line.size() : 0));
        std::fprintf(stderr, "\r%s\033[K", line.c_str());
        FLineShown = true;
    }
    std::fflush(stderr);
}

void PageProgress::Close() {
    if (FLineShown)
        std::fputs("\r\033[K", stderr);
    FLineShown = false;
    FMode = Progress::Mode::Quiet;
}
