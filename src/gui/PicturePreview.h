#pragma once
// The window "图片预览": the entries of the pre-processed list as a grid of thumbnails, in list
// order (or sorted by pixels, length or type), each with its size in pixels, its length and
// its type, or the reason it has none. Pictures that look alike can be hidden behind the
// largest of them, which says how many it stands for; a double-click or Enter opens a tile
// large (PictureViewer). The grid is a view over a model of the tiles, so that thousands of
// them cost no widget each. The
// pictures come through the download component, as downloads do (the per-host connection
// limit, the Referer of the page they were found on, the request form), into a temporary
// folder that goes when the window is closed; they are decoded on other threads, at thumbnail
// size. Not modal: the main window goes on working while it fills.
#include "PreviewDecode.h"
#include "curation/SimilarPictures.h"
#include "http/BrowserCookie.h"

#include <QDir>
#include <QPixmap>
#include <QRect>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class PaintPacer;
class PictureViewer;
class QCheckBox;
class QComboBox;
class QLabel;
class QListView;
class QModelIndex;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QThreadPool;
class THTTPGet;

struct PreviewEntry {
    std::string Address; // as listed
    std::string Referer; // empty: none
    QString Shown;       // the entry's text in the list
    std::string Agent{}; // empty: the program's
    // A browser's cookies for it (null: none), shared with the list's other entries.
    std::shared_ptr<const http::BrowserCookies> Cookies{};
};

class PicturePreview : public QWidget {
    Q_OBJECT

public:
    // Starts fetching at once. Parent: the main window (the preview is a window of its own).
    PicturePreview(std::vector<PreviewEntry> Entries, QWidget* Parent);
    ~PicturePreview() override;

    // "加入已处理列表": the addresses of the selected tiles that are shown, in list order. The
    // button is enabled only while at least one shown tile is selected.
    std::function<void(const std::vector<std::string>& Addresses)> OnTake;

    // The largest thumbnail.
    static constexpr QSize ThumbnailBox = PreviewThumbnailBox;

    // Tiles with their outcome, of all.
    int Finished() const { return FFinished; }
    int Count() const { return static_cast<int>(FTiles.size()); }
    // The tile of entry Index, once it has its outcome.
    const PreviewTile* TileAt(int Index) const;
    // Where the fetched files lie while the window is open.
    QString Folder() const { return FFolder.path(); }

    // The preview's file of Address: whole when its transfer completed, else the part it has
    // with its journal (Path + ".log") beside it, which a download resumes from. nullopt when
    // it has nothing of it, or its transfer still runs.
    struct FetchedFile {
        QString Path;
        bool Whole = false;
    };
    std::optional<FetchedFile> Fetched(const std::string& Address) const;

    // The grid as a user sees it: tile Index's row in the view, whether it is shown, its text
    // and the thumbnail it shows (null: none).
    int RowOf(int Index) const;
    bool Shown(int Index) const;
    QString TextOf(int Index) const;
    QImage ThumbnailOf(int Index) const;
    // How many tiles the tile stands for while similar ones are hidden ("+2 相似"); 0: none.
    int StandsFor(int Index) const;
    // Where in the view the "+N 相似" mark of tile Index lies; empty when it has none.
    QRect MarkRect(int Index) const;
    // The large view, once one has been opened.
    PictureViewer* Viewer() const { return FViewer; }
    // True from the window's closing on: it goes once its transfers and decodes have ended.
    bool Closing() const { return FClosing; }

    // Controls (objectName = member name).
    QSpinBox* SpinBox_MinWidth;
    QSpinBox* SpinBox_MinHeight;
    QCheckBox* CheckBox_HideSame;
    QCheckBox* CheckBox_HideNonPictures;
    QCheckBox* CheckBox_YinCangXiangSi; // hide similar pictures
    QComboBox* ComboBox_PaiXu;          // the order of the grid
    QLabel* Label_XianShi;              // "显示 120 / 共 500"
    QListView* ListView_Tiles;
    QProgressBar* ProgressBar_Load;
    QPushButton* Button_Cancel;
    QPushButton* Button_All;
    QPushButton* Button_None;
    QPushButton* Button_Take;

