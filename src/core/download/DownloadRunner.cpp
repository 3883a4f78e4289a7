#include "download/DownloadRunner.h"

#include "http/HostSlots.h"
#include "transfer/HTTPGet.h"

#include <QRandomGenerator>
#include <QTimer>
#include <ctime>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace {

// Why a transfer failed, in the component's words.
std::string FailReasonOf(const THTTPGet& Component) {
    return Component.FailReason.empty() ? std::string("download failed") : Component.FailReason;
}

} // namespace

void SetUpPictureTransfer(THTTPGet& Component, std::string_view Address, std::string_view Stamp,
                          const std::string& Target, const std::string& Referer,
                          const std::string& Agent, const std::string& AcceptTypes) {
    Component.BinaryData = true;
    Component.UseCache = false;
    Component.Agent = Agent;
    Component.AcceptTypes = AcceptTypes;
    Component.FileName = Target;
    Component.URL = RequestAddress(Address, Stamp);
    Component.Referer = Referer;
}

DownloadRunner::DownloadRunner(std::vector<DownloadJob> Jobs, int MaxAtOnce, QObject* Parent)
    : QObject(Parent), FJobs(std::move(Jobs)), FResults(FJobs.size()),
      FComponents(FJobs.size(), nullptr), FTries(FJobs.size(), 0),
      FMaxAtOnce(MaxAtOnce < 0 ? 0 : MaxAtOnce) {
    NoteTargets(0);
}

void DownloadRunner::NoteTargets(std::size_t From) {
    FFirstOfTarget.resize(FJobs.size());
    FFirstByTarget.reserve(FJobs.size());
    for (std::size_t i = From; i < FJobs.size(); ++i)
        FFirstOfTarget[i] = FFirstByTarget.try_emplace(FJobs[i].Names.Target, i).first->second;
}

// The components are children: one freed while its worker runs detaches the worker, which
// then ends unheard.
DownloadRunner::~DownloadRunner() = default;

void DownloadRunner::Start() {
    if (FStarted)
        return;
    FStarted = true;
    if (Stamp.empty())
        Stamp = TodayStamp();
    if (Dedupe)
        KeepFolders(0);
    QTimer::singleShot(0, this, [this] { Pump(); });
}

void DownloadRunner::KeepOpen() {
    if (!FStarted)
        FOpen = true;
}

void DownloadRunner::Add(std::vector<DownloadJob> More) {
    if (!FOpen || More.empty())
        return;
    const std::size_t from = FJobs.size();
    for (DownloadJob& job : More)
        FJobs.push_back(std::move(job));
    FResults.resize(FJobs.size());
    FComponents.resize(FJobs.size(), nullptr);
    FTries.resize(FJobs.size(), 0);
    NoteTargets(from);
    if (Dedupe && FStarted)
        KeepFolders(from);
    if (FStarted)
        Pump();
}

void DownloadRunner::Close() {
    if (!FOpen)
        return;
    FOpen = false;
    if (FStarted)
        QTimer::singleShot(0, this, [this] { Pump(); });
}

void DownloadRunner::Cancel() {
    if (FCancelled)
        return;
    FCancelled = true;
    for (THTTPGet* component : FComponents)
        if (component)
            component->CancelTransfer();
    // Waiting for a next try is no transfer to stop: those end at once.
    const std::set<std::size_t> waiting = std::exchange(FWaiting, {});
    FDue.clear();
    for (const std::size_t index : waiting)
        Finish(index, JobOutcome::Cancelled);
    // Jobs that never started end now; running ones report as they stop.
    QTimer::singleShot(0, this, [this] { Pump(); });
}

