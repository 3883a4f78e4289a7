// Start-up to the first shown main window, against a bare application with one empty widget of
// the same size. Two views: inside a running application (the window alone), and a whole fresh
// process from exec to the first shown window (application, fonts, plugins, window).
//
//   build/bench/bench_startup --benchmark_min_time=2
//
// The summary after the table gives the window's process against the bare widget's; not the
// window inside a running application, whose bare widget takes a tenth of a millisecond.
#include "RatioSummary.h"
#include "RecordingShell.h"
#include "TestEnvironment.h"
#include "Unit1.h"
#include "WindowLook.h"
#include "system/AppPath.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void ShowAndSettle(QWidget& Window) {
    Window.show();
    if (!QTest::qWaitForWindowExposed(&Window))
        std::abort();
    QCoreApplication::processEvents();
}

void BM_EmptyWidgetInProcess(benchmark::State& state) {
    for (auto _ : state) {
        QWidget widget;
        widget.resize(693, 657);
        ShowAndSettle(widget);
    }
}
BENCHMARK(BM_EmptyWidgetInProcess)->Unit(benchmark::kMillisecond);

void BM_MainWindowInProcess(benchmark::State& state) {
    QTemporaryDir folder;
    OverrideExecutableFolder(folder.path().toStdString());
    ScopedRecordingShell recorder;
    for (auto _ : state) {
        TForm1 form;
        ShowAndSettle(form);
    }
}
BENCHMARK(BM_MainWindowInProcess)->Unit(benchmark::kMillisecond);

// One fresh process per iteration: this program again, in the child role named by Role.
void RunChild(benchmark::State& state, const char* Role) {
    for (auto _ : state) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(Role)});
        if (!child.waitForFinished(60000) || child.exitCode() != 0)
            state.SkipWithError("child failed");
    }
}
void BM_EmptyWidgetProcess(benchmark::State& state) {
    RunChild(state, "--child-empty");
}
BENCHMARK(BM_EmptyWidgetProcess)->Unit(benchmark::kMillisecond)->Iterations(20);
void BM_MainWindowProcess(benchmark::State& state) {
    RunChild(state, "--child-window");
}
BENCHMARK(BM_MainWindowProcess)->Unit(benchmark::kMillisecond)->Iterations(20);

int ChildMain(int argc, char** argv, bool MainWindow) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Galvora"));
    ApplyWindowLook(app);
    QTemporaryDir folder;
    OverrideExecutableFolder(folder.path().toStdString());
    ScopedRecordingShell recorder;
    if (MainWindow) {
        TForm1 form;
        ShowAndSettle(form);
    } else {
        QWidget widget;
        widget.resize(693, 657);
        ShowAndSettle(widget);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    galvora_test::RedirectUserFolders();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (argc == 2 && std::strcmp(argv[1], "--child-empty") == 0)
        return ChildMain(argc, argv, false);
    if (argc == 2 && std::strcmp(argv[1], "--child-window") == 0)
        return ChildMain(argc, argv, true);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Galvora"));
    ApplyWindowLook(app);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto ms = [&](const char* Name) { return reporter.Milliseconds(Name); };
    std::printf("\nEvery ratio from this one run.\n");
    PrintRatio("start of the window process", ms("BM_MainWindowProcess"),
               "a bare Qt widget process", ms("BM_EmptyWidgetProcess"));
    return 0;
}
