#include "PicturePreview.h"

#include "PaintPacer.h"
#include "ReasonText.h"

#include "download/DownloadRunner.h"
#include "http/FailReason.h"
#include "text/ByteString.h"
#include "transfer/HTTPGet.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <QVBoxLayout>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// How much less the decoding threads count than the window's.
constexpr int DecoderNice = 5;

// Every tile as large as a cell of the grid: the view then lays out by the first tile alone,
// instead of asking each of thousands of tiles for its size whenever one changes.
class TileDelegate : public QStyledItemDelegate {
public:
    TileDelegate(QSize Cell, QObject* Parent) : QStyledItemDelegate(Parent), FCell(Cell) {}
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return FCell; }

private:
    QSize FCell;
};

template <class W> W* Named(W* Widget, const char* Name) {
    Widget->setObjectName(QString::fromLatin1(Name));
    return Widget;
}

QString TileText(const PreviewTile& Tile) {
    QStringList lines;
    if (Tile.Pixels.isValid())
        lines << PixelsText(Tile.Pixels);
    if (Tile.Bytes > 0)
        lines << QLocale::c().formattedDataSize(Tile.Bytes);
    if (!Tile.Type.isEmpty())
        lines << Tile.Type;
    if (!Tile.FailReason.empty())
        lines << ReasonText(Tile.FailReason);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

PicturePreview::PicturePreview(std::vector<PreviewEntry> Entries, QWidget* Parent)
    : QWidget(Parent, Qt::Window), FDecoders(std::make_unique<QThreadPool>()),
      FCancelled(std::make_shared<std::atomic<bool>>(false)) {
    setObjectName(QStringLiteral("PicturePreview"));
    setWindowTitle(tr("图片预览"));
    resize(820, 600);
    CreateControls();
    BindControls();
    AddTiles(std::move(Entries));
    StartTransfers();
}

// The filters above, the grid of tiles, the progress bar and the buttons below.
void PicturePreview::CreateControls() {
    auto* layout = new QVBoxLayout(this);
    auto* filters = new QHBoxLayout;
    layout->addLayout(filters);
    const auto spin = [&](const char* Name, const QString& Label) {
        filters->addWidget(new QLabel(Label, this));
        auto* box = Named(new QSpinBox(this), Name);
        box->setRange(0, 100000);
        box->setSuffix(QStringLiteral(" px"));
        filters->addWidget(box);
        return box;
    };
    SpinBox_MinWidth = spin("SpinBox_MinWidth", tr("最小宽度"));
    SpinBox_MinHeight = spin("SpinBox_MinHeight", tr("最小高度"));
    CheckBox_HideSame = Named(new QCheckBox(tr("隐藏相同图片"), this), "CheckBox_HideSame");
    CheckBox_HideNonPictures =
        Named(new QCheckBox(tr("隐藏非图片"), this), "CheckBox_HideNonPictures");
    filters->addWidget(CheckBox_HideSame);
    filters->addWidget(CheckBox_HideNonPictures);
    filters->addStretch();

    ListWidget_Tiles = Named(new QListWidget(this), "ListWidget_Tiles");
    ListWidget_Tiles->setViewMode(QListView::IconMode);
    ListWidget_Tiles->setMovement(QListView::Static);
    ListWidget_Tiles->setResizeMode(QListView::Adjust);
    ListWidget_Tiles->setIconSize(ThumbnailBox);
    const QSize cell = ThumbnailBox + QSize(40, 70);
    ListWidget_Tiles->setGridSize(cell);
    ListWidget_Tiles->setItemDelegate(new TileDelegate(cell - QSize(4, 4), ListWidget_Tiles));
    ListWidget_Tiles->setUniformItemSizes(true);
    ListWidget_Tiles->setWordWrap(true);
    // Click, Ctrl-click and Shift-click, as in the lists of the main window.
    ListWidget_Tiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(ListWidget_Tiles, 1);

    auto* bottom = new QHBoxLayout;
    layout->addLayout(bottom);
    ProgressBar_Load = Named(new QProgressBar(this), "ProgressBar_Load");
    Button_Cancel = Named(new QPushButton(tr("取消"), this), "Button_Cancel");
    Button_All = Named(new QPushButton(tr("全选"), this), "Button_All");
    Button_None = Named(new QPushButton(tr("全不选"), this), "Button_None");
    Button_Take = Named(new QPushButton(tr("加入已处理列表"), this), "Button_Take");
    bottom->addWidget(ProgressBar_Load, 1);
    for (QPushButton* button : {Button_Cancel, Button_All, Button_None, Button_Take})
        bottom->addWidget(button);
}

void PicturePreview::BindControls() {
    connect(Button_Cancel, &QPushButton::clicked, this, &PicturePreview::Cancel);
    connect(Button_All, &QPushButton::clicked, ListWidget_Tiles, &QListWidget::selectAll);
    connect(Button_None, &QPushButton::clicked, ListWidget_Tiles, &QListWidget::clearSelection);
    connect(Button_Take, &QPushButton::clicked, this, &PicturePreview::Take);
    // Nothing chosen, nothing to take: taking would empty the processed list.
    Button_Take->setEnabled(false);
    connect(ListWidget_Tiles->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &PicturePreview::UpdateTake);
    for (QSpinBox* box : {SpinBox_MinWidth, SpinBox_MinHeight})
        connect(box, &QSpinBox::valueChanged, this, [this] { ApplyFilters(); });
    for (QCheckBox* box : {CheckBox_HideSame, CheckBox_HideNonPictures})
        connect(box, &QCheckBox::toggled, this, [this] { ApplyFilters(); });
}

void PicturePreview::AddTiles(std::vector<PreviewEntry> Entries) {
    // Every tile in list order from the start, so that nothing moves as pictures arrive.
    FTiles.resize(Entries.size());
    ListWidget_Tiles->setUpdatesEnabled(false);
    QPixmap blank(ThumbnailBox);
    blank.fill(Qt::transparent);
    const QIcon waiting(blank);
    for (std::size_t i = 0; i < Entries.size(); ++i) {
        auto* item = new QListWidgetItem(waiting, QString(), ListWidget_Tiles);
        item->setToolTip(Entries[i].Shown);
        item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
        FTiles[i].Entry = std::move(Entries[i]);
    }
    ListWidget_Tiles->setUpdatesEnabled(true);
    // Tiles arrive faster than a screen shows them; a painting of the grid lays out the text of
    // every visible tile, so they are painted together at most ten times a second.
    FPacer =
        new PaintPacer({ListWidget_Tiles, ProgressBar_Load}, std::chrono::milliseconds(100), this);
    ProgressBar_Load->setRange(0, Count());
    ProgressBar_Load->setValue(0);
}

void PicturePreview::StartTransfers() {
    const std::string folder = BytePath(FFolder.path()) + "/";
    const std::string stamp = TodayStamp();
    for (std::size_t i = 0; i < FTiles.size(); ++i) {
        const int index = static_cast<int>(i);
        // Fetched exactly as a download, into a name of the preview's own.
        auto* component = new THTTPGet(this);
        const PreviewEntry& entry = FTiles[i].Entry;
        SetUpPictureTransfer(*component, entry.Address, stamp, folder + std::to_string(i),
                             entry.Referer, entry.Agent.empty() ? PictureAgent : entry.Agent);
        component->Cookies = entry.Cookies;
        component->OnDoneFile = [this, index](QObject*, std::string, int) {
            Fetched(index, true, {});
        };
        component->OnError = [this, index, component](QObject*) {
            Fetched(index, false, component->FailReason);
        };
        FTiles[i].Component = component;
        ++FRunning;
        component->StartTransfer();
    }
    if (FTiles.empty())
        QMetaObject::invokeMethod(this, &PicturePreview::AllShown, Qt::QueuedConnection);
}

PicturePreview::~PicturePreview() {
    // Decodes still running write only into their own results; the pool waits for them. The
    // components are children: a running one detaches its worker, which ends unheard.
    FCancelled->store(true);
    FDecoders->waitForDone();
}

const PreviewTile* PicturePreview::TileAt(int Index) const {
    if (Index < 0 || Index >= Count() || !FTiles[static_cast<std::size_t>(Index)].Done)
        return nullptr;
    return &FTiles[static_cast<std::size_t>(Index)].Shown;
}

void PicturePreview::Fetched(int Index, bool Succeeded, const std::string& FailReason) {
    Tile& tile = FTiles[static_cast<std::size_t>(Index)];
    // The component is inside its own outcome event; it goes once that has returned.
    tile.Component->deleteLater();
    tile.Component = nullptr;
    --FRunning;
    if (!Succeeded || FCancelled->load()) {
        PreviewTile failed;
        failed.FailReason = Succeeded ? std::string(http::ReasonCancelled) : FailReason;
        Finish(Index, std::move(failed));
        GoWhenIdle();
        return;
    }
    ++FDecoding;
    const QString file = FFolder.filePath(QString::number(Index));
    FDecoders->start([this, Index, file, cancelled = FCancelled] {
        // Decoding is the preview's heaviest work: the window's events and the transfers come
        // first. Qt's thread priorities do nothing under the usual scheduling policy, and a
        // Linux thread has a nice value of its own.
        thread_local const bool niced =
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), DecoderNice) == 0;
        (void)niced; // a thread that stays at the window's priority decodes all the same
        PreviewTile result;
        if (cancelled->load())
            result.FailReason = http::ReasonCancelled;
        else
            result = DecodePreviewTile(file, ThumbnailBox);
        QMetaObject::invokeMethod(
            this,
            [this, Index, result = std::move(result)]() mutable {
                Decoded(Index, std::move(result));
            },
            Qt::QueuedConnection);
    });
}