void DownloadRunner::Pump() {
    // A job that needs no transfer finishes inside Launch, which pumps again; one pass at a
    // time keeps the list walk in order.
    if (FPumping)
        return;
    FPumping = true;
    while ((FNext < FJobs.size() || !FDue.empty()) &&
           (FCancelled || FMaxAtOnce == 0 || FRunning < FMaxAtOnce)) {
        // A picture whose wait is over goes before the ones not tried yet: it has waited.
        if (!FCancelled && !FDue.empty()) {
            const std::size_t due = FDue.front();
            FDue.pop_front();
            Launch(due);
            continue;
        }
        const std::size_t index = FNext++;
        if (FCancelled)
            Finish(index, JobOutcome::Cancelled);
        else
            Launch(index);
    }
    FPumping = false;
    if (Dedupe)
        JudgeInListOrder();
    if (FFinishedCount == FJobs.size() && !FOpen && !FAnnounced) {
        FAnnounced = true;
        if (OnAllFinished)
            OnAllFinished();
    }
}

void DownloadRunner::Launch(std::size_t Index) {
    const DownloadJob& job = FJobs[Index];
    const DownloadNames& names = job.Names;
    // Two jobs of one target would write the same file at the same time. A list named by
    // ListFileNames has none (it numbers the later ones); for any other, the later one is left
    // out rather than failed.
    if (const std::size_t earlier = FFirstOfTarget[Index]; earlier != Index) {
        Finish(Index, JobOutcome::Skipped, "same file name as " + FJobs[earlier].Address);
        return;
    }
    if (names.Target.empty() || names.Target.back() == '/') {
        Finish(Index, JobOutcome::Failed, "the address names no file");
        return;
    }
    const bool targetThere = IsExistingFile(names.Target);
    if (targetThere && !IsExistingFile(names.Journal())) {
        Finish(Index, JobOutcome::AlreadyThere);
        return;
    }
    auto* component = new THTTPGet(this);
    SetUpPictureTransfer(*component, job.Address, Stamp, names.Target, job.Referer,
                         job.Agent.empty() ? Agent : job.Agent, AcceptTypes);
    component->HeaderLines = HeaderLines;
    component->Cookies = job.Cookies;
    // A cut file is never taken for a whole one, even without a Last-Modified header, even
    // when this run is killed: it always has a journal beside it. A file that arrives whole in
    // one piece never had one.
    component->AlwaysJournal = true;
    // A refused picture's connection serves its next try or the next picture.
    component->DrainRefusals = true;
    if (MinSize)
        component->BodyCheck = [minimum = *MinSize](std::string_view FirstBytes, bool Whole) {
            const SizeVerdict verdict = JudgeFirstBytes(FirstBytes, Whole, minimum);
            switch (verdict.Is) {
            case SizeVerdict::Decision::Keep:
                return BodyVerdict{BodyVerdict::Decision::Go, {}};
            case SizeVerdict::Decision::Skip:
                return BodyVerdict{BodyVerdict::Decision::Stop, verdict.Reason};
            case SizeVerdict::Decision::NeedMore:
                break;
            }
            return BodyVerdict{};
        };
    // Every report holds the worker until the main thread has taken it; nobody listening,
    // nobody waits.
    if (OnProgress)
        component->OnProgress = [this, Index](QObject*, int TotalSize, int Readed) {
            OnProgress(Index, TotalSize, Readed);
        };
    component->OnDoneFile = [this, Index, component](QObject*, std::string, int) {
        TransferEnded(Index, component, true);
    };
    component->OnError = [this, Index, component](QObject*) {
        TransferEnded(Index, component, false);
    };
    FComponents[Index] = component;
    ++FRunning;
    component->StartTransfer();
}