    // Stops every transfer and decode that has not ended; their tiles say so ("已取消"), and
    // the progress bar stays where the loading stopped.
    void Cancel();

signals:
    // Every tile has its outcome.
    void AllShown();

protected:
    void closeEvent(QCloseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // The phases of the making: the controls, their signals, a tile per entry, the transfers.
    void CreateControls();
    void BindControls();
    void AddTiles(std::vector<PreviewEntry> Entries);
    void StartTransfers();
    void StartSomeTransfers();

    class TileModel;
    class TileDelegate;
    struct Tile {
        PreviewEntry Entry;
        THTTPGet* Component = nullptr; // while its transfer runs
        bool Done = false;
        bool Whole = false; // its transfer completed
        PreviewTile Shown;
        QPixmap Picture; // the thumbnail as the grid paints it
        QString Text;    // the lines under it
    };
    void TransferEnded(int Index, bool Succeeded, const std::string& FailReason);
    void Decoded(int Index, PreviewTile Result);
    void Finish(int Index, PreviewTile Result);
    // Shows or hides tiles by the filters: all of them, or only Index and the tiles that look
    // like it when nothing else can change (identical pictures are judged in list order, so an
    // arrival may hide a later one).
    void ApplyFilters(int Index = -1);
    // Whether the filters but the similar one hide T; EarlierSame: an earlier tile shows the
    // same bytes.
    bool Hidden(const Tile& T, bool EarlierSame) const;
    // Whether tile Index is hidden behind the one that stays of its group.
    bool HiddenAsSimilar(int Index);
    void SetRowHidden(int Index, bool Hide, bool& Changed);
    void ShowCount();
    // Puts the tiles in the order the combo box names; the selection stays with its tiles.
    void Sort();
    // The tile of a row of the view.
    int TileOfRow(int Row) const;
    // "+N 相似" clicked: the tiles it stands for are shown, or hidden again.
    void ToggleGroup(int Index);
    void OpenLarge(int Index);
    // The shown tile Step rows from Index in the view's order; -1: none.
    int ShownNeighbour(int Index, int Step) const;
    // The hash of tile Index's file, made when first asked for.
    const QByteArray& HashOf(int Index);
    // With the tiles kept so far by length: whether Index equals one of them (else it is kept).
    bool SameAsEarlier(int Index, std::unordered_map<qint64, std::vector<int>>& Kept);
    void Take();
    // Whether a shown tile is selected; the take button follows it.
    bool AnyChosen() const;
    void UpdateTake();
    void GoWhenIdle();

    QTemporaryDir FFolder;
    std::vector<Tile> FTiles;
    std::vector<int> FOrder;                             // row of the view -> tile
    std::vector<int> FRowOfTile;                         // tile -> row of the view
    std::unordered_map<std::string, int> FTileOfAddress; // the first tile of each address
    TileModel* FModel = nullptr;
    SimilarGroups FSimilar;
    std::vector<char> FOpened; // tiles whose group is shown though similar ones are hidden
    std::vector<char> FHidden; // tiles the view hides
    PictureViewer* FViewer = nullptr;
    int FViewed = -1;     // the tile the large view shows
    int FHiddenCount = 0; // rows the view hides
    QTimer FResort;       // a sorted grid takes its arrivals in
    std::unique_ptr<QThreadPool> FDecoders;
    std::shared_ptr<std::atomic<bool>> FCancelled;
    PaintPacer* FPacer = nullptr;
    int FFinished = 0;
    std::size_t FNextToStart = 0; // the first tile whose transfer has not started
    int FRunning = 0;             // transfers not yet ended
    int FDecoding = 0;            // decodes handed to the pool and not yet back
    bool FClosing = false;
};