void PicturePreview::Decoded(int Index, PreviewTile Result) {
    --FDecoding;
    Finish(Index, std::move(Result));
    GoWhenIdle();
}

void PicturePreview::Finish(int Index, PreviewTile Result) {
    Tile& tile = FTiles[static_cast<std::size_t>(Index)];
    FPacer->Changing();
    tile.Done = true;
    tile.Shown = std::move(Result);
    if (QListWidgetItem* item = ListWidget_Tiles->item(Index)) {
        if (!tile.Shown.Thumbnail.isNull())
            item->setIcon(QIcon(QPixmap::fromImage(tile.Shown.Thumbnail)));
        item->setText(TileText(tile.Shown));
        item->setToolTip(tile.Entry.Shown + QLatin1Char('\n') + item->text());
    }
    // The image is in the icon now; the tile keeps only what the filters read.
    tile.Shown.Thumbnail = QImage();
    ++FFinished;
    // After a cancel the bar stays where the loading stopped.
    if (!FCancelled->load())
        ProgressBar_Load->setValue(FFinished);
    ApplyFilters(CheckBox_HideSame->isChecked() ? -1 : Index);
    if (FFinished == Count())
        emit AllShown();
}

bool PicturePreview::Hidden(const Tile& T, bool EarlierSame) const {
    if (!T.Done)
        return false;
    const PreviewTile& shown = T.Shown;
    if (CheckBox_HideNonPictures->isChecked() && !shown.IsPicture && shown.Read)
        return true;
    if (shown.Pixels.isValid() && (shown.Pixels.width() < SpinBox_MinWidth->value() ||
                                   shown.Pixels.height() < SpinBox_MinHeight->value()))
        return true;
    return EarlierSame;
}

