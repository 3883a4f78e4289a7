#include "PicturePreview.h"

#include "PaintPacer.h"
#include "PictureViewer.h"
#include "ReasonText.h"

#include "download/DownloadRunner.h"
#include "http/FailReason.h"
#include "text/ByteString.h"
#include "transfer/HTTPGet.h"

#include <QAbstractListModel>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <QVBoxLayout>
#include <algorithm>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// How much less the decoding threads count than the window's.
constexpr int DecoderNice = 5;

// The texts that came with sorting, similar pictures and the count, in one place.
const char* const OrderNames[] = {
    QT_TRANSLATE_NOOP("PicturePreview", "列表顺序"), QT_TRANSLATE_NOOP("PicturePreview", "像素数"),
    QT_TRANSLATE_NOOP("PicturePreview", "文件大小"), QT_TRANSLATE_NOOP("PicturePreview", "类型")};
enum Order { ListOrder, ByPixels, ByLength, ByType };
QString CountText(int Shown, int All) {
    return PicturePreview::tr("显示 %1 / 共 %2").arg(Shown).arg(All);
}
QString MarkText(int Others) {
    return PicturePreview::tr("+%1 相似").arg(Others);
}

// The count of tiles a tile stands for; 0: none.
constexpr int StandsForRole = Qt::UserRole;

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

// The mark's place in a tile's cell: the top right corner of the thumbnail.
QRect MarkIn(const QRect& Cell, const QFontMetrics& Metrics, int Others) {
    const QSize size = Metrics.size(0, MarkText(Others)) + QSize(8, 2);
    return QRect(Cell.right() - size.width() - 2, Cell.top() + 2, size.width(), size.height());
}

} // namespace

// The tiles in the view's order: what each row shows is read from the preview's tiles, so a
// tile that arrives changes one row and nothing else is made.
class PicturePreview::TileModel : public QAbstractListModel {
public:
    TileModel(const PicturePreview& Owner, QObject* Parent)
        : QAbstractListModel(Parent), FOwner(Owner) {
        QPixmap blank(ThumbnailBox);
        blank.fill(Qt::transparent);
        FBlank = blank;
    }
    int rowCount(const QModelIndex& Parent) const override {
        return Parent.isValid() ? 0 : static_cast<int>(FOwner.FOrder.size());
    }
    QVariant data(const QModelIndex& Index, int Role) const override {
        if (!Index.isValid() || Index.row() >= rowCount({}))
            return {};
        const int tile = FOwner.FOrder[static_cast<std::size_t>(Index.row())];
        const Tile& t = FOwner.FTiles[static_cast<std::size_t>(tile)];
        switch (Role) {
        case Qt::DisplayRole:
            return t.Text;
        case Qt::DecorationRole:
            return t.Picture.isNull() ? FBlank : t.Picture;
        case Qt::ToolTipRole:
            return t.Text.isEmpty() ? t.Entry.Shown : t.Entry.Shown + QLatin1Char('\n') + t.Text;
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::AlignHCenter | Qt::AlignTop);
        case StandsForRole:
            return FOwner.StandsFor(tile);
        default:
            return {};
        }
    }
    void RowChanged(int Row) {
        const QModelIndex at = index(Row);
        emit dataChanged(at, at);
    }
    // Around a change of the owner's order: the selection and the hidden rows follow their
    // tiles. Before: emits the warning and returns the order as it was.
    void AboutToReorder() { emit layoutAboutToBeChanged(); }
    void Reordered(const std::vector<int>& OldOrder) {
        QModelIndexList from, to;
        for (const QModelIndex& old : persistentIndexList()) {
            const int tile = OldOrder[static_cast<std::size_t>(old.row())];
            from << old;
            to << index(FOwner.FRowOfTile[static_cast<std::size_t>(tile)]);
        }
        changePersistentIndexList(from, to);
        emit layoutChanged();
    }

private:
    const PicturePreview& FOwner;
    QPixmap FBlank;
};

