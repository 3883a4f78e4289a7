// Download list, start pass, shared progress display, the one-second check and the save
// folder of the download page.
#include "Unit1.h"

#include "PaintPacer.h"
#include "ReasonText.h"
#include "Shell.h"
#include "WidgetText.h"
#include "download/DownloadNames.h"
#include "download/DownloadRunner.h"
#include "system/FailureLog.h"
#include "text/ByteString.h"
#include "text/TextParts.h"
#include "transfer/HTTPGet.h"
#include "transfer/ReportBatch.h"

#include <QBrush>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <optional>

namespace {

void ShowNumber(QLineEdit* Edit, int Value) {
    const QString text = QString::number(Value);
    if (Edit->text() != text)
        Edit->setText(text);
}

DownloadSettings SettingsOf(const TForm1& Form) {
    return {TextOf(Form.SavePath), TextOf(Form.FileName),
            Form.CheckBox_QiangZhiXiaZai->isChecked()};
}

} // namespace

void TForm1::Button5Click(QObject*) {
    if (MemoText(Memo2).empty()) {
        Shell().ShowMessage(tr("已处理图片列表不能为空."));
        return;
    }
    ListBox_imglist->clear();
    SetEntries(ListBox_Download, MemoEntries(Memo2));
    // A new list is named anew.
    FListFileNames.clear();
    FListNamed = false;
    PageControl1->setCurrentWidget(TabSheet5);
}

void TForm1::Button15Click(QObject*) {
    PageControl1->setCurrentWidget(TabSheet5);
}

void TForm1::Button14Click(QObject*) {
    if (TextOf(FileName).empty()) {
        Shell().ShowMessage(tr("文件夹名不能为空."));
        return;
    }
    const unsigned press = ++FPressCount;
    FPresses[press];
    try {
        SetStatusText(tr("请稍候正在批量下载图片..."));
        QCoreApplication::processEvents(); // paint the text before the pass
        {
            const DownloadSettings settings = SettingsOf(*this);
            CreateDownloadFolder(DownloadFolder(settings.SavePath, settings.FolderName));
        }
        // The entries as they are now, each with a handle on its row. Events run between two
        // entries: a check tick that strikes entries off (or an import) must not shift the ones
        // still to be started, and an entry that has left the list meanwhile is not started.
        const std::vector<ListEntry> entries = EntriesOf(ListBox_Download);
        NameTheList(entries, SettingsOf(*this));
        std::vector<QPersistentModelIndex> rows;
        rows.reserve(entries.size());
        for (int row = 0; row < static_cast<int>(entries.size()); ++row)
            rows.emplace_back(ListBox_Download->model()->index(row, 0));
        const unsigned completionsBefore = FCompletions;
        std::erase_if(FRunningTargets, [](const auto& running) { return !running.second->Worker; });
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::string& entry = entries[i].Bytes;
            QCoreApplication::processEvents();
            if (!rows[i].isValid())
                continue;
            // The settings and the date are read for every entry, as the user may change them
            // while the pass runs.
            const DownloadNames names = EntryNames(SettingsOf(*this), entries[i]);
            if (IsBeingWritten(names.Target)) {
                WaitForTarget(names.Target, rows[i], entry, press);
                continue;
            }
            StartDownload(entry, names.Target, press);
        }
        // A tick during the pass may have emptied the list and announced it already; the check
        // is armed again only when that announcement is still to come.
        if ((ListBox_Download->count() != 0 || FCompletions == completionsBefore) &&
            !Timer_CheckDownFile->isActive())
            Timer_CheckDownFile->start();
    } catch (...) {
        // A failed pass ends quietly; the transfers already started go on.
    }
    // Transfers may all have ended while the pass still ran; then this is the end of the press.
    if (const auto tally = FPresses.find(press); tally != FPresses.end())
        tally->second.PassOver = true;
    EndPressIfOver(press);
}

