// Bulk transfers side by side: this program against curl and aria2c, all fetching from the same
// loopback server in the same run. Every client runs as a child process under GNU time, so wall
// time, CPU time (user + system) and peak memory (the child's maximum resident size) are taken
// the same way for each. The component runs as the program does it: one component per address,
// all started at once, every 1025-byte piece reported to a handler on the main thread; the
// window row drives the real window from the "开始下载" press until every transfer has ended.
// The https row serves over loopback TLS with one self-signed authority that every client
// trusts: each client of that row runs in a private mount namespace in which the system's
// certificate bundle is that authority, so no client needs a flag of its own.
//
//   bench_transfer                        all cases, then the table of ratios
//   bench_transfer --rounds N             runs every row N times (default 3), its clients taking
//                                         turns round after round; the table gives the median
//                                         of each client's rounds and the range of the ratios
//   bench_transfer --before OTHER         also runs the clients of OTHER (another build of this
//                                         bench) in every row, for a before/after in one run
//   bench_transfer_client LIST FOLDER     the component's client, a program of its own
//   bench_transfer --window LIST FOLDER   (internal) the window's client
//   bench_transfer --serial LIST FOLDER   (internal) one libcurl handle, one file after another
//
// The server keeps connections open between answers, as web servers do. Two settings for
// comparisons: GALVORA_BENCH_CLOSE=1 makes it close every connection after its answer, and
// GALVORA_BENCH_CONNECTIONS=N gives the component N connections per host instead of its own.
#include "RawHttpServer.h"
#include "RecordingShell.h"
#include "TestEnvironment.h"
#include "Unit1.h"
#include "UrlList.h"
#include "WidgetText.h"
#include "system/AppPath.h"
#include "system/OpenFileLimit.h"
#include "transfer/HTTPGet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <curl/curl.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace galvora_test;

// ---- the clients of this program (child processes) ----

// The client's own time for the part that is measured, for the parent to read.
void WriteInnerSeconds(const std::string& Folder, double Seconds) {
    std::ofstream(Folder + "/inner") << Seconds << "\n";
}

// The window as the user drives it: the list imported, the folder named "w" below the program's
// folder, one press of "开始下载"; measured from the press until every transfer has ended. The
// start pass alone goes to FOLDER/pass.
int RunWindow(int argc, char** argv) {
    galvora_test::RedirectUserFolders();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    RaiseOpenFileLimit();
    const std::vector<std::string> urls = ReadUrlList(argv[2]);
    const std::string folder = argv[3];
    OverrideExecutableFolder(folder + "/");
    ScopedRecordingShell recorder;
    TForm1 form;
    form.show();
    std::string lines;
    for (const auto& url : urls)
        lines += url + "\n";
    form.Memo2->setPlainText(QString::fromStdString(lines));
    form.Button5Click(nullptr);
    SetText(form.FileName, "w");
    QCoreApplication::processEvents();

    QElapsedTimer clock;
    clock.start();
    form.Button14Click(nullptr);
    const double pass = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    // The last outcome wakes the loop; the timer only bounds a wait that finds nothing to do.
    QTimer poll;
    poll.start(10);
    while (THTTPGetThread::LiveWorkers() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    WriteInnerSeconds(folder, static_cast<double>(clock.nsecsElapsed()) / 1e9);
    std::ofstream(folder + "/pass") << pass << "\n";
    return 0;
}

std::size_t WriteToFile(char* Data, std::size_t Size, std::size_t Count, void* File) {
    return std::fwrite(Data, Size, Count, static_cast<std::FILE*>(File)) * Size;
}

// The plainest fetch there is: one libcurl handle, one file after another.
int RunSerial(char** argv) {
    const std::vector<std::string> urls = ReadUrlList(argv[2]);
    const std::string folder = argv[3];
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, WriteToFile);
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    QElapsedTimer clock;
    clock.start();
    bool ok = true;
    for (std::size_t i = 0; i < urls.size() && ok; ++i) {
        std::FILE* file = std::fopen((folder + "/" + std::to_string(i)).c_str(), "wb");
        curl_easy_setopt(handle, CURLOPT_URL, urls[i].c_str());
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, file);
        ok = file && curl_easy_perform(handle) == CURLE_OK;
        if (file)
            ok = std::fclose(file) == 0 && ok;
    }
    WriteInnerSeconds(folder, static_cast<double>(clock.nsecsElapsed()) / 1e9);
    curl_easy_cleanup(handle);
    return ok ? 0 : 1;
}

