// The window's work for one progress report, as many transfers send it: reports of 1025-byte
// pieces from several transfers in turn, with the event loop let in now and then as the
// transfers let it in. Baseline in the same run: a handler that only keeps the two numbers,
// as the component bench's does.
#include "RecordingShell.h"
#include "Unit1.h"
#include "WindowBenchMain.h"
#include "system/AppPath.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int Transfers = 8;
constexpr int Size = 300'000;
constexpr int EventsEvery = 64; // reports between two visits of the event loop

volatile int KeptTotal = 0;
volatile int KeptReaded = 0;

template <class Report> void Reports(benchmark::State& State, Report OnReport) {
    int readed[Transfers] = {};
    int n = 0;
    for (auto _ : State) {
        const int transfer = n % Transfers;
        readed[transfer] = (readed[transfer] + 1025) % Size;
        OnReport(Size + transfer, readed[transfer]);
        if (++n % EventsEvery == 0)
            QCoreApplication::processEvents();
    }
    State.SetItemsProcessed(State.iterations());
}

void BM_KeepNumbers(benchmark::State& State) {
    Reports(State, [](int TotalSize, int Readed) {
        KeptTotal = TotalSize;
        KeptReaded = Readed;
    });
}
BENCHMARK(BM_KeepNumbers);

void BM_DownloadProgress(benchmark::State& State) {
    QTemporaryDir dir;
    OverrideExecutableFolder(dir.path().toStdString() + "/");
    ScopedRecordingShell recorder;
    TForm1 form;
    form.show();
    QCoreApplication::processEvents();
    Reports(State,
            [&](int TotalSize, int Readed) { form.DownloadProgress(nullptr, TotalSize, Readed); });
}
BENCHMARK(BM_DownloadProgress);

} // namespace

int main(int argc, char** argv) {
    return RunWindowBenchmarks(argc, argv);
}
