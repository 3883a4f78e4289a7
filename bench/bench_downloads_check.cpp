// Cost of one check tick over a long download list, against the import of the same list
// (the baseline: one pass that fills the list box). Arg: entries; half of their files exist,
// every other one, so the tick strikes off entries spread over the whole list.
#include "RecordingShell.h"
#include "Unit1.h"
#include "WidgetText.h"
#include "WindowBenchMain.h"
#include "system/AppPath.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>

namespace {

struct Page {
    explicit Page(int Count) {
        OverrideExecutableFolder(dir.path().toStdString() + "/");
        form = std::make_unique<TForm1>();
        form->show();
        SetText(form->FileName, "dl");
        const std::string folder = dir.path().toStdString() + "/dl/";
        std::filesystem::create_directory(folder);
        QString memo;
        for (int i = 0; i < Count; ++i) {
            memo += QStringLiteral("http://127.0.0.1/p/%1.jpg\n").arg(i);
            if (i % 2 == 0)
                std::ofstream(folder + std::to_string(i) + ".jpg") << "x";
        }
        form->Memo2->setPlainText(memo);
    }
    QTemporaryDir dir;
    ScopedRecordingShell recorder;
    std::unique_ptr<TForm1> form;
};

void BM_Import(benchmark::State& state) {
    Page page(static_cast<int>(state.range(0)));
    for (auto _ : state)
        page.form->Button5Click(nullptr);
}
BENCHMARK(BM_Import)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_CheckTick(benchmark::State& state) {
    Page page(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        page.form->Button5Click(nullptr);
        state.ResumeTiming();
        page.form->Timer_CheckDownFileTimer(nullptr);
    }
    if (page.form->ListBox_Download->count() != state.range(0) / 2)
        state.SkipWithError("the tick did not strike off exactly the arrived entries");
}
BENCHMARK(BM_CheckTick)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return RunWindowBenchmarks(argc, argv);
}
