#pragma once
// What galvora-get says while it works, all on standard error. While it downloads: on a
// terminal one live line (files done / total, bytes, rate, time left) redrawn a few times a
// second, which says how long a picture still waits for its next try while nothing else
// arrives; elsewhere one line per finished or failed picture and per retry. While it reads the
// pages of an album: the page it is at, on the live line or as a line of its own.
#include "download/DownloadRunner.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

class Progress : public QObject {
public:
    enum class Mode { Live, Lines, Quiet };
    Progress(const DownloadRunner& Runner, Mode Shown);

    void Transferred(std::size_t Index, int TotalSize, int Readed);
    void Finished(std::size_t Index, const JobResult& Result);
    // A failed try that is made again after Wait (try Try of Tries); a line of its own where
    // lines are shown, the wait counted down on the live line.
    void Retrying(std::size_t Index, const std::string& Reason, int Try, int Tries,
                  std::chrono::milliseconds Wait, http::WaitCause Cause);
    // Clears the live line for good; the summary follows it.
    void Close();
    // While Held, the live line is not drawn: the pages of an album are still read, and their
    // own line says which.
    void HoldLine(bool Held);
    Mode Shown() const { return FMode; }

    // "12.3 MiB", "512 B".
    static std::string Bytes(double Count);

private:
    void Draw();
    void ClearLine();
    // "waiting 20 s before try 2 of 3 (Retry-After)" for the picture whose next try comes
    // first, or empty when none waits. Forgets the waits that are over.
    std::string WaitText(qint64 Now);
    // What was seen of job Index; the list grows while the pages of an album are read.
    struct Seen;
    Seen& SeenOf(std::size_t Index);

    const DownloadRunner& FRunner;
    Mode FMode;
    QTimer FTick;
    QElapsedTimer FClock;
    struct Seen {
        std::int64_t Readed = -1; // last report; -1 before the first
        std::int64_t Total = 0;
    };
    std::vector<Seen> FSeen;
    std::int64_t FArrived = 0;       // bytes received in this run
    std::int64_t FFinishedBytes = 0; // sizes of the pictures downloaded in this run
    std::size_t FDone = 0, FFailed = 0, FDownloaded = 0;
    std::deque<std::pair<qint64, std::int64_t>> FSamples; // (ms, FArrived) for the rate
    struct Waiting {
        qint64 Due = 0; // ms on FClock when the next try starts
        int Try = 0, Tries = 0;
        http::WaitCause Cause = http::WaitCause::Backoff;
    };
    std::map<std::size_t, Waiting> FWaiting; // by job
    bool FLineShown = false;
};

// The pages of a run as they begin: "page 3/20: ADDRESS", the count of pages known growing as
// the walk finds more. On a terminal on the live line, cut to the terminal's width; elsewhere a
// line each.
class PageProgress {
public:
    explicit PageProgress(Progress::Mode Shown);
    ~PageProgress() { Close(); }
    PageProgress(const PageProgress&) = delete;
    PageProgress& operator=(const PageProgress&) = delete;

    void Began(std::size_t Index, std::size_t Total, const std::string& Address);
    // Clears the live line for good; what follows is the run's own lines.
    void Close();

private:
    Progress::Mode FMode;
    bool FLineShown = false;
};
