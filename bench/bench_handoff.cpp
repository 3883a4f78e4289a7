// The hand-off from the browser as the user waits for it: from the menu entry's handler being
// called in the extension's worker (Runtime.evaluate of galvora.sendPage, over the DevTools
// pipe of a headless Chromium) until the page's pictures are entries of the window's list. The
// host is the real one, the window is this program's. The baseline is a Runtime.evaluate that
// does nothing, in the same worker of the same browser: the cost of the DevTools round trip
// that the figure includes. Medians of 20; the goal is 300 ms or less.
#include "RatioSummary.h"
#include "TestEnvironment.h"

#include "ExtensionBrowser.h"
#include "RawHttpServer.h"
#include "RecordingShell.h"
#include "Unit1.h"
#include "WidgetText.h"
#include "browser/BrowserLocation.h"
#include "system/AppPath.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int Pictures = 50;
constexpr int Rounds = 20;
constexpr std::chrono::milliseconds Cap = 60s;

// A page of Pictures pictures on a loopback server.
galvora_test::RawHttpServer& Site() {
    static galvora_test::RawHttpServer server([](const galvora_test::RawRequest&,
                                                 galvora_test::RawConnection& Connection) {
        std::string body = "<!doctype html><title>album</title>";
        for (int i = 0; i < Pictures; ++i)
            body += "<img src=\"/p/" + std::to_string(i) + ".jpg\">";
        Connection.Send(galvora_test::HttpHead("HTTP/1.1 200 OK",
                                               {"Content-Type: text/html",
                                                "Content-Length: " + std::to_string(body.size())}) +
                        body);
    });
    return server;
}

std::string HostManifest() {
    QFile file(QStringLiteral(GALVORA_CHROMIUM_HOST_MANIFEST));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonObject manifest = QJsonDocument::fromJson(file.readAll()).object();
    manifest["path"] = QStringLiteral(GALVORA_NATIVE_HOST);
    return QJsonDocument(manifest).toJson().toStdString();
}

// The window, the browser with the extension and the real host, and the album open in a tab
// (its description as the extension's handlers take it, in JSON).
struct Fixture {
    QTemporaryDir dir;
    ScopedRecordingShell recorder;
    std::unique_ptr<TForm1> form;
    galvora_test::ExtensionBrowser browser;
    std::string tab;
    std::string failure;

    Fixture() {
        OverrideExecutableFolder(dir.path().toStdString() + "/");
        form = std::make_unique<TForm1>();
        const Result<std::string> program = FindBrowser();
        if (!program.Value) {
            failure = program.FailReason;
            return;
        }
        Result<void> ready = browser.AddHostManifest(GALVORA_HOST_NAME, HostManifest());
        if (ready.Ok())
            ready = browser.Start(*program.Value, GALVORA_EXTENSION_FOLDER, GALVORA_EXTENSION_ID);
        if (ready.Ok())
            ready = browser.Open(Site().Url("/album"));
        if (!ready.Ok()) {
            failure = ready.FailReason;
            return;
        }
        const Result<QJsonValue> found =
            Evaluate(galvora_test::ExtensionBrowser::LoadedTab(Site().Url("/album")), [] {
                return true;
            }).first;
        if (!found.Ok())
            failure = found.FailReason;
        else
            tab =
                QJsonDocument(found.Value->toObject()).toJson(QJsonDocument::Compact).toStdString();
    }

    // Evaluates Expression in the worker while this thread runs the window's events; its value
    // and the time from the call until Done held (Done is checked between events).
    template <class Condition>
    std::pair<Result<QJsonValue>, Clock::duration> Evaluate(const std::string& Expression,
                                                            Condition Done) {
        const Clock::time_point start = Clock::now();
        auto reply = std::async(std::launch::async,
                                [this, Expression] { return browser.Evaluate(Expression, Cap); });
        std::optional<Clock::time_point> done;
        while (!done || reply.wait_for(0s) != std::future_status::ready) {
            if (!done && Done())
                done = Clock::now();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        if (!done && Done())
            done = Clock::now();
        return {reply.get(), done.value_or(Clock::now()) - start};
    }
};

// Made in main and ended there, while the application still exists.
std::unique_ptr<Fixture> TheFixture;

Fixture& Shared() {
    return *TheFixture;
}

std::vector<double> HandOffs;
std::vector<double> RoundTrips;

double Median(std::vector<double> Figures) {
    std::sort(Figures.begin(), Figures.end());
    return Figures.empty() ? 0 : Figures[Figures.size() / 2];
}

void BM_HandOffToTheWindowsList(benchmark::State& State) {
    Fixture& f = Shared();
    if (!f.failure.empty())
        return State.SkipWithError(f.failure.c_str());
    for (auto _ : State) {
        SetItems(f.form->ListBox_imglist, {});
        const auto [reply, took] = f.Evaluate("galvora.sendPage(" + f.tab + ")", [&f] {
            return f.form->ListBox_imglist->count() == Pictures;
        });
        if (!reply.Ok() || reply.Value->toObject().value("count").toInt() != Pictures ||
            f.form->ListBox_imglist->count() != Pictures)
            return State.SkipWithError(("the page was not handed on: " + reply.FailReason +
                                        QJsonDocument(reply.Value.value_or(QJsonValue()).toObject())
                                            .toJson()
                                            .toStdString())
                                           .c_str());
        const double seconds = std::chrono::duration<double>(took).count();
        HandOffs.push_back(seconds * 1e3);
        State.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_HandOffToTheWindowsList)
    ->UseManualTime()
    ->Iterations(Rounds)
    ->Unit(benchmark::kMillisecond);

void BM_EvaluateBaseline(benchmark::State& State) {
    Fixture& f = Shared();
    if (!f.failure.empty())
        return State.SkipWithError(f.failure.c_str());
    for (auto _ : State) {
        const auto [reply, took] = f.Evaluate("Promise.resolve(0)", [] { return true; });
        if (!reply.Ok())
            return State.SkipWithError(reply.FailReason.c_str());
        const double seconds = std::chrono::duration<double>(took).count();
        RoundTrips.push_back(seconds * 1e3);
        State.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_EvaluateBaseline)->UseManualTime()->Iterations(Rounds)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    galvora_test::RedirectUserFolders();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    TheFixture = std::make_unique<Fixture>();
    benchmark::RunSpecifiedBenchmarks();
    TheFixture.reset();
    benchmark::Shutdown();
    std::printf("\nMedians of %d (goal: the hand-off within 300 ms):\n", Rounds);
    PrintRatio("handoff to the window's list",
               HandOffs.empty() ? std::nullopt : std::optional(Median(HandOffs)),
               "evaluate round trip",
               RoundTrips.empty() ? std::nullopt : std::optional(Median(RoundTrips)));
    return 0;
}