void DownloadRunner::TransferEnded(std::size_t Index, THTTPGet* Component, bool Succeeded) {
    FComponents[Index] = nullptr;
    --FRunning;
    const DownloadNames& names = FJobs[Index].Names;
    if (Succeeded) {
        DeleteFileQuietly(names.Journal());
        // Judged once every earlier job has its outcome (in Pump, below).
        if (Dedupe)
            FArrived.insert(Index);
        else
            Finish(Index, JobOutcome::Downloaded);
    } else if (Component->Refused) {
        // The transfer removed what it had begun.
        Finish(Index, JobOutcome::Skipped, Component->FailReason);
    } else {
        // Nothing on disk: nothing to resume either.
        if (!IsExistingFile(names.Target))
            DeleteFileQuietly(names.Journal());
        if (FCancelled)
            Finish(Index, JobOutcome::Cancelled);
        else
            TryFailed(Index, *Component);
    }
    // The component is inside its own outcome event; it goes at the next outcome, or with the
    // runner. A deferred deletion would cost an event (and a wake-up) per picture.
    delete std::exchange(FSpent, Component);
    Pump();
}

void DownloadRunner::TryFailed(std::size_t Index, const THTTPGet& Component) {
    const int tried = ++FTries[Index];
    http::FailedTry failed;
    failed.Reason = FailReasonOf(Component);
    failed.Transient = Component.FailTransient;
    failed.Status = Component.FailedStatus;
    failed.RetryAfter = Component.RetryAfter;
    if (failed.Status == 429)
        if (const Result<std::string> where = ConnectAddress(Component.URL); where.Ok())
            (void)http::HalveConnectionsOf(http::HostKey(*where.Value));
    const http::RetryStep step = http::NextStep(Retries, tried, failed, std::time(nullptr),
                                                QRandomGenerator::global()->generateDouble());
    if (!step.Again) {
        Finish(Index, JobOutcome::Failed, step.Reason);
        return;
    }
    if (OnRetry)
        OnRetry(Index, failed.Reason, tried + 1, step.Wait, step.Cause);
    // The job holds nothing while it waits: its place among MaxAtOnce goes to the next one. A
    // precise timer: a coarse one may fire early, and the server asked for at least the wait.
    FWaiting.insert(Index);
    QTimer::singleShot(step.Wait, Qt::PreciseTimer, this, [this, Index] {
        if (FWaiting.erase(Index) == 0)
            return; // cancelled meanwhile
        FDue.push_back(Index);
        Pump();
    });
}

void DownloadRunner::KeepFolders(std::size_t From) {
    for (std::size_t i = From; i < FJobs.size(); ++i) {
        const std::string& target = FJobs[i].Names.Target;
        const std::size_t slash = target.rfind('/');
        std::string folder =
            slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
        // A folder that cannot be listed has nothing to compare with yet.
        if (FKeptFolders.insert(folder).second)
            (void)FKept.AddFolder(folder);
    }
}

void DownloadRunner::JudgeInListOrder() {
    // A picture that arrives first is not yet the one to keep: an earlier one of the list may
    // still bring the same bytes, and the first in list order is kept on every run.
    for (; FJudged < FJobs.size(); ++FJudged) {
        if (FArrived.erase(FJudged) != 0) {
            if (std::string same = SkipIfSame(FJobs[FJudged].Names); !same.empty())
                Finish(FJudged, JobOutcome::Skipped, std::move(same));
            else
                Finish(FJudged, JobOutcome::Downloaded);
        } else if (FResults[FJudged].Outcome == JobOutcome::Pending) {
            return;
        }
    }
}

std::string DownloadRunner::SkipIfSame(const DownloadNames& Names) {
    const Result<std::optional<std::string>> same = FKept.SameAs(Names.Target);
    // A picture that cannot be read back is kept: it arrived, and the user can judge it.
    if (!same.Ok() || !*same.Value) {
        (void)FKept.Keep(Names.Target); // unreadable: it cannot be matched either
        return {};
    }
    DeleteFileQuietly(Names.Target);
    return "same as " + **same.Value;
}

void DownloadRunner::Finish(std::size_t Index, JobOutcome Outcome, std::string Reason) {
    FResults[Index] = {Outcome, std::move(Reason)};
    ++FFinishedCount;
    if (OnFinished)
        OnFinished(Index, FResults[Index]);
}