void TForm1::StartDownload(const std::string& Address, const std::string& Target, unsigned Press) {
    std::string referer;
    if (const auto found = FPictureReferer.find(Address); found != FPictureReferer.end())
        referer = found->second;
    std::string agent = PictureAgent;
    if (const auto rendered = FPictureAgent.find(Address); rendered != FPictureAgent.end())
        agent = rendered->second;
    FHTTPGet = new THTTPGet(this);
    SetUpPictureTransfer(*FHTTPGet, Address, TodayStamp(), Target, referer, agent);
    if (const auto sent = FPictureCookies.find(Address); sent != FPictureCookies.end())
        FHTTPGet->Cookies = sent->second;
    FHTTPGet->OnProgress = [this](QObject* Sender, int TotalSize, int Readed) {
        DownloadProgress(Sender, TotalSize, Readed);
    };
    // Both outcome handlers read one record of the entry: a long list keeps one copy of its
    // texts per waiting transfer, not one per handler.
    struct Started {
        std::string Address, Target;
        unsigned Press;
    };
    const auto started = std::make_shared<const Started>(Started{Address, Target, Press});
    FHTTPGet->OnDoneFile = [this, started](QObject* Sender, std::string Name, int Size) {
        TransferEnded(started->Address, started->Target, started->Press, std::string());
        DownloadDone(Sender, std::move(Name), Size);
    };
    // Not a handler of the window's own: it keeps the entry and puts the reason on it.
    FHTTPGet->OnError = [this, started](QObject* Sender) {
        const auto* component = qobject_cast<THTTPGet*>(Sender);
        TransferEnded(started->Address, started->Target, started->Press,
                      component && !component->FailReason.empty() ? component->FailReason
                                                                  : std::string("failed"));
    };
    FHTTPGet->StartTransfer();
    FRunningTargets[Target] = FHTTPGet;
    if (const auto tally = FPresses.find(Press); tally != FPresses.end())
        ++tally->second.Running;
    if (FWaitingTargets.contains(Target))
        WatchEndOf(Target);
}

void TForm1::WatchEndOf(const std::string& Target) {
    const auto running = FRunningTargets.find(Target);
    if (running == FRunningTargets.end())
        return;
    // The worker's outcome has been delivered, and the component has let go of it, when it
    // announces its end; queued, so that the next transfer starts after that delivery is over.
    if (THTTPGetThread* worker = running->second->Worker)
        connect(
            worker, &THTTPGetThread::Ended, this, [this, Target] { StartWaitingFor(Target); },
            Qt::QueuedConnection);
}

void TForm1::WaitForTarget(const std::string& Target, const QPersistentModelIndex& Row,
                           const std::string& Address, unsigned Press) {
    std::vector<WaitingEntry>& waiting = FWaitingTargets[Target];
    if (std::none_of(waiting.begin(), waiting.end(),
                     [&Row](const WaitingEntry& entry) { return entry.Row == Row; })) {
        waiting.push_back({Row, Address, Press});
        if (const auto tally = FPresses.find(Press); tally != FPresses.end())
            ++tally->second.Waiting;
    }
    // The first to wait: the transfer it waits for was started with nobody behind it.
    if (waiting.size() == 1)
        WatchEndOf(Target);
}

void TForm1::StartWaitingFor(const std::string& Target) {
    const auto found = FWaitingTargets.find(Target);
    if (found == FWaitingTargets.end() || IsBeingWritten(Target))
        return; // nobody waits, or a later pass has started the name again
    std::vector<WaitingEntry>& waiting = found->second;
    // When the file has arrived, the check strikes the waiting entries off with their first.
    // A file on disk is not enough: a body cut short leaves one too, and then the next entry
    // gets its turn (and resumes it).
    const auto verdict = FTargetArrived.find(Target);
    const bool arrived = verdict != FTargetArrived.end() && verdict->second;
    std::vector<unsigned> leaving; // the presses of the entries that wait no more
    std::erase_if(waiting, [&](const WaitingEntry& entry) {
        const bool gone = arrived || !entry.Row.isValid();
        if (gone)
            leaving.push_back(entry.Press);
        return gone;
    });
    std::optional<WaitingEntry> next;
    if (!waiting.empty()) {
        next = std::move(waiting.front());
        waiting.erase(waiting.begin());
    }
    if (waiting.empty())
        FWaitingTargets.erase(found);
    if (next) {
        try {
            StartDownload(next->Address, Target, next->Press);
        } catch (...) {
            // Like a failed start pass: quietly; the entry stays in the list.
        }
        leaving.push_back(next->Press);
    }
    for (const unsigned press : leaving) {
        if (const auto tally = FPresses.find(press); tally != FPresses.end())
            --tally->second.Waiting;
        EndPressIfOver(press);
    }
}