// ---- the server ----

constexpr std::size_t SmallBytes = 256 * 1024;
constexpr std::size_t TinyBytes = 64 * 1024;
constexpr std::size_t BlockBytes = 1024 * 1024;
constexpr int BigBlocks = 200; // 200 MiB
constexpr int Pictures = 2000;

struct Bodies {
    std::vector<std::string> Small, Tiny, Picture; // by file number
    std::string Block;                             // the big file is this block, BigBlocks times
    Bodies() : Block(PatternBytes(BlockBytes, 99)) {
        for (int i = 0; i < 200; ++i)
            Small.push_back(PatternBytes(SmallBytes, static_cast<unsigned>(i + 1)));
        for (int i = 0; i < 1000; ++i)
            Tiny.push_back(PatternBytes(TinyBytes, static_cast<unsigned>(i + 1)));
        // Small pictures of differing sizes, so that a mix-up shows.
        for (int i = 0; i < Pictures; ++i)
            Picture.push_back(PatternBytes(12000 + static_cast<std::size_t>(i % 17) * 500,
                                           static_cast<unsigned>(i + 7)));
    }
};

const Bodies& TheBodies() {
    static const Bodies bodies;
    return bodies;
}

std::string LengthField(std::size_t Size) {
    std::string field("Content-Length: ");
    field.append(std::to_string(Size));
    return field;
}

// "/s/<n>": small file n; "/t/<n>": tiny file n; "/p/<n>.jpg" (any query): picture n;
// "/big": the big file.
void Serve(const RawRequest& Request, RawConnection& Connection) {
    const Bodies& bodies = TheBodies();
    const std::string& target = Request.Target;
    if (target == "/big") {
        const std::size_t size = BlockBytes * BigBlocks;
        if (!Connection.Send(HttpHead("HTTP/1.1 200 OK", {LengthField(size), "Connection: close"})))
            return;
        for (int i = 0; i < BigBlocks; ++i)
            if (!Connection.Send(bodies.Block))
                return;
        return;
    }
    const std::size_t n = std::stoul(target.substr(3));
    const std::string& body = target.starts_with("/s/")   ? bodies.Small.at(n)
                              : target.starts_with("/t/") ? bodies.Tiny.at(n)
                                                          : bodies.Picture.at(n);
    static const bool close = std::getenv("GALVORA_BENCH_CLOSE") != nullptr;
    if (close) {
        Connection.Send(
            HttpHead("HTTP/1.1 200 OK", {LengthField(body.size()), "Connection: close"}) + body);
        return;
    }
    if (Connection.Send(HttpHead("HTTP/1.1 200 OK", {LengthField(body.size())}) + body))
        Connection.KeepAlive();
}

// ---- running one client ----

struct Job {
    std::vector<std::string> Urls;
    std::vector<const std::string*> Expected; // per URL; nullptr: the big file
    std::string TrustedPem;                   // the one authority every client trusts, if any
};

struct Measure {
    double Seconds = 0;    // wall time: the client's own figure where it gives one
    double CpuSeconds = 0; // user + system
    double PeakMiB = 0;
    double PassSeconds = 0; // the window's start pass
    bool Ok = false;
};

enum class Client { Component, Window, ComponentBefore, WindowBefore, Serial, Curl, Aria2 };

// Another build of this bench whose clients run beside this one's; empty: none.
std::string BeforeBinary;

const char* ClientName(Client C) {
    switch (C) {
    case Client::Component:
        return "component";
    case Client::Window:
        return "window";
    case Client::ComponentBefore:
        return "comp-before";
    case Client::WindowBefore:
        return "win-before";
    case Client::Serial:
        return "serial";
    case Client::Curl:
        return "curl";
    default:
        return "aria2c";
    }
}

// The component's client, beside this program.
const char* const ClientProgram = "bench_transfer_client";

std::string SelfPath() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return std::string(path, n > 0 ? static_cast<std::size_t>(n) : 0);
}

