// The curation commands over long lists: the pre-processed list holds 100,000 addresses, the
// blacklist 100,000 entries. Each figure is read against BM_FillListBaseline, filling the same
// list box with the same entries once, run in the same program; the start with the blacklist
// against the start without it plus BM_ReadBlacklistFileBaseline, the file's bytes read and cut
// into lines and nothing more. The summary after the table gives those ratios.
#include "RatioSummary.h"
#include "RecordingShell.h"
#include "TestEnvironment.h"
#include "Unit1.h"
#include "WidgetText.h"
#include "curation/Blacklist.h"
#include "system/AppFolders.h"
#include "system/AppPath.h"
#include "text/CaseFreeSet.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string_view>

namespace {

constexpr int ListSize = 100'000;
constexpr int BlacklistSize = 100'000;
constexpr int AcquiredSize = 50'000;

std::vector<std::string> Addresses(int n, const char* tag) {
    static const char* const suffixes[] = {".jpg", ".gif", ".png", ".JPEG", ".bmp", ".jpg?w=1"};
    std::vector<std::string> entries;
    entries.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        entries.push_back("http://img" + std::to_string(i % 50) + ".example.com/" + tag +
                          "/2010/10/FPicture" + std::to_string(i) + suffixes[i % 6]);
    return entries;
}

// One window on a private folder for the whole program, with a recording shell so that no
// message box blocks.
struct Fixture {
    QTemporaryDir dir;
    ScopedRecordingShell recorder;
    std::unique_ptr<TForm1> form;
    std::vector<std::string> list = Addresses(ListSize, "pre");
    std::vector<std::string> blacklist = Addresses(BlacklistSize, "black");