const QByteArray& PicturePreview::HashOf(int Index) {
    Tile& tile = FTiles[static_cast<std::size_t>(Index)];
    if (tile.Shown.Hash.isEmpty())
        tile.Shown.Hash = PreviewFileHash(FFolder.filePath(QString::number(Index)));
    return tile.Shown.Hash;
}

bool PicturePreview::SameAsEarlier(int Index, std::unordered_map<qint64, std::vector<int>>& Kept) {
    // Files of different lengths cannot be equal: only a tile with the length of one kept
    // before it is hashed, and each at most once, on demand.
    const Tile& tile = FTiles[static_cast<std::size_t>(Index)];
    std::vector<int>& sameLength = Kept[tile.Shown.Bytes];
    for (const int earlier : sameLength) {
        const QByteArray& hash = HashOf(Index);
        if (!hash.isEmpty() && HashOf(earlier) == hash)
            return true;
    }
    sameLength.push_back(Index);
    return false;
}

void PicturePreview::ApplyFilters(int Index) {
    const bool hideSame = CheckBox_HideSame->isChecked();
    std::unordered_map<qint64, std::vector<int>> kept; // length -> tiles shown so far
    bool changed = false;
    for (int i = Index < 0 ? 0 : Index; i < (Index < 0 ? Count() : Index + 1); ++i) {
        const Tile& tile = FTiles[static_cast<std::size_t>(i)];
        // The first of equal pictures in list order stays; those after it go.
        const bool same = hideSame && tile.Done && tile.Shown.Read && !Hidden(tile, false) &&
                          SameAsEarlier(i, kept);
        const bool hidden = Hidden(tile, same);
        if (QListWidgetItem* item = ListWidget_Tiles->item(i); item && item->isHidden() != hidden) {
            item->setHidden(hidden);
            changed = true;
        }
    }
    // A chosen tile that the filters hide is not taken.
    if (changed)
        UpdateTake();
}

bool PicturePreview::AnyChosen() const {
    // By the selection's ranges, stopping at the first shown tile: a selection of thousands
    // costs no walk over every tile.
    for (const QItemSelectionRange& range : ListWidget_Tiles->selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            if (const QListWidgetItem* item = ListWidget_Tiles->item(row);
                item && !item->isHidden())
                return true;
    return false;
}

void PicturePreview::UpdateTake() {
    Button_Take->setEnabled(AnyChosen());
}

void PicturePreview::Take() {
    std::vector<char> chosen(FTiles.size(), 0);
    for (const QListWidgetItem* item : ListWidget_Tiles->selectedItems())
        if (!item->isHidden())
            chosen[static_cast<std::size_t>(ListWidget_Tiles->row(item))] = 1;
    std::vector<std::string> addresses;
    for (std::size_t i = 0; i < FTiles.size(); ++i)
        if (chosen[i])
            addresses.push_back(FTiles[i].Entry.Address);
    // The button is off then; a click that still arrives takes nothing, and empties nothing.
    if (OnTake && !addresses.empty())
        OnTake(addresses);
}

void PicturePreview::Cancel() {
    FCancelled->store(true);
    for (Tile& tile : FTiles)
        if (tile.Component)
            tile.Component->CancelTransfer();
}

void PicturePreview::closeEvent(QCloseEvent* Event) {
    // Transfers and decodes are stopped; the window, its components and the temporary folder
    // go once the last of them has said so, so that no worker writes into a folder that is
    // being removed.
    FClosing = true;
    Cancel();
    Event->accept();
    hide();
    GoWhenIdle();
}

void PicturePreview::GoWhenIdle() {
    if (FClosing && FRunning == 0 && FDecoding == 0)
        deleteLater();
}