// Every tile as large as a cell of the grid: the view then lays out by the first tile alone,
// instead of asking each of thousands of tiles for its size whenever one changes. A tile that
// stands for similar ones carries a mark that can be clicked.
class PicturePreview::TileDelegate : public QStyledItemDelegate {
public:
    TileDelegate(QSize Cell, PicturePreview& Owner, QObject* Parent)
        : QStyledItemDelegate(Parent), FCell(Cell), FOwner(Owner) {}
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return FCell; }
    void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
               const QModelIndex& Index) const override {
        QStyledItemDelegate::paint(Painter, Option, Index);
        const int others = Index.data(StandsForRole).toInt();
        if (others == 0)
            return;
        const QRect mark = MarkIn(Option.rect, Option.fontMetrics, others);
        Painter->save();
        Painter->setPen(Qt::NoPen);
        Painter->setBrush(QColor(0x20, 0x60, 0xC0));
        Painter->drawRoundedRect(mark, 4, 4);
        Painter->setPen(Qt::white);
        Painter->drawText(mark, Qt::AlignCenter, MarkText(others));
        Painter->restore();
    }
    bool editorEvent(QEvent* Event, QAbstractItemModel* Model, const QStyleOptionViewItem& Option,
                     const QModelIndex& Index) override {
        if (Event->type() == QEvent::MouseButtonRelease) {
            const int others = Index.data(StandsForRole).toInt();
            const auto* mouse = static_cast<QMouseEvent*>(Event);
            if (others > 0 && MarkIn(Option.rect, Option.fontMetrics, others)
                                  .contains(mouse->position().toPoint())) {
                FOwner.ToggleGroup(FOwner.TileOfRow(Index.row()));
                return true;
            }
        }
        return QStyledItemDelegate::editorEvent(Event, Model, Option, Index);
    }

private:
    QSize FCell;
    PicturePreview& FOwner;
};

PicturePreview::PicturePreview(std::vector<PreviewEntry> Entries, QWidget* Parent)
    : QWidget(Parent, Qt::Window), FDecoders(std::make_unique<QThreadPool>()),
      FCancelled(std::make_shared<std::atomic<bool>>(false)) {
    setObjectName(QStringLiteral("PicturePreview"));
    setWindowTitle(tr("图片预览"));
    resize(820, 600);
    CreateControls();
    AddTiles(std::move(Entries));
    BindControls();
    StartTransfers();
}

// The filters and the order above, the grid of tiles, the progress bar and the buttons below.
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
    CheckBox_YinCangXiangSi =
        Named(new QCheckBox(tr("隐藏相似图片"), this), "CheckBox_YinCangXiangSi");
    filters->addWidget(CheckBox_HideSame);
    filters->addWidget(CheckBox_HideNonPictures);
    filters->addWidget(CheckBox_YinCangXiangSi);
    filters->addStretch();
    ComboBox_PaiXu = Named(new QComboBox(this), "ComboBox_PaiXu");
    for (const char* name : OrderNames)
        ComboBox_PaiXu->addItem(tr(name));
    filters->addWidget(ComboBox_PaiXu);

    ListView_Tiles = Named(new QListView(this), "ListView_Tiles");
    ListView_Tiles->setViewMode(QListView::IconMode);
    ListView_Tiles->setMovement(QListView::Static);
    ListView_Tiles->setResizeMode(QListView::Adjust);
    ListView_Tiles->setIconSize(ThumbnailBox);
    const QSize cell = ThumbnailBox + QSize(40, 70);
    ListView_Tiles->setGridSize(cell);
    ListView_Tiles->setItemDelegate(new TileDelegate(cell - QSize(4, 4), *this, ListView_Tiles));
    ListView_Tiles->setUniformItemSizes(true);
    ListView_Tiles->setWordWrap(true);
    // Laid out in batches: the first rows show before thousands of others are placed.
    ListView_Tiles->setLayoutMode(QListView::Batched);
    ListView_Tiles->setBatchSize(500);
    // Click, Ctrl-click and Shift-click, as in the lists of the main window.
    ListView_Tiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView_Tiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(ListView_Tiles, 1);

    auto* bottom = new QHBoxLayout;
    layout->addLayout(bottom);
    ProgressBar_Load = Named(new QProgressBar(this), "ProgressBar_Load");
    Label_XianShi = Named(new QLabel(this), "Label_XianShi");
    Button_Cancel = Named(new QPushButton(tr("取消"), this), "Button_Cancel");
    Button_All = Named(new QPushButton(tr("全选"), this), "Button_All");
    Button_None = Named(new QPushButton(tr("全不选"), this), "Button_None");
    Button_Take = Named(new QPushButton(tr("加入已处理列表"), this), "Button_Take");
    bottom->addWidget(ProgressBar_Load, 1);
    bottom->addWidget(Label_XianShi);
    for (QPushButton* button : {Button_Cancel, Button_All, Button_None, Button_Take})
        bottom->addWidget(button);
}

