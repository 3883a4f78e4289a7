#pragma once
// The common main of the benchmarks that make the window: private user folders, the offscreen
// platform and an application around the registered benchmarks.
#include "TestEnvironment.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdlib>

inline int RunWindowBenchmarks(int argc, char** argv) {
    galvora_test::RedirectUserFolders();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