    Fixture() {
        OverrideExecutableFolder(QFile::encodeName(dir.path()).toStdString());
        form = std::make_unique<TForm1>();
        // Manual mode: the acquisition run by the batch blacklist command only shows its
        // message, so the figure is the blacklist's own work.
        form->RadioButton2->setChecked(true);
    }
    std::string BlacklistPath() const { return AppPath + std::string(BlacklistFileName); }
};

// Made in main, so that the window goes before the application object.
Fixture* theFixture = nullptr;
Fixture& TheFixture() {
    return *theFixture;
}

void BM_FillListBaseline(benchmark::State& state) {
    auto& fx = TheFixture();
    for (auto _ : state)
        SetItems(fx.form->ListBox_imglist, fx.list);
}

void BM_TypeFilterJpg(benchmark::State& state) {
    auto& fx = TheFixture();
    SetItems(fx.form->ListBox_imglist, fx.list);
    for (auto _ : state)
        fx.form->Button8Click(nullptr);
}

void BM_All(benchmark::State& state) {
    auto& fx = TheFixture();
    SetItems(fx.form->ListBox_imglist, fx.list);
    for (auto _ : state)
        fx.form->Button6Click(nullptr);
}

// The same list from a GBK page: every address ends in a Chinese name that is not UTF-8, so
// every entry is shown decoded and keeps its bytes beside its text.
std::vector<std::string> GbkAddresses(int n) {
    std::vector<std::string> entries = Addresses(n, "gbk");
    for (std::string& entry : entries)
        entry.insert(entry.rfind('/') + 1, "\xB7\xE7\xBE\xB0"); // "风景"
    return entries;
}

// "全部" and the import over the GBK list: the processed list's lines read back through the
// bytes they keep.
void BM_AllGbk(benchmark::State& state) {
    auto& fx = TheFixture();
    SetItems(fx.form->ListBox_imglist, GbkAddresses(ListSize), "GBK");
    for (auto _ : state)
        fx.form->Button6Click(nullptr);
}
void BM_ImportGbk(benchmark::State& state) {
    auto& fx = TheFixture();
    const std::vector<std::string> gbk = GbkAddresses(ListSize);
    for (auto _ : state) {
        state.PauseTiming();
        SetItems(fx.form->ListBox_imglist, gbk, "GBK");
        fx.form->Button6Click(nullptr);
        state.ResumeTiming();
        fx.form->Button5Click(nullptr);
    }
}
void BM_Import(benchmark::State& state) {
    auto& fx = TheFixture();
    for (auto _ : state) {
        state.PauseTiming();
        SetItems(fx.form->ListBox_imglist, fx.list);
        fx.form->Button6Click(nullptr);
        state.ResumeTiming();
        fx.form->Button5Click(nullptr);
    }
}

void BM_AddSelectedToProcessedList(benchmark::State& state) {
    auto& fx = TheFixture();
    SetItems(fx.form->ListBox_imglist, fx.list);
    fx.form->ListBox_imglist->selectAll();
    for (auto _ : state) {
        state.PauseTiming();
        fx.form->Memo2->clear();
        state.ResumeTiming();
        fx.form->N8Click(nullptr);
    }
}

void BM_BatchAddToBlacklist(benchmark::State& state) {
    auto& fx = TheFixture();
    SetItems(fx.form->ListBox_imglist, fx.list);
    fx.form->ListBox_imglist->selectAll();
    for (auto _ : state) {
        state.PauseTiming();
        fx.form->ListBox_imgheimingdan->clear();
        state.ResumeTiming();
        fx.form->N6Click(nullptr); // 100,000 entries added and saved
    }
}

// Removing the selected entries: every 100th entry (1,000 separate runs), and all of them.
void DeleteSelection(benchmark::State& state, int step) {
    auto& fx = TheFixture();
    QListWidget* list = fx.form->ListBox_imglist;
    for (auto _ : state) {
        state.PauseTiming();
        SetItems(list, fx.list);
        QItemSelection selection;
        for (int row = 0; row < ListSize; row += step)
            selection.select(list->model()->index(row, 0), list->model()->index(row, 0));
        if (step == 1)
            list->selectAll();
        else
            list->selectionModel()->select(selection, QItemSelectionModel::Select);
        state.ResumeTiming();
        fx.form->N1Click(nullptr);
    }
}
void BM_DeleteScatteredSelection(benchmark::State& state) {
    DeleteSelection(state, 100);
}
void BM_DeleteAll(benchmark::State& state) {
    DeleteSelection(state, 1);
}

// The window's start with a blacklist file of 100,000 entries, against the same start without
// a file (BM_StartWithoutBlacklist): the difference is the load.
void StartWindow(benchmark::State& state, bool withFile) {
    auto& fx = TheFixture();
    if (withFile)
        WriteBlacklistFile(fx.BlacklistPath(), fx.blacklist);
    else
        QFile::remove(QFile::decodeName(QByteArray::fromStdString(fx.BlacklistPath())));
    for (auto _ : state) {
        auto form = std::make_unique<TForm1>();
        benchmark::DoNotOptimize(form.get());
        state.PauseTiming();
        form.reset();
        state.ResumeTiming();
    }
}
void BM_StartWithBlacklist(benchmark::State& state) {
    StartWindow(state, true);
}

// What any program pays to have the blacklist file's lines: its bytes read in one go and cut at
// the line feeds, a carriage return before one taken off. The lines are views into the bytes: a
// string of its own for each would make the figure the allocator's, which swings several times
// over with what the program allocated and freed before.
void BM_ReadBlacklistFileBaseline(benchmark::State& state) {
    auto& fx = TheFixture();
    WriteBlacklistFile(fx.BlacklistPath(), fx.blacklist);
    for (auto _ : state) {
        std::ifstream file(fx.BlacklistPath(), std::ios::binary | std::ios::ate);
        std::string bytes(static_cast<std::size_t>(file.tellg()), '\0');
        file.seekg(0);
        file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        const std::string_view view(bytes);
        std::vector<std::string_view> lines;
        std::size_t start = 0;
        while (start < bytes.size()) {
            std::size_t end = bytes.find('\n', start);
            if (end == std::string::npos)
                end = bytes.size();
            const std::size_t cut = end > start && bytes[end - 1] == '\r' ? end - 1 : end;
            lines.push_back(view.substr(start, cut - start));
            start = end + 1;
        }
        if (lines.size() != fx.blacklist.size())
            state.SkipWithError("the file does not hold the blacklist");
        benchmark::DoNotOptimize(lines.data());
    }
}
void BM_StartWithoutBlacklist(benchmark::State& state) {
    StartWindow(state, false);
}

// The blacklist test of one batch acquisition: a case-free set over the blacklist's items,
// asked about 50,000 addresses of which half are on it.
void BM_BlacklistTestDuringAcquisition(benchmark::State& state) {
    auto& fx = TheFixture();
    SetItems(fx.form->ListBox_imgheimingdan, fx.blacklist);
    std::vector<std::string> acquired = Addresses(AcquiredSize / 2, "pre");
    for (int i = 0; i < AcquiredSize / 2; ++i)
        acquired.push_back(fx.blacklist[static_cast<std::size_t>(i * 2)]);
    for (auto _ : state) {
        const CaseFreeSet blocked(ItemsOf(fx.form->ListBox_imgheimingdan));
        std::size_t kept = 0;
        for (const auto& address : acquired)
            kept += !blocked.contains(address);
        benchmark::DoNotOptimize(kept);
    }
}

} // namespace

// The starts first, while the program's heap holds little more than the fixture's two lists,
// as a new process's does: after the long lists below have been made and freed, the start with
// the blacklist takes twice as long, most of it in the allocator.
BENCHMARK(BM_StartWithoutBlacklist)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadBlacklistFileBaseline)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StartWithBlacklist)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FillListBaseline)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TypeFilterJpg)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_All)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AllGbk)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Import)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ImportGbk)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AddSelectedToProcessedList)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BatchAddToBlacklist)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DeleteScatteredSelection)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DeleteAll)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BlacklistTestDuringAcquisition)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    galvora_test::RedirectUserFolders();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Fixture fixture;
    theFixture = &fixture;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto ms = [&](const char* Name) { return reporter.Milliseconds(Name); };
    std::printf("\nEvery ratio from this one run.\n");
    PrintRatio("全部 (100,000 lines)", ms("BM_All"), "the fill", ms("BM_FillListBaseline"));
    PrintRatio("全部 (100,000 GBK lines)", ms("BM_AllGbk"), "the fill", ms("BM_FillListBaseline"));
    PrintRatio("adding 100,000 selected entries to the processed list",
               ms("BM_AddSelectedToProcessedList"), "the fill", ms("BM_FillListBaseline"));
    PrintRatio("start with a 100,000-line blacklist", ms("BM_StartWithBlacklist"),
               "the start without one and reading the file",
               Sum(ms("BM_StartWithoutBlacklist"), ms("BM_ReadBlacklistFileBaseline")));
    return 0;
}