void PicturePreview::BindControls() {
    connect(Button_Cancel, &QPushButton::clicked, this, &PicturePreview::Cancel);
    connect(Button_All, &QPushButton::clicked, ListView_Tiles, &QListView::selectAll);
    connect(Button_None, &QPushButton::clicked, ListView_Tiles, &QListView::clearSelection);
    connect(Button_Take, &QPushButton::clicked, this, &PicturePreview::Take);
    // Nothing chosen, nothing to take: taking would empty the processed list.
    Button_Take->setEnabled(false);
    connect(ListView_Tiles->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &PicturePreview::UpdateTake);
    for (QSpinBox* box : {SpinBox_MinWidth, SpinBox_MinHeight})
        connect(box, &QSpinBox::valueChanged, this, [this] { ApplyFilters(); });
    for (QCheckBox* box : {CheckBox_HideSame, CheckBox_HideNonPictures, CheckBox_YinCangXiangSi})
        connect(box, &QCheckBox::toggled, this, [this] { ApplyFilters(); });
    connect(ComboBox_PaiXu, &QComboBox::currentIndexChanged, this, &PicturePreview::Sort);
    FResort.setSingleShot(true);
    FResort.setInterval(std::chrono::milliseconds(250));
    connect(&FResort, &QTimer::timeout, this, &PicturePreview::Sort);
    // A double-click, or Enter on the current tile, opens it large; not the view's activation,
    // which some styles give a single click.
    connect(ListView_Tiles, &QListView::doubleClicked, this,
            [this](const QModelIndex& At) { OpenLarge(TileOfRow(At.row())); });
    ListView_Tiles->installEventFilter(this);
}

void PicturePreview::AddTiles(std::vector<PreviewEntry> Entries) {
    // Every tile in list order from the start, so that nothing moves as pictures arrive.
    FTiles.resize(Entries.size());
    FOrder.resize(Entries.size());
    FRowOfTile.resize(Entries.size());
    FOpened.assign(Entries.size(), 0);
    FHidden.assign(Entries.size(), 0);
    for (std::size_t i = 0; i < Entries.size(); ++i) {
        FTiles[i].Entry = std::move(Entries[i]);
        FOrder[i] = FRowOfTile[i] = static_cast<int>(i);
        FTileOfAddress.try_emplace(FTiles[i].Entry.Address, static_cast<int>(i));
    }
    FModel = new TileModel(*this, this);
    ListView_Tiles->setModel(FModel);
    // Tiles arrive faster than a screen shows them; a painting of the grid lays out the text of
    // every visible tile, so they are painted together at most ten times a second.
    FPacer = new PaintPacer({ListView_Tiles, ProgressBar_Load, Label_XianShi},
                            std::chrono::milliseconds(100), this);
    ProgressBar_Load->setRange(0, Count());
    ProgressBar_Load->setValue(0);
    ShowCount();
}

void PicturePreview::StartTransfers() {
    if (FTiles.empty())
        QMetaObject::invokeMethod(this, &PicturePreview::AllShown, Qt::QueuedConnection);
    StartSomeTransfers();
}

