#pragma once
// The main window: every control, the lists, the menus, the check timer and every download
// component belong to it; every user action is one of its handlers. The handlers are spread
// over several source files by subject:
//   Unit1.cpp            control tree, creation and destruction, exit, the error guard
//   Unit1_Acquire.cpp    batch acquisition (page address -> pre-processed list)
//   Unit1_Curation.cpp   type filter, processed list and blacklist
//   Unit1_Downloads.cpp  download list, start pass, progress, check tick, save folder
//   Unit1_Desktop.cpp    clipboard sniffer and the maker's web links
//   Unit1_Browser.cpp    what a browser sends through the native host
#include "acquire/PagePictures.h"
#include "http/BrowserCookie.h"
#include "system/AppFolders.h"

#include <QMainWindow>
#include <QPersistentModelIndex>
#include <QPointer>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class EdgeLayout;
class HandoffServer;
namespace handoff {
struct SentPage;
}
struct DownloadNames;
struct DownloadSettings;
struct ListEntry;
class PaintPacer;
class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStatusBar;
class QTabWidget;
class QTimer;
class PicturePreview;
class Shell;
class StatusPanel;
class THTTPGet;
struct WalkResult;

class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    explicit TForm1(QWidget* Parent = nullptr);
    ~TForm1() override;

    // The shell (message boxes, browser, file manager, folder dialog) this window uses. Inside
    // the class the type is ::Shell, since Shell names this accessor there.
    ::Shell& Shell() const { return *FShell; }
    void SetShell(::Shell& Replacement) { FShell = &Replacement; }

    // First panel of the status bar.
    void SetStatusText(const QString& Text);
    QString StatusText() const;

    // The waits that bound the page load of "批量获取" (connect, silence, whole load); tests
    // shorten them.
    void SetPageLoadLimits(const FetchLimits& Limits) { FPageLoadLimits = Limits; }
    // The longest a page may take to render (a minute unless a test says otherwise).
    void SetRenderCap(std::chrono::milliseconds Cap) { FRenderCap = Cap; }

    // Where the window takes what a browser sends (see Unit1_Browser.cpp), listening from the
    // window's construction; not listening while another window does.
    HandoffServer* Handoff() const { return FHandoff; }

    // Runs one handler under the window's error guard: an error that escapes it is shown in
    // the stop-icon error box and the program goes on with the next event.
    template <class Body> void Guarded(Body&& Handler);

    // ---- controls (objectName = member name) ----
    // Banner
    QFrame* Panel1;
    QLabel* Image1;
    QLabel* Image2;
    QLabel* Label3;
    QLineEdit* Edit_Ver;
    // Pages
    QTabWidget* PageControl1;
    QWidget* TabSheet2;
    QWidget* TabSheet5;
    QWidget* TabSheet3;
    QWidget* TabSheet1;
    // Page 1 "图片获取"
    QGroupBox* GroupBox1;
    QGroupBox* GroupBox2;
    QRadioButton* RadioButton1;
    QLabel* Label1;
    QLineEdit* Url;
    QPushButton* ButtonGetPicUrlList;
    QPushButton* Button16;
    QRadioButton* RadioButton2;
    QCheckBox* CheckBox_ShenDuHuoQu; // deep acquisition, off at start
    // Rendered acquisition in the system's browser (implies the deep rules), off at start;
    // disabled, with the package to install in its tooltip, when there is no browser.
    QCheckBox* CheckBox_LiuLanQiXuanRan;
    // Opens the album options (Panel_DuoYe); down while they are shown, its text bold while
    // one of them is on.
    QPushButton* Button_DuoYe;
    // Album options, off at start: the start page's next pages, up to the number of pages in
    // SpinEdit_ZuiDuoYeShu, and one level of the pages it links to in its folder.
    QFrame* Panel_DuoYe;
    QCheckBox* CheckBox_ZiDongFanYe;
    QSpinBox* SpinEdit_ZuiDuoYeShu;
    QCheckBox* CheckBox_JinRuLianJieYe;
    QLabel* Label_DiZhiMoShi; // what an address pattern looks like
    QGroupBox* GroupBox3;
    QPlainTextEdit* Memo1;
    QListWidget* ListBox_imglist;
    QWidget* Splitter2;
    QGroupBox* GroupBox5;
    QPushButton* Button18;
    QPushButton* Button6;
    QPushButton* Button7;
    QPushButton* Button8;
    QPushButton* Button9;
    QPushButton* Button10;
    QPushButton* Button11;
    QPushButton* Button12;
    QComboBox* ComboBox_imgtype;
    QLabel* Label2;
    QPushButton* Button_YuLanShaiXuan; // opens the picture preview
    QGroupBox* GroupBox4;
    QPlainTextEdit* Memo2;
    QFrame* Panel3;
    QPushButton* Button5;
    QPushButton* Button15;
    // Page 2 "下载列表"
    QGroupBox* GroupBox8;
    QGroupBox* GroupBox9;
    QListWidget* ListBox_Download;
    QWidget* Splitter1;
    QPlainTextEdit* Memo3;
    QGroupBox* GroupBox11;
    QLabel* Label9;
    QLineEdit* Edit_DownLoadSize_B;
    QLineEdit* Edit_DownLoadSize_A;
    QProgressBar* DownLoadProgressBar;
    QGroupBox* GroupBox10;
    QLineEdit* SavePath;
    QPushButton* Button13;
    QLabel* Label4;
    QLineEdit* FileName;
    QPushButton* Button2;
    QFrame* Panel4;
    QPushButton* Button14;
    QCheckBox* CheckBox_QiangZhiXiaZai;
    // Page 3 "图片黑名单"
    QGroupBox* GroupBox6;
    QGroupBox* GroupBox7;
    QListWidget* ListBox_imgheimingdan;
    QGroupBox* GroupBox13;
    QPushButton* Button1;
    // Page 4 "软件更新"
    QGroupBox* GroupBox12;
    QPlainTextEdit* Memo4;
    // Bottom bar and status bar
    QFrame* Panel2;
    QLabel* Label5;
    QLabel* Label8;
    QPushButton* Button4;
    QPushButton* Button17;
    QPushButton* Button3;
    QPushButton* Button_About;
    QStatusBar* StatusBar1;
    // Popup menus
    QMenu* PopupMenu1;
    QAction* N2;
    QAction* N6;
    QAction* N1;
    QAction* N4;
    QAction* N5;
    QAction* N7;
    QAction* N8;
    QMenu* PopupMenu2;
    QAction* N3;
    // Check timer
    QTimer* Timer_CheckDownFile;

    // The download component created last by the start pass; the window owns it.
    THTTPGet* FHTTPGet = nullptr;
    // The clipboard viewer chain has no counterpart here (Qt tells every window of a change
    // itself); the field stays 0.
    quintptr FNextClipboardViewer = 0;

