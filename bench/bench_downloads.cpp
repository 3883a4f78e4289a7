// A start pass of many entries against a loopback server, through the window's own handlers.
// Reported per run:
//   pass_ms     time spent in "开始下载" (one component and one worker per entry)
//   done_ms     from the press until "下载任务完成"
//   max_gap_ms  the longest lateness of a 1 ms timer on the main thread while transfers run
// Baselines measured in the same run, for the ratios:
//   serial_ms   the same files fetched one after another by one libcurl handle
//   idle_gap_ms the lateness of the same timer on an idle event loop
// Every run also checks that all files landed byte-identical and that the list is empty.
//
// A second case has the server refuse every picture (503): reported are
//   done_ms     from the press until every transfer has ended, each entry with its reason
//   serial_ms   the same refusals fetched one after another by one libcurl handle
#include "FileBytes.h"
#include "RawHttpServer.h"
#include "RecordingShell.h"
#include "Unit1.h"
#include "WidgetText.h"
#include "WindowBenchMain.h"
#include "system/AppPath.h"
#include "system/OpenFileLimit.h"
#include "transfer/HTTPGet.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Serves /p/<i>.bin with a body of its own (sizes differ, so a mix-up shows); refuses
// /r/<i>.bin as a host guarding its pictures does.
class Site {
public:
    explicit Site(int Count)
        : FServer([this](const galvora_test::RawRequest& r, galvora_test::RawConnection& c) {
              Answer(r, c);
          }) {
        for (int i = 0; i < Count; ++i)
            FBodies.push_back(galvora_test::PatternBytes(
                12000 + static_cast<std::size_t>(i % 17) * 500, static_cast<unsigned>(i)));
    }
    std::string Address(int Index, bool Refused = false) const {
        std::string address = FServer.Url(Refused ? "/r/" : "/p/");
        address.append(std::to_string(Index)).append(".bin");
        return address;
    }
    const std::string& BodyOf(int Index) const { return FBodies[static_cast<std::size_t>(Index)]; }

private:
    void Answer(const galvora_test::RawRequest& r, galvora_test::RawConnection& c) {
        if (r.Target.starts_with("/r/")) {
            c.Send(
                galvora_test::HttpHead("HTTP/1.1 503 Service Unavailable", {"Content-Length: 0"}));
            return;
        }
        std::size_t index = FBodies.size();
        std::sscanf(r.Target.c_str(), "/p/%zu.bin", &index);
        if (index >= FBodies.size()) {
            c.Send(galvora_test::HttpHead("HTTP/1.1 404 Not Found", {"Content-Length: 0"}));
            return;
        }
        const std::string& body = FBodies[index];
        const std::string length = "Content-Length: " + std::to_string(body.size());
        c.Send(galvora_test::HttpHead("HTTP/1.1 200 OK", {length}) + body);
    }

    std::vector<std::string> FBodies;
    galvora_test::RawHttpServer FServer; // last: its threads end before the bodies go
};

// The longest lateness of a 1 ms timer while it runs.
class GapMeter {
public:
    GapMeter() {
        FTimer.setTimerType(Qt::PreciseTimer);
        FTimer.setInterval(1);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            const qint64 now = FClock.nsecsElapsed();
            if (FLast >= 0)
                FWorst = std::max(FWorst, now - FLast - 1'000'000);
            FLast = now;
        });
    }
    void Start() {
        FWorst = 0;
        FLast = -1;
        FClock.start();
        FTimer.start();
    }
    double StopMs() {
        FTimer.stop();
        return static_cast<double>(FWorst) / 1e6;
    }

private:
    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLast = -1;
    qint64 FWorst = 0;
};

std::size_t Collect(char* Data, std::size_t Size, std::size_t Count, void* Sink) {
    static_cast<std::string*>(Sink)->append(Data, Size * Count);
    return Size * Count;
}

double SerialFetchMs(const Site& site, int Count, bool Refused = false) {
    CURL* handle = curl_easy_init();
    std::string sink;
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < Count; ++i) {
        sink.clear();
        curl_easy_setopt(handle, CURLOPT_URL, site.Address(i, Refused).c_str());
        curl_easy_perform(handle);
    }
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    curl_easy_cleanup(handle);
    return ms;
}