void PicturePreview::StartSomeTransfers() {
    // A slice at a time, the window's events between two: thousands of transfers started at
    // once would hold the window for a third of a second.
    constexpr std::size_t Slice = 100;
    const std::string folder = BytePath(FFolder.path()) + "/";
    const std::string stamp = TodayStamp();
    const std::size_t end = std::min(FTiles.size(), FNextToStart + Slice);
    for (; FNextToStart < end && !FCancelled->load(); ++FNextToStart) {
        const std::size_t i = FNextToStart;
        const int index = static_cast<int>(i);
        // Fetched exactly as a download, into a name of the preview's own.
        auto* component = new THTTPGet(this);
        const PreviewEntry& entry = FTiles[i].Entry;
        SetUpPictureTransfer(*component, entry.Address, stamp, folder + std::to_string(i),
                             entry.Referer, entry.Agent.empty() ? PictureAgent : entry.Agent);
        component->Cookies = entry.Cookies;
        // A part that stops short keeps its journal, so that a download resumes from it.
        component->AlwaysJournal = true;
        component->OnDoneFile = [this, index](QObject*, std::string, int) {
            TransferEnded(index, true, {});
        };
        component->OnError = [this, index, component](QObject*) {
            TransferEnded(index, false, component->FailReason);
        };
        FTiles[i].Component = component;
        ++FRunning;
        component->StartTransfer();
    }
    if (FNextToStart < FTiles.size() && !FCancelled->load())
        QTimer::singleShot(0, this, &PicturePreview::StartSomeTransfers);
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

std::optional<PicturePreview::FetchedFile>
PicturePreview::Fetched(const std::string& Address) const {
    const auto found = FTileOfAddress.find(Address);
    if (found == FTileOfAddress.end())
        return std::nullopt;
    const Tile& tile = FTiles[static_cast<std::size_t>(found->second)];
    if (tile.Component)
        return std::nullopt;
    const QString path = FFolder.filePath(QString::number(found->second));
    if (tile.Whole && QFileInfo::exists(path))
        return FetchedFile{path, true};
    if (QFileInfo(path).size() > 0 && QFileInfo::exists(path + QStringLiteral(".log")))
        return FetchedFile{path, false};
    return std::nullopt;
}

int PicturePreview::RowOf(int Index) const {
    return FRowOfTile[static_cast<std::size_t>(Index)];
}

int PicturePreview::TileOfRow(int Row) const {
    return FOrder[static_cast<std::size_t>(Row)];
}

bool PicturePreview::Shown(int Index) const {
    return !FHidden[static_cast<std::size_t>(Index)];
}

QString PicturePreview::TextOf(int Index) const {
    return FTiles[static_cast<std::size_t>(Index)].Text;
}

QImage PicturePreview::ThumbnailOf(int Index) const {
    return FTiles[static_cast<std::size_t>(Index)].Picture.toImage();
}

int PicturePreview::StandsFor(int Index) const {
    if (!CheckBox_YinCangXiangSi->isChecked())
        return 0;
    // Asked while painting: the groups change only as tiles arrive.
    auto& groups = const_cast<SimilarGroups&>(FSimilar);
    return static_cast<int>(groups.StandsForCount(static_cast<std::size_t>(Index)));
}

QRect PicturePreview::MarkRect(int Index) const {
    const int others = StandsFor(Index);
    if (others == 0 || !Shown(Index))
        return {};
    return MarkIn(ListView_Tiles->visualRect(FModel->index(RowOf(Index))),
                  ListView_Tiles->fontMetrics(), others);
}

void PicturePreview::TransferEnded(int Index, bool Succeeded, const std::string& FailReason) {
    Tile& tile = FTiles[static_cast<std::size_t>(Index)];
    // The component is inside its own outcome event; it goes once that has returned.
    tile.Component->deleteLater();
    tile.Component = nullptr;
    tile.Whole = Succeeded;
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
    if (!tile.Shown.Thumbnail.isNull())
        tile.Picture = QPixmap::fromImage(tile.Shown.Thumbnail);
    tile.Text = TileText(tile.Shown);
    // The image is in the pixmap now; the tile keeps only what the filters read.
    tile.Shown.Thumbnail = QImage();
    if (const std::optional<SimilarCandidate> candidate = SimilarCandidateOf(tile.Shown))
        FSimilar.Add(static_cast<std::size_t>(Index), *candidate);
    FModel->RowChanged(RowOf(Index));
    ++FFinished;
    // After a cancel the bar stays where the loading stopped.
    if (!FCancelled->load())
        ProgressBar_Load->setValue(FFinished);
    ApplyFilters(CheckBox_HideSame->isChecked() ? -1 : Index);
    // A sorted grid puts arrivals in their places, a few times a second: a sort per arrival
    // would move thousands of tiles for each.
    if (ComboBox_PaiXu->currentIndex() != ListOrder && !FResort.isActive())
        FResort.start();
    if (FFinished == Count()) {
        // The last arrivals are in their places when the loading is said to be over.
        if (FResort.isActive()) {
            FResort.stop();
            Sort();
        }
        emit AllShown();
    }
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

bool PicturePreview::HiddenAsSimilar(int Index) {
    if (!CheckBox_YinCangXiangSi->isChecked())
        return false;
    const std::size_t kept = FSimilar.Kept(static_cast<std::size_t>(Index));
    if (kept == static_cast<std::size_t>(Index) || FOpened[kept])
        return false;
    // Hidden behind the one that stays only while that one is shown.
    return !Hidden(FTiles[kept], false);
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

void PicturePreview::SetRowHidden(int Index, bool Hide, bool& Changed) {
    // The view keeps its hidden rows in a list it searches: asked for each of thousands of
    // tiles, it would cost their square. The tile's own flag answers.
    if (static_cast<bool>(FHidden[static_cast<std::size_t>(Index)]) == Hide)
        return;
    FHidden[static_cast<std::size_t>(Index)] = Hide;
    ListView_Tiles->setRowHidden(RowOf(Index), Hide);
    FHiddenCount += Hide ? 1 : -1;
    Changed = true;
}

void PicturePreview::ApplyFilters(int Index) {
    const bool hideSame = CheckBox_HideSame->isChecked();
    std::unordered_map<qint64, std::vector<int>> kept; // length -> tiles shown so far
    std::vector<int> tiles;
    if (Index < 0) {
        tiles.resize(FTiles.size());
        for (std::size_t i = 0; i < tiles.size(); ++i)
            tiles[i] = static_cast<int>(i);
    } else {
        // The arrival, and the group it joined: the one that stays may have changed.
        tiles.push_back(Index);
        if (CheckBox_YinCangXiangSi->isChecked()) {
            const std::size_t stays = FSimilar.Kept(static_cast<std::size_t>(Index));
            tiles.push_back(static_cast<int>(stays));
            for (const std::size_t other : FSimilar.StandsFor(stays))
                tiles.push_back(static_cast<int>(other));
        }
    }
    bool changed = false;
    for (const int i : tiles) {
        const Tile& tile = FTiles[static_cast<std::size_t>(i)];
        // The first of equal pictures in list order stays; those after it go.
        const bool same = hideSame && tile.Done && tile.Shown.Read && !Hidden(tile, false) &&
                          SameAsEarlier(i, kept);
        SetRowHidden(i, Hidden(tile, same) || HiddenAsSimilar(i), changed);
    }
    // The marks of the tiles that stand for others change with the similar filter.
    if (CheckBox_YinCangXiangSi->isChecked() || Index < 0)
        ListView_Tiles->viewport()->update();
    // A chosen tile that the filters hide is not taken.
    if (changed)
        UpdateTake();
    ShowCount();
}

void PicturePreview::ShowCount() {
    Label_XianShi->setText(CountText(Count() - FHiddenCount, Count()));
}

void PicturePreview::Sort() {
    const int order = ComboBox_PaiXu->currentIndex();
    std::vector<int> sorted(FTiles.size());
    for (std::size_t i = 0; i < sorted.size(); ++i)
        sorted[i] = static_cast<int>(i);
    // Tiles still loading go last, in list order; the largest first, so that the ones worth
    // keeping lie at the top.
    const auto key = [&](int I) -> std::pair<bool, qint64> {
        const Tile& t = FTiles[static_cast<std::size_t>(I)];
        const qint64 value = order == ByPixels ? qint64(t.Shown.Pixels.width()) *
                                                     std::max(0, t.Shown.Pixels.height())
                             : order == ByLength ? t.Shown.Bytes
                                                 : 0;
        return {!t.Done, -value};
    };
    if (order == ByType)
        std::stable_sort(sorted.begin(), sorted.end(), [&](int A, int B) {
            const Tile& a = FTiles[static_cast<std::size_t>(A)];
            const Tile& b = FTiles[static_cast<std::size_t>(B)];
            // No type (not a picture, or not there yet) after every type.
            return std::pair(a.Shown.Type.isEmpty(), a.Shown.Type) <
                   std::pair(b.Shown.Type.isEmpty(), b.Shown.Type);
        });
    else if (order != ListOrder)
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](int A, int B) { return key(A) < key(B); });
    if (sorted == FOrder) {
        ApplyFilters();
        return;
    }
    // Hidden rows are kept by row: they are laid anew after the order.
    FModel->AboutToReorder();
    const std::vector<int> old = FOrder;
    FOrder = std::move(sorted);
    for (std::size_t row = 0; row < FOrder.size(); ++row)
        FRowOfTile[static_cast<std::size_t>(FOrder[row])] = static_cast<int>(row);
    FModel->Reordered(old);
    ApplyFilters();
}

void PicturePreview::ToggleGroup(int Index) {
    FOpened[static_cast<std::size_t>(Index)] = !FOpened[static_cast<std::size_t>(Index)];
    ApplyFilters();
}

int PicturePreview::ShownNeighbour(int Index, int Step) const {
    for (int row = RowOf(Index) + Step; row >= 0 && row < Count(); row += Step)
        if (Shown(TileOfRow(row)))
            return TileOfRow(row);
    return -1;
}

void PicturePreview::OpenLarge(int Index) {
    const Tile& tile = FTiles[static_cast<std::size_t>(Index)];
    if (!tile.Whole)
        return;
    if (!FViewer) {
        FViewer = new PictureViewer(this);
        FViewer->OnStep = [this](int Step) {
            if (const int next = ShownNeighbour(FViewed, Step); next >= 0) {
                ListView_Tiles->setCurrentIndex(FModel->index(RowOf(next)));
                OpenLarge(next);
            }
        };
    }
    FViewed = Index;
    FViewer->Show(FFolder.filePath(QString::number(Index)), tile.Entry.Shown);
    FViewer->show();
    FViewer->raise();
    FViewer->activateWindow();
}

bool PicturePreview::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == ListView_Tiles && Event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(Event)->key();
        const QModelIndex current = ListView_Tiles->currentIndex();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && current.isValid()) {
            OpenLarge(TileOfRow(current.row()));
            return true;
        }
    }
    return QWidget::eventFilter(Watched, Event);
}