public slots:
    // Creation and destruction, exit (Unit1.cpp)
    void FormCreate(QObject* Sender);
    void FormDestroy(QObject* Sender);
    void Button4Click(QObject* Sender);

    // Batch acquisition (Unit1_Acquire.cpp)
    void ButtonGetPicUrlListClick(QObject* Sender);
    void UrlDblClick(QObject* Sender);
    void Button16Click(QObject* Sender);
    void Button_DuoYeClick(QObject* Sender);
    void AlbumOptionClick(QObject* Sender);

    // Type filter and processed list (Unit1_Curation.cpp)
    void Button18Click(QObject* Sender);
    void Button6Click(QObject* Sender);
    void Button7Click(QObject* Sender);
    void Button8Click(QObject* Sender);
    void Button9Click(QObject* Sender);
    void Button10Click(QObject* Sender);
    void Button11Click(QObject* Sender);
    void Button12Click(QObject* Sender);
    void N1Click(QObject* Sender);
    void N4Click(QObject* Sender);
    void N5Click(QObject* Sender);
    void N8Click(QObject* Sender);
    // The picture preview (Unit1_Curation.cpp): opens it, or brings the open one to the front.
    void Button_YuLanShaiXuanClick(QObject* Sender);
    // What the preview's "加入已处理列表" does with the entries chosen there: the processed list
    // becomes those entries of the pre-processed list, in list order, as a type button makes it.
    void TakeIntoProcessedList(const std::vector<std::string>& Addresses);
    // The open preview; null when none is open.
    PicturePreview* Preview() const;
    // Blacklist (Unit1_Curation.cpp)
    void N2Click(QObject* Sender);
    void N6Click(QObject* Sender);
    void N3Click(QObject* Sender);
    void Button1Click(QObject* Sender);

    // Download manager and save folder (Unit1_Downloads.cpp)
    void Button5Click(QObject* Sender);
    void Button15Click(QObject* Sender);
    void Button14Click(QObject* Sender);
    void DownloadProgress(QObject* Sender, int TotalSize, int Readed);
    void DownloadDone(QObject* Sender, std::string FileName, int FileSize);
    void Timer_CheckDownFileTimer(QObject* Sender);
    void ListBox_DownloadClick(QObject* Sender);
    void Button13Click(QObject* Sender);
    void FileNameDblClick(QObject* Sender);
    void Button2Click(QObject* Sender);

    // A browser's message through the native host (Unit1_Browser.cpp): its JSON in, the
    // answer's JSON out. The window rises; pictures join the pre-processed list, a linked page
    // is acquired as if typed and "批量获取" pressed.
    std::string TakeBrowserMessage(const std::string& Json);

    // Clipboard sniffer and web links (Unit1_Desktop.cpp)
    void WMDrawClipboard();
    void Button_AboutClick(QObject* Sender);
    void Button3Click(QObject* Sender);
    void Label5Click(QObject* Sender);
    void Image1Click(QObject* Sender);
    void Label8Click(QObject* Sender);
    void Button17Click(QObject* Sender);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private:
    // Control tree (Unit1.cpp)
    void CreateControls();
    // Its steps, in the order it takes them (Unit1.cpp).
    void CreateBanner(QWidget* Client, EdgeLayout* ClientLayout);
    void CreateBottomBar(QWidget* Client, EdgeLayout* ClientLayout);
    void CreatePages(QWidget* Client, EdgeLayout* ClientLayout);
    void CreateAcquirePage();
    void CreateWorkModeGroup(EdgeLayout* Group1);
    void FindRenderBrowser();
    void CreateAlbumPanel(EdgeLayout* Group1);
    void CreatePictureListGroup(EdgeLayout* Group1);
    void CreateFilterGroup(EdgeLayout* Group1);
    void CreateProcessedGroup(EdgeLayout* Group1);
    void CreateDownloadPage();
    void CreateBlacklistPage();
    void CreateUpdatePage();
    void CreateStatusBar();
    void CreatePopupMenus();
    void CreateCheckTimer();
    void BindHandlers();
    void ShowEscapedError(const std::exception* Error);

    // Creation steps carried out by other subjects:
    void CreateDesktopShortcut(); // Unit1_Desktop.cpp
    void JoinClipboardWatch();    // Unit1_Desktop.cpp: connect and empty the clipboard
    void LeaveClipboardWatch();   // Unit1_Desktop.cpp
    void LoadBlacklist();         // Unit1_Curation.cpp, drops every error itself
    void SaveBlacklist();         // Unit1_Curation.cpp, raises on failure

    ::Shell* FShell;
    QPointer<PicturePreview> FPreview; // made on the first press of "预览筛选"

    // ---- state of the blacklist (Unit1_Curation.cpp) ----
    // True once the start found the blacklist file missing or read it in full. A file that
    // exists but was not read (or was never looked at) is never written over.
    bool FBlacklistWritable = false;
    // Where the blacklist file and the start save path are: beside the program, or in the
    // user's folders when the program's folder is not the user's to write. Set at creation.
    AppFolders FAppFolders;

    // ---- state of batch acquisition (Unit1_Acquire.cpp) ----
    // A page a browser sent to be acquired: while the address to acquire is this page, its
    // loads (and the pages of an album that begins there) carry the browser's cookies and
    // User-Agent, the start page the page its link was on as Referer, and its pictures keep
    // the cookies and the agent for their downloads.
    struct BrowserPage {
        std::string Page;
        std::string Referer;
        std::string Agent;
        std::shared_ptr<const http::BrowserCookies> Cookies;
    };
    // Makes the picture list of the page on a thread of its own while the window goes on
    // painting and running its timers; other input waits until the load is over. Escape or
    // closing the window ends it.
    Result<PagePictures> LoadPageKeepingWindowAlive(const std::string& Address, Extraction How,
                                                    const CaseFreeSet& Blacklist);
    // The same for a page rendered in the browser.
    Result<PagePictures> RenderPageKeepingWindowAlive(const std::string& Address,
                                                      const CaseFreeSet& Blacklist);
    // An address pattern, or a page with the album options: every page read in order, the
    // pictures of all of them listed.
    void AcquireAlbum(const std::string& Address);
    // The walk from Starts with the options of the panel, keeping the window alive as a single
    // page's load does.
    WalkResult WalkKeepingWindowAlive(const std::vector<std::string>& Starts,
                                      const CaseFreeSet& Blacklist);
    // Sent: the browser's page the album began at; null when it began elsewhere.
    void ShowAlbum(const WalkResult& Album, const BrowserPage* Sent);
    // Keeps the User-Agent a picture's page was rendered with (empty: the program's).
    void RememberAgent(const std::string& Picture, const std::string& Agent);
    // Keeps the browser's cookies for a picture (null: none).
    void RememberCookies(const std::string& Picture,
                         const std::shared_ptr<const http::BrowserCookies>& Cookies);
    BrowserPage FBrowserPage;
    // The sent page's context when Address is it; null otherwise.
    const BrowserPage* BrowserPageFor(const std::string& Address) const;
    // The pictures of a message join the pre-processed list; how many came.
    std::size_t TakeBrowserPictures(const handoff::SentPage& Sent);
    HandoffServer* FHandoff = nullptr;
    void ListenToBrowsers();
    FetchLimits FPageLoadLimits = DefaultFetchLimits();
    std::chrono::milliseconds FRenderCap = DefaultRenderCap;
    // The browser that renders pages, found when the window is made; empty when there is none,
    // and then why.
    std::string FBrowser;
    std::string FNoBrowserReason;
    // Picture address -> the Referer that batch acquisition found for it last (empty: none),
    // which the start pass and the preview send with it: on a single page the page it was
    // found on names it, in an album the walk says (a picture given as a page address has
    // none). Addresses that came from the clipboard (or were typed) have no entry and are
    // asked for without one.
    std::unordered_map<std::string, std::string> FPictureReferer;
    // Picture address -> the User-Agent of the browser that rendered its page (no entry: the
    // program's): a site that gave the page to the browser may refuse another client.
    std::unordered_map<std::string, std::string> FPictureAgent;
    // Picture address -> the cookies of the browser that sent it or its page (no entry: none),
    // shared by the pictures of one message. In memory only.
    std::unordered_map<std::string, std::shared_ptr<const http::BrowserCookies>> FPictureCookies;
    // Ends the page load (or render) in progress, for Escape and closing the window; empty when
    // there is none.
    std::function<void()> FCancelPageLoad;

    // ---- state of the download manager (Unit1_Downloads.cpp) ----
    // Shows a transfer's outcome on the download-list entries of Address: a failure in red with
    // its reason in the tooltip (and on standard error); after success, neither.
    void ShowTransferOutcome(const std::string& Address, const std::string& FailReason);
    // Addresses whose entries may carry a failure's mark: a success elsewhere has nothing to
    // clear, and with thousands of entries looking would cost more than the transfer.
    std::unordered_set<std::string> FTippedAddresses;
    // The status bar's panel, and the pace of painting for what every progress report changes.
    StatusPanel* FStatusPanel = nullptr;
    PaintPacer* FProgressPacer = nullptr;
    // The last report, and putting it on the bar, the status text and the size edits.
    struct ShownProgress {
        int TotalSize = 0;
        int Readed = 0;
    } FShownProgress;
    void ShowProgress();
    // True while a running transfer (a component with a worker) writes Target; forgets the
    // targets whose transfers have ended.
    bool IsBeingWritten(const std::string& Target);
    // Target file -> the component that was started on it. Two transfers never write one
    // file: an entry whose target is still being written is not started again.
    std::unordered_map<std::string, THTTPGet*> FRunningTargets;
    // Target file -> whether the last transfer into it in this run succeeded. A file on disk
    // says nothing of that: the worker creates it as the head arrives, and a body cut short or a
    // failed write leaves it under its final name.
    std::unordered_map<std::string, bool> FTargetArrived;
    // True when the check may strike off an entry with this target: no transfer writes it now,
    // and its last transfer in this run succeeded or, when none ran, the file lies there without
    // its journal (an earlier run finished it).
    bool HasArrived(const DownloadNames& Names);
    // One transfer of Address into Target, counted for the press Press, with the picture
    // settings; it becomes FHTTPGet.
    void StartDownload(const std::string& Address, const std::string& Target, unsigned Press);
    // A transfer's outcome (FailReason empty: success), for the check, the entry and its press.
    void TransferEnded(const std::string& Address, const std::string& Target, unsigned Press,
                       const std::string& FailReason);
    // An entry skipped because its target was being written. It is started once that transfer
    // has ended without success (a 404, a cut body), as long as its row is still in the list.
    struct WaitingEntry {
        QPersistentModelIndex Row;
        std::string Address;
        unsigned Press = 0; // the press that found it waiting, which counts its transfer
    };
    void WaitForTarget(const std::string& Target, const QPersistentModelIndex& Row,
                       const std::string& Address, unsigned Press);
    void StartWaitingFor(const std::string& Target);
    // Once the transfer now writing Target has ended, the entries waiting for it get their turn.
    // Only a transfer that has entries waiting behind it is watched.
    void WatchEndOf(const std::string& Target);
    std::unordered_map<std::string, std::vector<WaitingEntry>> FWaitingTargets;
    // What one press of "开始下载" has under way and how its transfers ended. When the last of
    // them has ended with failures, the status bar says how many, since those entries stay in
    // the list and no completion message will come.
    struct PressTally {
        unsigned Running = 0; // transfers started and not yet ended
        unsigned Waiting = 0; // entries waiting for a target another transfer writes
        unsigned Succeeded = 0;
        unsigned Failed = 0;
        bool PassOver = false; // the start pass has gone through its entries
    };
    std::unordered_map<unsigned, PressTally> FPresses;
    unsigned FPressCount = 0;
    void EndPressIfOver(unsigned Press);
    // How often the check has found the list empty and announced it; a start pass that saw it
    // happen does not arm the check for a second announcement.
    unsigned FCompletions = 0;
    // The download list is named once per import, before its first transfer or check
    // (ListFileNames), and keeps those names while entries are struck off. Kept by address: the
    // names that are not the address's own PictureFileName.
    void NameTheList(const std::vector<ListEntry>& Entries, const DownloadSettings& Settings);
    DownloadNames EntryNames(const DownloadSettings& Settings, const ListEntry& Entry) const;
    std::unordered_map<std::string, std::string> FListFileNames;
    bool FListNamed = false;
};

template <class Body> void TForm1::Guarded(Body&& Handler) {
    try {
        Handler();
    } catch (const std::exception& error) {
        ShowEscapedError(&error);
    } catch (...) {
        ShowEscapedError(nullptr);
    }
}
