// Download list, start pass, shared progress display, the one-second check and the save
// folder of the download page.
#include "Unit1.h"

#include "ByteString.h"
#include "DownloadNames.h"
#include "HTTPGet.h"
#include "Unit_Function.h"
#include "WidgetText.h"
#include "shell.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTabWidget>
#include <QTimer>

namespace {

// What every picture request says about its client.
constexpr const char* DownloadAgent =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; Maxthon; .NET CLR 1.1.4322)";
constexpr const char* DownloadAcceptTypes =
    "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, */*";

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
        shell().ShowMessage(QStringLiteral("已处理图片列表不能为空."));
        return;
    }
    ListBox_imglist->clear();
    SetItems(ListBox_Download, MemoLines(Memo2));
    PageControl1->setCurrentWidget(TabSheet5);
}

void TForm1::Button15Click(QObject*) {
    PageControl1->setCurrentWidget(TabSheet5);
}

void TForm1::Button14Click(QObject*) {
    if (TextOf(FileName).empty()) {
        shell().ShowMessage(QStringLiteral("文件夹名不能为空."));
        return;
    }
    try {
        SetStatusText(QStringLiteral("请稍候正在批量下载图片..."));
        QCoreApplication::processEvents(); // paint the text before the pass
        {
            const DownloadSettings settings = SettingsOf(*this);
            CreateDownloadFolder(DownloadFolder(settings.SavePath, settings.FolderName));
        }
        // The entries as they are now. Events run between two entries, and a check tick that
        // strikes entries off (or an import) must not shift the ones still to be started.
        const std::vector<std::string> entries = ItemsOf(ListBox_Download);
        std::erase_if(FRunningTargets, [](const auto& running) { return !running.second->Worker; });
        for (const std::string& entry : entries) {
            QCoreApplication::processEvents();
            // The settings and the date are read for every entry, as the user may change them
            // while the pass runs.
            const DownloadNames names = NamesFor(SettingsOf(*this), entry);
            if (IsBeingWritten(names.Target))
                continue;
            FHTTPGet = new THTTPGet(this);
            FHTTPGet->BinaryData = true;
            FHTTPGet->UseCache = false;
            FHTTPGet->Agent = DownloadAgent;
            FHTTPGet->AcceptTypes = DownloadAcceptTypes;
            FHTTPGet->FileName = names.Target;
            FHTTPGet->URL = RequestAddress(entry, TodayStamp());
            FHTTPGet->OnProgress = [this](QObject* Sender, int TotalSize, int Readed) {
                DownloadProgress(Sender, TotalSize, Readed);
            };
            FHTTPGet->OnDoneFile = [this](QObject* Sender, std::string Name, int Size) {
                DownloadDone(Sender, std::move(Name), Size);
            };
            FHTTPGet->StartTransfer();
            FRunningTargets[names.Target] = FHTTPGet;
        }
        if (!Timer_CheckDownFile->isActive())
            Timer_CheckDownFile->start();
    } catch (...) {
        // A failed pass ends quietly; the transfers already started go on.
    }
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

void TForm1::DownloadProgress(QObject*, int TotalSize, int Readed) {
    // The bar repaints itself at once on every visible change; with many transfers reporting
    // that would cost more than the transfers. Painting is left to the event loop instead,
    // which merges the repaints.
    DownLoadProgressBar->setUpdatesEnabled(false);
    DownLoadProgressBar->setMaximum(TotalSize);
    DownLoadProgressBar->setValue(Readed);
    DownLoadProgressBar->setUpdatesEnabled(true);
    SetStatusText(QStringLiteral("正在下载数据请稍候...") + QString::number(Readed));
    // Setting an edit's text resets its cursor, selection and undo history even when the text
    // stays; the size to receive stays for a whole transfer.
    ShowNumber(Edit_DownLoadSize_A, Readed / 1024);
    ShowNumber(Edit_DownLoadSize_B, TotalSize / 1024);
}

void TForm1::DownloadDone(QObject*, std::string, int) {}

void TForm1::Timer_CheckDownFileTimer(QObject*) {
    const std::vector<std::string> entries = ItemsOf(ListBox_Download);
    const DownloadSettings settings = SettingsOf(*this);
    std::vector<int> arrived;
    for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
        try {
            const DownloadNames names = NamesFor(settings, entries[static_cast<std::size_t>(i)]);
            if (IsExistingFile(names.Target)) {
                DeleteFileQuietly(names.Journal);
                arrived.push_back(i);
            }
        } catch (...) {
            // One entry that cannot be checked does not stop the others.
        }
    }
    if (arrived.size() == entries.size()) {
        ListBox_Download->clear();
    } else {
        for (auto it = arrived.rbegin(); it != arrived.rend(); ++it)
            delete ListBox_Download->takeItem(*it);
    }
    if (ListBox_Download->count() != 0)
        return;
    try {
        Timer_CheckDownFile->stop();
        shell().ShowMessage(QStringLiteral("下载任务完成"));
        SetStatusText(QStringLiteral("..."));
        PageControl1->setCurrentWidget(TabSheet2);
    } catch (...) {
    }
}

void TForm1::ListBox_DownloadClick(QObject*) {
    const QListWidgetItem* entry = ListBox_Download->currentItem();
    if (!entry)
        return;
    // Only web addresses go to the browser; anything else in the list is not opened.
    const std::string address = BytesFromQString(entry->text());
    if (IsWebAddress(address))
        shell().OpenAddress(address);
}

void TForm1::Button13Click(QObject*) {
    std::optional<std::string> chosen = shell().BrowseForFolder(this);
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
        shell().OpenFolder(folder);
    else
        shell().ShowMessage(QStringLiteral("该目录还不存在"));
}
