// The type filter that builds the processed list, the editing commands of the pre-processed
// list, and the blacklist with its file.
#include "Unit1.h"

#include "PicturePreview.h"
#include "Shell.h"
#include "WidgetText.h"
#include "curation/AppBlacklist.h"
#include "curation/Blacklist.h"
#include "curation/TypeFilter.h"
#include "system/AppFolders.h"
#include "text/TextParts.h"

#include <QGroupBox>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <unordered_set>

namespace {

// The entry that has the keyboard focus in a multiple-selection list, whether or not it is
// selected; the first entry when none has had the focus since the list was filled; -1 for an
// empty list.
int FocusedRow(const QListWidget* List) {
    const int row = List->currentRow();
    if (row >= 0 && row < List->count())
        return row;
    return List->count() > 0 ? 0 : -1;
}

// The selected rows in list order. Read from the selection's ranges: asking every item whether
// it is selected costs a walk over the ranges per item, which grows with the square of a
// scattered selection.
std::vector<int> SelectedRows(const QListWidget* List) {
    const int count = List->count();
    std::vector<char> marked(static_cast<std::size_t>(count), 0);
    for (const QItemSelectionRange& range : List->selectionModel()->selection()) {
        const int top = std::max(range.top(), 0);
        const int bottom = std::min(range.bottom(), count - 1);
        for (int row = top; row <= bottom; ++row)
            marked[static_cast<std::size_t>(row)] = 1;
    }
    std::vector<int> rows;
    for (int row = 0; row < count; ++row)
        if (marked[static_cast<std::size_t>(row)])
            rows.push_back(row);
    return rows;
}

// Removes the selected entries. A few runs of neighbours are removed in place; a scattered
// selection rebuilds the list in one pass instead, since every single removal moves all the
// entries behind it.
void RemoveSelected(QListWidget* List) {
    const std::vector<int> rows = SelectedRows(List);
    if (rows.empty())
        return;
    std::vector<std::pair<int, int>> runs; // first row, number of rows
    for (const int row : rows) {
        if (!runs.empty() && runs.back().first + runs.back().second == row)
            ++runs.back().second;
        else
            runs.emplace_back(row, 1);
    }
    constexpr std::size_t MaxRunsInPlace = 32;
    if (runs.size() <= MaxRunsInPlace) {
        for (auto run = runs.rbegin(); run != runs.rend(); ++run)
            List->model()->removeRows(run->first, run->second);
        return;
    }
    std::vector<int> keptRows;
    keptRows.reserve(static_cast<std::size_t>(List->count()) - rows.size());
    auto next = rows.begin();
    for (int row = 0; row < List->count(); ++row) {
        if (next != rows.end() && *next == row)
            ++next;
        else
            keptRows.push_back(row);
    }
    const ShownEntries kept = ShownItems(List, keptRows);
    List->setUpdatesEnabled(false);
    List->clear();
    AddShownEntries(List, kept);
    List->setUpdatesEnabled(true);
    // The focus goes where the first removed entry was, as after removal in place.
    if (!keptRows.empty())
        List->selectionModel()->setCurrentIndex(
            List->model()->index(std::min(rows.front(), static_cast<int>(keptRows.size()) - 1), 0),
            QItemSelectionModel::NoUpdate);
}

// The number of lines MemoLines gives (a final line break is not a line), read from the
// document's paragraphs instead of splitting its whole text.
int MemoLineCount(const QPlainTextEdit* Memo) {
    const QTextDocument* document = Memo->document();
    return document->blockCount() - (document->lastBlock().text().isEmpty() ? 1 : 0);
}

void ShowProcessedCount(TForm1& Form) {
    Form.GroupBox4->setTitle(
        TForm1::tr("[已处理]图片列表 共%1张图片").arg(QString::number(MemoLineCount(Form.Memo2))));
}

// Replaces the processed list by the entries of the pre-processed list that end in Suffix.
void RunTypeFilter(TForm1& Form, std::string_view Suffix) {
    std::vector<int> rows;
    const int count = Form.ListBox_imglist->count();
    for (int row = 0; row < count; ++row)
        if (MatchesSuffix(ItemText(Form.ListBox_imglist, row), Suffix))
            rows.push_back(row);
    SetMemoEntries(Form.Memo2, ShownItems(Form.ListBox_imglist, rows));
    ShowProcessedCount(Form);
}

} // namespace

// ---- type filter and processed list ----

void TForm1::Button18Click(QObject*) {
    // The caption keeps the count of the last filter on purpose.
    Memo2->clear();
}

void TForm1::Button_YuLanShaiXuanClick(QObject*) {
    if (PicturePreview* open = Preview()) {
        open->raise();
        open->activateWindow();
        return;
    }
    std::vector<PreviewEntry> entries;
    const int count = ListBox_imglist->count();
    entries.reserve(static_cast<std::size_t>(count));
    for (int row = 0; row < count; ++row) {
        std::string address = ItemText(ListBox_imglist, row);
        // The Referer a download of the entry would carry.
        std::string referer;
        if (const auto found = FPictureReferer.find(address); found != FPictureReferer.end())
            referer = found->second;
        PreviewEntry entry{std::move(address), std::move(referer),
                           ListBox_imglist->item(row)->text()};
        // And the User-Agent and cookies it would carry.
        if (const auto agent = FPictureAgent.find(entry.Address); agent != FPictureAgent.end())
            entry.Agent = agent->second;
        if (const auto sent = FPictureCookies.find(entry.Address); sent != FPictureCookies.end())
            entry.Cookies = sent->second;
        entries.push_back(std::move(entry));
    }
    FPreview = new PicturePreview(std::move(entries), this);
    FPreview->OnTake = [this](const std::vector<std::string>& Addresses) {
        Guarded([&] { TakeIntoProcessedList(Addresses); });
    };
    FPreview->show();
}