bool PicturePreview::AnyChosen() const {
    // By the selection's ranges, stopping at the first shown tile: a selection of thousands
    // costs no walk over every tile.
    for (const QItemSelectionRange& range : ListView_Tiles->selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            if (Shown(TileOfRow(row)))
                return true;
    return false;
}

void PicturePreview::UpdateTake() {
    Button_Take->setEnabled(AnyChosen());
}

void PicturePreview::Take() {
    std::vector<char> chosen(FTiles.size(), 0);
    for (const QModelIndex& index : ListView_Tiles->selectionModel()->selectedIndexes())
        if (Shown(TileOfRow(index.row())))
            chosen[static_cast<std::size_t>(TileOfRow(index.row()))] = 1;
    // In list order, whatever the grid's order.
    std::vector<std::string> addresses;
    for (std::size_t i = 0; i < FTiles.size(); ++i)
        if (chosen[i])
            addresses.push_back(FTiles[i].Entry.Address);
    // The button is off then; a click that still arrives takes nothing, and empties nothing.
    if (OnTake && !addresses.empty())
        OnTake(addresses);
}

void PicturePreview::Cancel() {
    const bool first = !FCancelled->exchange(true);
    for (Tile& tile : FTiles)
        if (tile.Component)
            tile.Component->CancelTransfer();
    // Tiles whose transfer had not started yet end here, as the others end.
    if (first)
        for (; FNextToStart < FTiles.size(); ++FNextToStart) {
            PreviewTile cancelled;
            cancelled.FailReason = http::ReasonCancelled;
            Finish(static_cast<int>(FNextToStart), std::move(cancelled));
        }
}

void PicturePreview::closeEvent(QCloseEvent* Event) {
    // Transfers and decodes are stopped; the window, its components and the temporary folder
    // go once the last of them has said so, so that no worker writes into a folder that is
    // being removed.
    FClosing = true;
    Cancel();
    if (FViewer)
        FViewer->close();
    Event->accept();
    hide();
    GoWhenIdle();
}

void PicturePreview::GoWhenIdle() {
    if (FClosing && FRunning == 0 && FDecoding == 0)
        deleteLater();
}