bool HasProgram(const char* Name) {
    const std::string command = std::string("command -v ") + Name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

bool SameAsExpected(const std::string& Path, const std::string* Expected) {
    std::ifstream in(Path, std::ios::binary);
    if (!in)
        return false;
    if (Expected) {
        std::ostringstream content;
        content << in.rdbuf();
        return content.str() == *Expected;
    }
    const std::string& block = TheBodies().Block;
    std::string chunk(BlockBytes, '\0');
    for (int i = 0; i < BigBlocks; ++i)
        if (!in.read(chunk.data(), BlockBytes) || chunk != block)
            return false;
    return in.peek() == EOF;
}

// Where the client put file I: the window names it by the address's last segment.
std::string OutputOf(Client Kind, const std::string& Dir, const std::string& Url, std::size_t I) {
    if (Kind == Client::Window || Kind == Client::WindowBefore)
        return Dir + "/w/" + Url.substr(Url.rfind('/') + 1);
    return Dir + "/" + std::to_string(I);
}

std::vector<std::string> ClientArguments(Client Kind, const Job& Work, int Parallel,
                                         const std::string& Dir) {
    std::ofstream list(Dir + "/list");
    switch (Kind) {
    case Client::Component:
    case Client::Window:
    case Client::ComponentBefore:
    case Client::WindowBefore:
    case Client::Serial: {
        for (const auto& url : Work.Urls)
            list << url << "\n";
        const bool before = Kind == Client::ComponentBefore || Kind == Client::WindowBefore;
        const std::string bench = before ? BeforeBinary : SelfPath();
        if (Kind == Client::Component || Kind == Client::ComponentBefore) {
            // Builds from before the client had a program of its own run it as "--fetch".
            const std::string client = bench.substr(0, bench.rfind('/') + 1) + ClientProgram;
            if (access(client.c_str(), X_OK) == 0)
                return {client, Dir + "/list", Dir};
            return {bench, "--fetch", Dir + "/list", Dir};
        }
        return {bench, Kind == Client::Serial ? "--serial" : "--window", Dir + "/list", Dir};
    }
    case Client::Curl:
        for (std::size_t i = 0; i < Work.Urls.size(); ++i)
            list << "url = \"" << Work.Urls[i] << "\"\noutput = \"" << Dir << "/" << i << "\"\n";
        return {
            "curl", "-s",         "-f", "--parallel", "--parallel-max", std::to_string(Parallel),
            "-K",   Dir + "/list"};
    default:
        for (std::size_t i = 0; i < Work.Urls.size(); ++i)
            list << Work.Urls[i] << "\n  out=" << i << "\n";
        return {"aria2c",
                "-q",
                "-j",
                std::to_string(Parallel),
                "-i",
                Dir + "/list",
                "-d",
                Dir,
                "--file-allocation=none",
                "--allow-overwrite=true",
                "--auto-file-renaming=false",
                "--max-connection-per-server=1",
                "--split=1",
                "--max-tries=1",
                "--remote-time=false"};
    }
}

// The client in a private mount namespace whose system bundle is the one trusted authority.
std::vector<std::string> InTrustingNamespace(std::vector<std::string> Args,
                                             const std::string& BundlePath) {
    std::vector<std::string> wrapped = {
        "unshare",
        "-rm",
        "sh",
        "-c",
        "mount --bind \"$0\" /etc/ssl/certs/ca-certificates.crt && exec \"$@\"",
        BundlePath};
    wrapped.insert(wrapped.end(), Args.begin(), Args.end());
    return wrapped;
}

// Runs Args to its end with stdout and stderr discarded; its wall time in seconds, or nothing
// when it could not be started.
std::optional<double> RunChild(std::vector<std::string> Args, int& Status) {
    std::vector<char*> argv;
    for (auto& a : Args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0)
        return std::nullopt;
    waitpid(child, &Status, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What starting the namespace costs by itself; taken off the wall time of every client that
// runs in one.
double NamespaceSeconds(const std::string& BundlePath) {
    static std::optional<double> cost;
    if (!cost) {
        double best = 1e9;
        for (int i = 0; i < 5; ++i) {
            int status = 0;
            const auto seconds = RunChild(InTrustingNamespace({"true"}, BundlePath), status);
            if (seconds && WIFEXITED(status) && WEXITSTATUS(status) == 0)
                best = std::min(best, *seconds);
        }
        cost = best < 1e9 ? best : 0.0;
    }
    return *cost;
}

Measure Run(Client Kind, const Job& Work, int Parallel) {
    QTemporaryDir folder;
    const std::string dir = folder.path().toStdString();
    std::vector<std::string> args = ClientArguments(Kind, Work, Parallel, dir);
    // GNU time reports the resources of the client alone; a child spawned from this (large)
    // process would carry this process's size in its own count.
    const bool timed = access("/usr/bin/time", X_OK) == 0;
    if (timed)
        args.insert(args.begin(), {"/usr/bin/time", "-f", "%M %U %S", "-o", dir + "/usage"});
    const std::string bundle = dir + "/trusted.pem";
    if (!Work.TrustedPem.empty()) {
        std::ofstream(bundle) << Work.TrustedPem;
        args = InTrustingNamespace(std::move(args), bundle);
    }

    Measure measure;
    int status = 0;
    // Every client starts on a quiet machine: what the clients before it wrote (hundreds of
    // MiB in some rows) is written out first, and what the system still does after a client
    // (closing its hundreds of connections, ending the server's threads for them) is given a
    // second to finish instead of running during the next client. Measured: a window that
    // followed curl without the pause took 0.45 to 1.19x the serial loop for its start pass,
    // with it 0.56 to 0.77x.
    ::sync();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::optional<double> seconds = RunChild(args, status);
    if (!seconds)
        return measure;
    measure.Seconds = *seconds;
    if (!Work.TrustedPem.empty())
        measure.Seconds = std::max(0.0, measure.Seconds - NamespaceSeconds(bundle));
    double inner = 0;
    if (std::ifstream(dir + "/inner") >> inner)
        measure.Seconds = inner;
    std::ifstream(dir + "/pass") >> measure.PassSeconds;
    long peakKiB = 0;
    double user = 0, system = 0;
    if (timed)
        std::ifstream(dir + "/usage") >> peakKiB >> user >> system;
    measure.PeakMiB = peakKiB / 1024.0;
    measure.CpuSeconds = user + system;
    measure.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    for (std::size_t i = 0; measure.Ok && i < Work.Urls.size(); ++i)
        measure.Ok = SameAsExpected(OutputOf(Kind, dir, Work.Urls[i], i), Work.Expected[i]);
    return measure;
}

// ---- the cases ----

RawHttpServer* TheServer = nullptr;
RawHttpServer* TheTlsServer = nullptr;
struct Result {
    std::string Case, ClientName;
    Measure Figures;
};
std::vector<Result> Results; // in the order run

Job Files(const RawHttpServer& Server, const char* Prefix, const std::vector<std::string>& Bodies,
          int Count, const char* Suffix = "") {
    Job job;
    for (int i = 0; i < Count; ++i) {
        std::string path(Prefix);
        path.append(std::to_string(i)).append(Suffix);
        job.Urls.push_back(Server.Url(path));
        job.Expected.push_back(&Bodies[static_cast<std::size_t>(i)]);
    }
    return job;
}

Job Parallel200() {
    return Files(*TheServer, "/s/", TheBodies().Small, 200);
}
Job Parallel200Tls() {
    Job job = Files(*TheTlsServer, "/s/", TheBodies().Small, 200);
    job.TrustedPem = TheTlsServer->CertificatePem();
    return job;
}
Job Parallel1000() {
    return Files(*TheServer, "/t/", TheBodies().Tiny, 1000);
}
Job ManyPictures() {
    return Files(*TheServer, "/p/", TheBodies().Picture, Pictures, ".jpg");
}
Job OneBig() {
    Job job;
    job.Urls.push_back(TheServer->Url("/big"));
    job.Expected.push_back(nullptr);
    return job;
}

void Bench(benchmark::State& State, const char* Case, Client Kind, Job (*Make)(), int Parallel) {
    const Job job = Make();
    if (Kind == Client::Curl || Kind == Client::Aria2) {
        if (!HasProgram(ClientName(Kind))) {
            State.SkipWithError("not installed");
            return;
        }
    }
    if (!job.TrustedPem.empty() && !HasProgram("unshare")) {
        State.SkipWithError("unshare is not installed");
        return;
    }
    Measure measure;
    for (auto _ : State) {
        measure = Run(Kind, job, Parallel);
        State.SetIterationTime(measure.Seconds);
    }
    if (!measure.Ok)
        State.SkipWithError("a client failed, or a file is missing or differs");
    State.counters["cpu_s"] = measure.CpuSeconds;
    State.counters["peak_MiB"] = measure.PeakMiB;
    if (Kind == Client::Window || Kind == Client::WindowBefore)
        State.counters["pass_s"] = measure.PassSeconds;
    Results.push_back({Case, ClientName(Kind), measure});
}

// Rounds of every row. One run of a client on this kind of machine varies by a tenth or more
// from one minute to the next; the median of a few rounds, with the clients of a row taking
// turns, is what a ratio is read from.
int Rounds = 3;

void Register() {
    struct Row {
        const char* Case;
        Job (*Make)();
        int Parallel;
        std::vector<Client> Clients;
    };
    const Row rows[] = {
        {"200 x 256 KiB at once",
         Parallel200,
         200,
         {Client::Curl, Client::Aria2, Client::Component}},
        {"200 x 256 KiB over https",
         Parallel200Tls,
         200,
         {Client::Curl, Client::Aria2, Client::Component}},
        {"one file of 200 MiB", OneBig, 1, {Client::Curl, Client::Aria2, Client::Component}},
        {"1000 x 64 KiB at once", Parallel1000, 1000, {Client::Curl, Client::Component}},
        {"2000 pictures, window",
         ManyPictures,
         2000,
         {Client::Serial, Client::Curl, Client::Window}},
    };
    for (const auto& row : rows) {
        std::vector<Client> clients = row.Clients;
        if (!BeforeBinary.empty() && clients.back() == Client::Component)
            clients.insert(clients.end() - 1, Client::ComponentBefore);
        if (!BeforeBinary.empty() && clients.back() == Client::Window)
            clients.insert(clients.end() - 1, Client::WindowBefore);
        for (int round = 1; round <= Rounds; ++round) {
            for (Client kind : clients) {
                std::string name = std::string(row.Case) + "/" + ClientName(kind);
                if (Rounds > 1)
                    name += "/round:" + std::to_string(round);
                // curl runs at most 300 transfers at once.
                const int parallel =
                    kind == Client::Curl ? std::min(row.Parallel, 300) : row.Parallel;
                benchmark::RegisterBenchmark(name.c_str(), Bench, row.Case, kind, row.Make,
                                             parallel)
                    ->UseManualTime()
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
}

// Every successful round of a client in a row, in the order run.
std::vector<const Measure*> RoundsOf(const std::string& Case, const std::string& ClientName) {
    std::vector<const Measure*> found;
    for (const auto& result : Results)
        if (result.Case == Case && result.ClientName == ClientName && result.Figures.Ok)
            found.push_back(&result.Figures);
    return found;
}

double Median(std::vector<double> Values) {
    if (Values.empty())
        return 0;
    std::sort(Values.begin(), Values.end());
    const std::size_t middle = Values.size() / 2;
    return Values.size() % 2 ? Values[middle] : (Values[middle - 1] + Values[middle]) / 2;
}

// The median of each figure over a client's rounds; nothing when no round succeeded.
std::optional<Measure> MedianOf(const std::string& Case, const std::string& ClientName) {
    const std::vector<const Measure*> rounds = RoundsOf(Case, ClientName);
    if (rounds.empty())
        return std::nullopt;
    const auto median = [&rounds](double Measure::*Figure) {
        std::vector<double> values;
        for (const Measure* round : rounds)
            values.push_back(round->*Figure);
        return Median(std::move(values));
    };
    Measure figures;
    figures.Seconds = median(&Measure::Seconds);
    figures.CpuSeconds = median(&Measure::CpuSeconds);
    figures.PeakMiB = median(&Measure::PeakMiB);
    figures.PassSeconds = median(&Measure::PassSeconds);
    figures.Ok = true;
    return figures;
}

// The lowest and highest of the per-round ratios of Figure, each round of the client against
// the same round of the baseline.
std::pair<double, double> RatioRange(const std::string& Case, const std::string& ClientName,
                                     const std::string& Baseline, double Measure::*Figure,
                                     double Measure::*BaselineFigure) {
    const std::vector<const Measure*> mine = RoundsOf(Case, ClientName);
    const std::vector<const Measure*> theirs = RoundsOf(Case, Baseline);
    double low = 1e9, high = 0;
    for (std::size_t i = 0; i < std::min(mine.size(), theirs.size()); ++i) {
        if (theirs[i]->*BaselineFigure <= 0)
            continue;
        const double ratio = mine[i]->*Figure / (theirs[i]->*BaselineFigure);
        low = std::min(low, ratio);
        high = std::max(high, ratio);
    }
    return {low, high};
}

void PrintRatios() {
    std::printf("\nSide by side in this run, the median of %d round(s) (wall and CPU in seconds, "
                "peak resident MiB; the ratios are against curl in the same row, lower is better; "
                "the range is that of the rounds' wall ratios)\n",
                Rounds);
    std::printf("  %-26s %-10s %8s %8s %8s %8s %8s %8s  %s\n", "case", "client", "wall", "cpu",
                "peak", "wall x", "cpu x", "peak x", "wall x range");
    std::vector<std::pair<std::string, std::string>> shown;
    for (const auto& result : Results) {
        const std::pair<std::string, std::string> key{result.Case, result.ClientName};
        if (std::find(shown.begin(), shown.end(), key) != shown.end())
            continue;
        shown.push_back(key);
        const auto& [name, client] = key;
        const std::optional<Measure> measure = MedianOf(name, client);
        if (!measure) {
            std::printf("  %-26s %-10s failed\n", name.c_str(), client.c_str());
            continue;
        }
        std::printf("  %-26s %-10s %8.3f %8.3f %8.1f", name.c_str(), client.c_str(),
                    measure->Seconds, measure->CpuSeconds, measure->PeakMiB);
        if (const std::optional<Measure> curl = MedianOf(name, "curl"); curl && client != "curl") {
            std::printf(" %8.2f %8.2f %8.2f", measure->Seconds / curl->Seconds,
                        curl->CpuSeconds > 0 ? measure->CpuSeconds / curl->CpuSeconds : 0.0,
                        curl->PeakMiB > 0 ? measure->PeakMiB / curl->PeakMiB : 0.0);
            const auto [low, high] =
                RatioRange(name, client, "curl", &Measure::Seconds, &Measure::Seconds);
            if (high > 0)
                std::printf("  %.2f-%.2f", low, high);
        }
        std::printf("\n");
    }
    const std::string pictures = "2000 pictures, window";
    const std::optional<Measure> serial = MedianOf(pictures, "serial");
    for (const char* client : {"win-before", "window"}) {
        const std::optional<Measure> window = MedianOf(pictures, client);
        if (!window || !serial)
            continue;
        const auto [low, high] =
            RatioRange(pictures, client, "serial", &Measure::PassSeconds, &Measure::Seconds);
        std::printf("  %-10s start pass %.3f s = x%.2f the serial loop (rounds %.2f-%.2f); last "
                    "file complete x%.2f the serial loop\n",
                    client, window->PassSeconds, window->PassSeconds / serial->Seconds, low, high,
                    window->Seconds / serial->Seconds);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--window")
        return RunWindow(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "--serial")
        return RunSerial(argv);
    for (;;) {
        if (argc >= 3 && std::string(argv[1]) == "--before") {
            BeforeBinary = argv[2];
        } else if (argc >= 3 && std::string(argv[1]) == "--rounds") {
            Rounds = std::max(1, std::atoi(argv[2]));
        } else {
            break;
        }
        argv[2] = argv[0];
        argc -= 2;
        argv += 2;
    }
    RaiseOpenFileLimit();
    TheBodies();
    RawHttpServer server(Serve);
    RawHttpServer tlsServer(Serve, RawHttpServer::Transport::SelfSignedTls);
    TheServer = &server;
    TheTlsServer = &tlsServer;
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintRatios();
    return 0;
}