void TForm1::TransferEnded(const std::string& Address, const std::string& Target, unsigned Press,
                           const std::string& FailReason) {
    FTargetArrived[Target] = FailReason.empty();
    ShowTransferOutcome(Address, FailReason);
    if (const auto tally = FPresses.find(Press); tally != FPresses.end()) {
        --tally->second.Running;
        ++(FailReason.empty() ? tally->second.Succeeded : tally->second.Failed);
    }
    EndPressIfOver(Press);
}

void TForm1::EndPressIfOver(unsigned Press) {
    const auto found = FPresses.find(Press);
    if (found == FPresses.end())
        return;
    const PressTally& tally = found->second;
    if (!tally.PassOver || tally.Running != 0 || tally.Waiting != 0)
        return;
    if (tally.Failed != 0)
        SetStatusText(tr("下载结束: 成功 %1, 失败 %2")
                          .arg(QString::number(tally.Succeeded), QString::number(tally.Failed)));
    FPresses.erase(found);
}

bool TForm1::HasArrived(const DownloadNames& Names) {
    if (IsBeingWritten(Names.Target))
        return false;
    if (const auto verdict = FTargetArrived.find(Names.Target); verdict != FTargetArrived.end())
        return verdict->second;
    // Not transferred in this run: a journal beside the file means it was cut short.
    return IsExistingFile(Names.Target) && !IsExistingFile(Names.Journal());
}

bool TForm1::IsBeingWritten(const std::string& Target) {
    const auto found = FRunningTargets.find(Target);
    if (found == FRunningTargets.end())
        return false;
    if (found->second->Worker)
        return true;
    FRunningTargets.erase(found); // that transfer has ended
    return false;
}

void TForm1::ShowTransferOutcome(const std::string& Address, const std::string& FailReason) {
    if (!FailReason.empty()) {
        ReportFailure(Address, FailReason);
        FTippedAddresses.insert(Address);
    } else if (FTippedAddresses.erase(Address) == 0) {
        return;
    }
    const QString tip = ReasonText(FailReason);
    const QVariant colour = FailReason.empty() ? QVariant() : QVariant(QBrush(Qt::red));
    {
        // Neither the tooltip nor the colour changes an entry's size, so the list is not told:
        // told, it lays out all its entries again before it next paints, and with a long list
        // of failing transfers that made every outcome cost as much as the list is long. The
        // tip is read when it is shown; the colour when the entries are painted again.
        const QSignalBlocker quiet(ListBox_Download->model());
        for (int i = 0; i < ListBox_Download->count(); ++i) {
            if (EntryAt(ListBox_Download, i).Bytes == Address) {
                QListWidgetItem* item = ListBox_Download->item(i);
                item->setToolTip(tip);
                item->setData(Qt::ForegroundRole, colour);
            }
        }
    }
    ListBox_Download->viewport()->update();
}

void TForm1::DownloadProgress(QObject*, int TotalSize, int Readed) {
    FShownProgress = {TotalSize, Readed};
    // The pieces of a block are reported one after another with nothing shown in between: only
    // the last of them can be seen, so it alone is put on the widgets, as the block ends.
    if (!ReportBatch::DeferToEnd(this, [this] { ShowProgress(); }))
        ShowProgress();
}

void TForm1::ShowProgress() {
    const int total = FShownProgress.TotalSize;
    const int readed = FShownProgress.Readed;
    // The bar repaints itself at once on every visible change; with many transfers reporting
    // that would cost more than the transfers. Painting is left to the event loop instead,
    // which merges the repaints.
    FProgressPacer->Changing();
    const bool held = FProgressPacer->Holding();
    if (!held)
        DownLoadProgressBar->setUpdatesEnabled(false);
    // A response without a length reports 0. An empty range would turn the bar into a busy
    // indicator that moves for ever, so it stands still and empty instead. A position outside
    // the range is clamped (Qt would drop it and keep the old one).
    const int maximum = total > 0 ? total : 1;
    DownLoadProgressBar->setMaximum(maximum);
    DownLoadProgressBar->setValue(total > 0 ? std::clamp(readed, 0, maximum) : 0);
    if (!held)
        DownLoadProgressBar->setUpdatesEnabled(true);
    SetStatusText(tr("正在下载数据请稍候...%1").arg(QString::number(readed)));
    // Setting an edit's text resets its cursor, selection and undo history even when the text
    // stays; the size to receive stays for a whole transfer.
    ShowNumber(Edit_DownLoadSize_A, readed / 1024);
    ShowNumber(Edit_DownLoadSize_B, total / 1024);
}

