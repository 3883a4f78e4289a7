// Speed of batch acquisition on a 10 MB page with 100,000 picture tags: the extraction alone
// (plain and deep), GetImageLinks over loopback, and the whole batch handler of the window
// (list filled, status set). bench/compare_extract.sh runs this next to grep over the same page.
//
//   bench_extract --write-page=FILE   writes the page and exits
//   bench_extract --page=FILE ...     benches that page instead of a generated one
#include "ExtractPage.h"
#include "FileBytes.h"
#include "PageServer.h"
#include "RecordingShell.h"
#include "TestEnvironment.h"
#include "Unit1.h"
#include "WidgetText.h"
#include "acquire/DeepLinks.h"
#include "acquire/GetLinks.h"
#include "system/AppPath.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>

namespace {

std::string& Page() {
    static std::string page;
    return page;
}

galvora_test::PageServer& Server() {
    static galvora_test::PageServer server;
    static const bool served = (server.Serve("/gallery/index.html", Page()), true);
    (void)served;
    return server;
}

// One extractor over the page; the benchmark's name says which.
template <class Extractor> void RunExtractor(benchmark::State& state, Extractor Extract) {
    std::size_t found = 0;
    for (auto _ : state) {
        auto links = Extract(Page(), "http://host.example/gallery/index.html");
        found = links.size();
        benchmark::DoNotOptimize(links);
    }
    state.counters["links"] = static_cast<double>(found);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Page().size()));
}

void BM_ExtractImageLinks(benchmark::State& state) {
    RunExtractor(state, [](const std::string& PageText, std::string_view Address) {
        return ExtractImageLinks(PageText, Address);
    });
}
BENCHMARK(BM_ExtractImageLinks)->Unit(benchmark::kMillisecond)->UseRealTime();

// Deep acquisition on the same page: an HTML5 parse and URL resolution per value, read as a
// ratio against the plain scanner above.
void BM_ExtractDeepImageLinks(benchmark::State& state) {
    RunExtractor(state, [](const std::string& PageText, std::string_view Address) {
        return ExtractDeepImageLinks(PageText, Address);
    });
}
BENCHMARK(BM_ExtractDeepImageLinks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GetImageLinks(benchmark::State& state) {
    const std::string address = Server().Url("/gallery/index.html");
    std::size_t found = 0;
    for (auto _ : state) {
        auto links = GetImageLinks(address);
        found = links.size();
        benchmark::DoNotOptimize(links);
    }
    state.counters["links"] = static_cast<double>(found);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Page().size()));
}
BENCHMARK(BM_GetImageLinks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BatchHandler(benchmark::State& state) {
    QTemporaryDir folder;
    OverrideExecutableFolder(folder.path().toStdString() + "/");
    ScopedRecordingShell recorder;
    TForm1 form;
    SetText(form.Url, Server().Url("/gallery/index.html"));
    form.RadioButton1->setChecked(true);
    int listed = 0;
    for (auto _ : state) {
        form.ButtonGetPicUrlListClick(nullptr);
        listed = form.ListBox_imglist->count();
    }
    state.counters["listed"] = listed;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Page().size()));
}
BENCHMARK(BM_BatchHandler)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    const char* pageFile = nullptr;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--write-page=", 13) == 0) {
            std::ofstream out(argv[i] + 13, std::ios::binary);
            const std::string page = MakeExtractPage();
            out.write(page.data(), static_cast<std::streamsize>(page.size()));
            return out ? 0 : 1;
        }
        if (std::strncmp(argv[i], "--page=", 7) == 0)
            pageFile = argv[i] + 7;
        else
            rest.push_back(argv[i]);
    }
    if (pageFile) {
        const auto page = galvora_test::FileContent(pageFile);
        if (!page) {
            std::cerr << "bench_extract: cannot read " << pageFile << "\n";
            return 1;
        }
        Page() = *page;
    } else {
        Page() = MakeExtractPage();
    }

    galvora_test::RedirectUserFolders();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);

    int benchArgc = static_cast<int>(rest.size());
    benchmark::Initialize(&benchArgc, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