void RunUntil(const std::function<bool()>& Done, int LimitMs) {
    QElapsedTimer clock;
    clock.start();
    while (!Done() && clock.elapsed() < LimitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void BM_StartPass(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Site site(count);
    std::string lines;
    for (int i = 0; i < count; ++i)
        lines += site.Address(i) + "\n";

    double pass = 0, done = 0, gap = 0, serial = 0, idle = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        OverrideExecutableFolder(dir.path().toStdString() + "/");
        ScopedRecordingShell recorder;
        GapMeter meter;

        meter.Start();
        RunUntil([] { return false; }, 200);
        idle = meter.StopMs();
        serial = SerialFetchMs(site, count);

        TForm1 form;
        form.show();
        form.Memo2->setPlainText(QString::fromStdString(lines));
        form.Button5Click(nullptr);
        SetText(form.FileName, "bench");

        QElapsedTimer clock;
        meter.Start();
        clock.start();
        form.Button14Click(nullptr);
        pass = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        RunUntil([&] { return !recorder.shell.messages.empty(); }, 120'000);
        done = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        RunUntil([] { return THTTPGetThread::LiveWorkers() == 0; }, 120'000);
        gap = meter.StopMs();

        if (recorder.shell.messages.empty() || form.ListBox_Download->count() != 0) {
            state.SkipWithError("the download list was not emptied");
            break;
        }
        for (int i = 0; i < count; ++i) {
            const std::string got = galvora_test::ReadBytes(dir.path().toStdString() + "/bench/" +
                                                            std::to_string(i) + ".bin");
            if (got != site.BodyOf(i)) {
                state.SkipWithError("a downloaded file differs from the served one");
                break;
            }
        }
    }
    state.counters["pass_ms"] = pass;
    state.counters["done_ms"] = done;
    state.counters["max_gap_ms"] = gap;
    state.counters["serial_ms"] = serial;
    state.counters["idle_gap_ms"] = idle;
    state.counters["pass_vs_serial"] = serial > 0 ? pass / serial : 0;
    state.counters["done_vs_serial"] = serial > 0 ? done / serial : 0;
    state.counters["gap_vs_idle"] = idle > 0 ? gap / idle : 0;
}
BENCHMARK(BM_StartPass)->Arg(200)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Standard error goes nowhere while it lives: every refusal is reported there in one line.
class QuietErrors {
public:
    QuietErrors() : FSaved(::dup(2)) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::close(null);
    }
    ~QuietErrors() {
        ::dup2(FSaved, 2);
        ::close(FSaved);
    }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    int FSaved;
};

// A host that refuses every picture: each outcome puts its reason on the entries of its
// address, and a long list of such outcomes must not cost more than the list is long each.
void BM_RefusedPass(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Site site(0);
    std::string lines;
    for (int i = 0; i < count; ++i)
        lines += site.Address(i, true) + "\n";

    double done = 0, serial = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        OverrideExecutableFolder(dir.path().toStdString() + "/");
        ScopedRecordingShell recorder;
        serial = SerialFetchMs(site, count, true);

        TForm1 form;
        form.show();
        form.Memo2->setPlainText(QString::fromStdString(lines));
        form.Button5Click(nullptr);
        SetText(form.FileName, "bench");

        const QuietErrors quiet;
        QElapsedTimer clock;
        clock.start();
        form.Button14Click(nullptr);
        RunUntil([] { return THTTPGetThread::LiveWorkers() == 0; }, 300'000);
        done = static_cast<double>(clock.nsecsElapsed()) / 1e6;

        bool reasons = form.ListBox_Download->count() == count;
        for (int i = 0; reasons && i < count; ++i)
            reasons = form.ListBox_Download->item(i)->toolTip() == QStringLiteral("HTTP 503");
        if (!reasons) {
            state.SkipWithError("an entry left the list or lacks its reason");
            break;
        }
    }
    state.counters["done_ms"] = done;
    state.counters["serial_ms"] = serial;
    state.counters["done_vs_serial"] = serial > 0 ? done / serial : 0;
}
BENCHMARK(BM_RefusedPass)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    RaiseOpenFileLimit(); // as the program does: one socket and one file per transfer
    return RunWindowBenchmarks(argc, argv);
}