void TForm1::DownloadDone(QObject*, std::string, int) {}

void TForm1::Timer_CheckDownFileTimer(QObject*) {
    const std::vector<ListEntry> entries = EntriesOf(ListBox_Download);
    const DownloadSettings settings = SettingsOf(*this);
    try {
        NameTheList(entries, settings);
    } catch (...) {
        // Like an entry that cannot be checked: the entries keep their own names.
    }
    std::vector<int> arrived;
    for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
        try {
            const DownloadNames names = EntryNames(settings, entries[static_cast<std::size_t>(i)]);
            if (HasArrived(names)) {
                DeleteFileQuietly(names.Journal());
                arrived.push_back(i);
            }
        } catch (...) {
            // One entry that cannot be checked does not stop the others.
        }
    }
    if (arrived.size() == entries.size()) {
        ListBox_Download->clear();
    } else {
        // A run of neighbouring entries leaves in one step: the list tells its views, and every
        // index kept into it (the start pass keeps one per entry), once per run and not once
        // per entry, which made a tick cost the square of a long list.
        for (auto it = arrived.rbegin(); it != arrived.rend();) {
            const int last = *it;
            int first = last;
            for (++it; it != arrived.rend() && *it == first - 1; ++it)
                first = *it;
            ListBox_Download->model()->removeRows(first, last - first + 1);
        }
    }
    if (ListBox_Download->count() != 0)
        return;
    ++FCompletions;
    try {
        Timer_CheckDownFile->stop();
        Shell().ShowMessage(tr("下载任务完成"));
        SetStatusText(QStringLiteral("..."));
        PageControl1->setCurrentWidget(TabSheet2);
    } catch (...) {
    }
}

void TForm1::NameTheList(const std::vector<ListEntry>& Entries, const DownloadSettings& Settings) {
    if (FListNamed)
        return;
    FListNamed = true;
    FListFileNames.clear();
    std::vector<ListedPicture> list;
    list.reserve(Entries.size());
    for (const ListEntry& entry : Entries)
        list.push_back({entry.Bytes, entry.Charset});
    const std::vector<std::string> names = ListFileNames(Settings, list);
    for (std::size_t i = 0; i < Entries.size(); ++i)
        if (names[i] != PictureFileName(Entries[i].Bytes, Entries[i].Charset))
            FListFileNames.emplace(Entries[i].Bytes, names[i]);
}

DownloadNames TForm1::EntryNames(const DownloadSettings& Settings, const ListEntry& Entry) const {
    // Most lists give every entry its own name: then nothing is looked up.
    if (!FListFileNames.empty())
        if (const auto given = FListFileNames.find(Entry.Bytes); given != FListFileNames.end())
            return NamesIn(Settings, given->second);
    return NamesFor(Settings, Entry.Bytes, Entry.Charset);
}

void TForm1::ListBox_DownloadClick(QObject*) {
    const int row = ListBox_Download->currentRow();
    if (row < 0)
        return;
    // Only web addresses go to the browser; anything else in the list is not opened.
    const std::string address = ItemText(ListBox_Download, row);
    if (IsWebAddress(address))
        Shell().OpenAddress(address);
}

void TForm1::Button13Click(QObject*) {
    std::optional<std::string> chosen = Shell().BrowseForFolder(this);
    if (!chosen)
        return;
    if (RightPart(*chosen, 1) != "/")
        *chosen += '/';
    SetText(SavePath, *chosen);
}

void TForm1::FileNameDblClick(QObject*) {
    FileName->selectAll();
}

void TForm1::Button2Click(QObject*) {
    const DownloadSettings settings = SettingsOf(*this);
    const std::string folder = DownloadFolder(settings.SavePath, settings.FolderName);
    if (IsExistingFolder(folder))
        Shell().OpenFolder(folder);
    else
        Shell().ShowMessage(tr("该目录还不存在"));
}