PicturePreview* TForm1::Preview() const {
    return FPreview && !FPreview->Closing() ? FPreview.data() : nullptr;
}

void TForm1::TakeIntoProcessedList(const std::vector<std::string>& Addresses) {
    // By the entries as the list holds them now: the user may have changed it meanwhile.
    const std::unordered_set<std::string> chosen(Addresses.begin(), Addresses.end());
    std::vector<int> rows;
    const int count = ListBox_imglist->count();
    for (int row = 0; row < count; ++row)
        if (chosen.contains(ItemText(ListBox_imglist, row)))
            rows.push_back(row);
    SetMemoEntries(Memo2, ShownItems(ListBox_imglist, rows));
    ShowProcessedCount(*this);
}

void TForm1::Button6Click(QObject*) {
    // The entries go over as the texts they show, the bytes of those that are not UTF-8 kept
    // beside them; nothing is converted.
    std::vector<int> rows(static_cast<std::size_t>(ListBox_imglist->count()));
    std::iota(rows.begin(), rows.end(), 0);
    SetMemoEntries(Memo2, ShownItems(ListBox_imglist, rows));
    ShowProcessedCount(*this);
}

void TForm1::Button7Click(QObject*) {
    RunTypeFilter(*this, ".gif");
}

void TForm1::Button8Click(QObject*) {
    RunTypeFilter(*this, ".jpg");
}

void TForm1::Button9Click(QObject*) {
    RunTypeFilter(*this, ".jpeg");
}

void TForm1::Button10Click(QObject*) {
    RunTypeFilter(*this, ".png");
}

void TForm1::Button11Click(QObject*) {
    RunTypeFilter(*this, ".bmp");
}

void TForm1::Button12Click(QObject*) {
    const std::string typed = TextOf(ComboBox_imgtype);
    if (typed.empty()) {
        Shell().ShowMessage(tr("请填写其他图片扩展名,如:gif"));
        return;
    }
    RunTypeFilter(*this, SuffixOfExtension(typed));
}

void TForm1::N8Click(QObject*) {
    AppendMemoEntries(Memo2, ShownItems(ListBox_imglist, SelectedRows(ListBox_imglist)));
    ShowProcessedCount(*this);
}

void TForm1::N1Click(QObject*) {
    RemoveSelected(ListBox_imglist);
}

void TForm1::N5Click(QObject*) {
    ListBox_imglist->clear();
}

void TForm1::N4Click(QObject*) {
    const int row = FocusedRow(ListBox_imglist);
    if (row < 0)
        return;
    const std::string address = ItemText(ListBox_imglist, row);
    // Only web addresses go to the browser: an entry may be any text from a page or the
    // clipboard, and the desktop would run a file path or another scheme with its own handler.
    if (IsWebAddress(address))
        Shell().OpenAddress(address);
}

// ---- blacklist ----

void TForm1::LoadBlacklist() {
    // Until the file has been looked at, nothing may be written over it.
    FBlacklistWritable = false;
    try {
        // A copy into the user's folder that failed is not shown either: the entries are
        // loaded, and the next save writes that file.
        BlacklistRead read = LoadAppBlacklist(FAppFolders).Read;
        if (read.Status == BlacklistRead::State::Unreadable)
            return;
        if (read.Status == BlacklistRead::State::Loaded)
            SetItems(ListBox_imgheimingdan, read.Entries);
        FBlacklistWritable = true;
    } catch (...) {
        // A blacklist that cannot be loaded must not keep the window from opening.
    }
}

void TForm1::SaveBlacklist() {
    if (!FBlacklistWritable)
        throw std::runtime_error(
            BlacklistSaveError(FAppFolders.BlacklistPath,
                               "The file could not be read at start and is not written over"));
    SaveAppBlacklist(FAppFolders, ItemsOf(ListBox_imgheimingdan));
}

void TForm1::N2Click(QObject*) {
    const int row = FocusedRow(ListBox_imglist);
    if (row < 0)
        return;
    const std::string address = ItemText(ListBox_imglist, row);
    const int count = ListBox_imgheimingdan->count();
    for (int i = 0; i < count; ++i) {
        if (SameText(ItemText(ListBox_imgheimingdan, i), address)) {
            Shell().ShowMessage(tr("该黑名单已存在"));
            return;
        }
    }
    // The entry goes over with its bytes, and shows as it showed in the list.
    AddShownEntries(ListBox_imgheimingdan, ShownItems(ListBox_imglist, {row}));
    delete ListBox_imglist->takeItem(row);
    SaveBlacklist();
}

void TForm1::N6Click(QObject*) {
    try {
        AddShownEntries(ListBox_imgheimingdan,
                        ShownItems(ListBox_imglist, SelectedRows(ListBox_imglist)));
        // A fresh acquisition leaves the newly blacklisted addresses out of the list.
        ButtonGetPicUrlListClick(ButtonGetPicUrlList);
    } catch (...) {
        // Whatever was added stays; the file is written below in every case.
    }
    SaveBlacklist();
}

void TForm1::N3Click(QObject*) {
    RemoveSelected(ListBox_imgheimingdan);
    SaveBlacklist();
}

void TForm1::Button1Click(QObject*) {
    ListBox_imgheimingdan->clear();
    SaveBlacklist();
}
