#pragma once
// The window "图片预览": the entries of the pre-processed list as a grid of thumbnails, in list
// order, each with its size in pixels, its length and its type, or the reason it has none. The
// pictures come through the download component, as downloads do (the per-host connection
// limit, the Referer of the page they were found on, the request form), into a temporary
// folder that goes when the window is closed; they are decoded on other threads, at thumbnail
// size. Not modal: the main window goes on working while it fills.
#include "PreviewDecode.h"
#include "http/BrowserCookie.h"

#include <QDir>
#include <QTemporaryDir>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class PaintPacer;
class QCheckBox;
class QLabel;
class QListWidget;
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
    static constexpr QSize ThumbnailBox{128, 128};

    // Tiles with their outcome, of all.
    int Finished() const { return FFinished; }
    int Count() const { return static_cast<int>(FTiles.size()); }
    // The tile of entry Index, once it has its outcome.
    const PreviewTile* TileAt(int Index) const;
    // Where the fetched files lie while the window is open.
    QString Folder() const { return FFolder.path(); }
    // True from the window's closing on: it goes once its transfers and decodes have ended.
    bool Closing() const { return FClosing; }

    // Controls (objectName = member name).
    QSpinBox* SpinBox_MinWidth;
    QSpinBox* SpinBox_MinHeight;
    QCheckBox* CheckBox_HideSame;
    QCheckBox* CheckBox_HideNonPictures;
    QListWidget* ListWidget_Tiles;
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

private:
    // The phases of the making: the controls, their signals, a tile per entry, the transfers.
    void CreateControls();
    void BindControls();
    void AddTiles(std::vector<PreviewEntry> Entries);
    void StartTransfers();

    struct Tile {
        PreviewEntry Entry;
        THTTPGet* Component = nullptr; // while its transfer runs
        bool Done = false;
        PreviewTile Shown;
    };
    void Fetched(int Index, bool Succeeded, const std::string& FailReason);
    void Decoded(int Index, PreviewTile Result);
    void Finish(int Index, PreviewTile Result);
    // Shows or hides tiles by the filters: all of them, or only Index when nothing else can
    // change (identical pictures are judged in list order, so an arrival may hide a later one).
    void ApplyFilters(int Index = -1);
    // Whether the filters hide T; EarlierSame: an earlier tile shows the same bytes.
    bool Hidden(const Tile& T, bool EarlierSame) const;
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
    std::unique_ptr<QThreadPool> FDecoders;
    std::shared_ptr<std::atomic<bool>> FCancelled;
    PaintPacer* FPacer = nullptr;
    int FFinished = 0;
    int FRunning = 0;  // transfers not yet ended
    int FDecoding = 0; // decodes handed to the pool and not yet back
    bool FClosing = false;
};
