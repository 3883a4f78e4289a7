// Bulk transfers side by side: this program's download component against curl and aria2c,
// all fetching from the same loopback server in the same run. Every client runs as a child
// process, so wall time and peak memory (the child's maximum resident size) are measured the
// same way for each. The component runs as the program does it: one component per address,
// all started at once, every 1025-byte piece reported to a handler on the main thread.
//
//   bench_transfer                      all cases, then the ratios against curl
//   bench_transfer --fetch LIST FOLDER  (internal) the component's client
//
// The server keeps connections open between answers, as web servers do. Two settings for
// comparisons: GALVORA_BENCH_CLOSE=1 makes it close every connection after its answer, and
// GALVORA_BENCH_CONNECTIONS=N gives the component N connections per host instead of its own.
#include "HTTPGet.h"
#include "OpenFileLimit.h"
#include "RawHttpServer.h"
#include "http/HostSlots.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace galvora_test;

// ---- the component's client (child process) ----

volatile int ShownTotal = 0;
volatile int ShownReaded = 0;

int RunFetch(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    RaiseOpenFileLimit();
    if (const char* connections = std::getenv("GALVORA_BENCH_CONNECTIONS"))
        http::SetConnectionsPerHost(std::atoi(connections));
    std::ifstream list(argv[2]);
    const std::string folder = argv[3];
    std::vector<std::string> urls;
    for (std::string line; std::getline(list, line);)
        if (!line.empty())
            urls.push_back(line);
    int outcomes = 0, failures = 0;
    QObject owner;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        auto* component = new THTTPGet(&owner);
        component->URL = urls[i];
        component->FileName = folder + "/" + std::to_string(i);
        // What the window does with a report: keep the two numbers for display.
        component->OnProgress = [](QObject*, int TotalSize, int Readed) {
            ShownTotal = TotalSize;
            ShownReaded = Readed;
        };
        component->OnDoneFile = [&](QObject*, std::string, int) {
            if (++outcomes == static_cast<int>(urls.size()))
                app.quit();
        };
        component->OnError = [&](QObject*) {
            ++failures;
            if (++outcomes == static_cast<int>(urls.size()))
                app.quit();
        };
        component->StartTransfer();
    }
    if (outcomes < static_cast<int>(urls.size()))
        app.exec();
    return failures == 0 ? 0 : 1;
}

// ---- the server ----

constexpr std::size_t SmallBytes = 256 * 1024;
constexpr std::size_t TinyBytes = 64 * 1024;
constexpr std::size_t BlockBytes = 1024 * 1024;
constexpr int BigBlocks = 200; // 200 MiB

struct Bodies {
    std::vector<std::string> Small, Tiny; // by file number
    std::string Block;                    // the big file is this block, BigBlocks times
    Bodies() : Block(PatternBytes(BlockBytes, 99)) {
        for (int i = 0; i < 200; ++i)
            Small.push_back(PatternBytes(SmallBytes, static_cast<unsigned>(i + 1)));
        for (int i = 0; i < 1000; ++i)
            Tiny.push_back(PatternBytes(TinyBytes, static_cast<unsigned>(i + 1)));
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

// "/s/<n>": small file n; "/t/<n>": tiny file n; "/big": the big file.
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
    const bool small = target.starts_with("/s/");
    const std::size_t n = std::stoul(target.substr(3));
    const std::string& body = small ? bodies.Small.at(n) : bodies.Tiny.at(n);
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
};

struct Measure {
    double Seconds = 0;
    double PeakMiB = 0;
    bool Ok = false;
};

enum class Client { Component, Curl, Aria2 };

const char* ClientName(Client C) {
    switch (C) {
    case Client::Component:
        return "component";
    case Client::Curl:
        return "curl";
    default:
        return "aria2c";
    }
}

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

Measure Run(Client Kind, const Job& Work, int Parallel) {
    QTemporaryDir folder;
    const std::string dir = folder.path().toStdString();
    std::vector<std::string> args;
    if (Kind == Client::Component) {
        std::ofstream list(dir + "/list");
        for (const auto& url : Work.Urls)
            list << url << "\n";
        list.close();
        args = {SelfPath(), "--fetch", dir + "/list", dir};
    } else if (Kind == Client::Curl) {
        std::ofstream config(dir + "/list");
        for (std::size_t i = 0; i < Work.Urls.size(); ++i)
            config << "url = \"" << Work.Urls[i] << "\"\noutput = \"" << dir << "/" << i << "\"\n";
        config.close();
        args = {
            "curl", "-s",         "-f", "--parallel", "--parallel-max", std::to_string(Parallel),
            "-K",   dir + "/list"};
    } else {
        std::ofstream input(dir + "/list");
        for (std::size_t i = 0; i < Work.Urls.size(); ++i)
            input << Work.Urls[i] << "\n  out=" << i << "\n";
        input.close();
        args = {"aria2c",
                "-q",
                "-j",
                std::to_string(Parallel),
                "-i",
                dir + "/list",
                "-d",
                dir,
                "--file-allocation=none",
                "--allow-overwrite=true",
                "--auto-file-renaming=false",
                "--max-connection-per-server=1",
                "--split=1",
                "--max-tries=1",
                "--remote-time=false"};
    }
    // GNU time reports the largest resident size of the client alone; a child spawned from this
    // (large) process would carry this process's size in its own count.
    const bool timed = access("/usr/bin/time", X_OK) == 0;
    if (timed)
        args.insert(args.begin(), {"/usr/bin/time", "-f", "%M", "-o", dir + "/rss"});
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);

    Measure measure;
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0)
        return measure;
    int status = 0;
    waitpid(child, &status, 0);
    measure.Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long peakKiB = 0;
    if (timed)
        std::ifstream(dir + "/rss") >> peakKiB;
    measure.PeakMiB = peakKiB / 1024.0;
    measure.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    for (std::size_t i = 0; measure.Ok && i < Work.Urls.size(); ++i)
        measure.Ok = SameAsExpected(dir + "/" + std::to_string(i), Work.Expected[i]);
    return measure;
}

// ---- the cases ----

RawHttpServer* TheServer = nullptr;
std::map<std::string, std::map<std::string, Measure>> Results; // case -> client -> measure

Job SmallFiles(const char* Prefix, int Count) {
    Job job;
    for (int i = 0; i < Count; ++i) {
        std::string path(Prefix);
        path.append(std::to_string(i));
        job.Urls.push_back(TheServer->Url(path));
        job.Expected.push_back(Prefix[1] == 's' ? &TheBodies().Small[i] : &TheBodies().Tiny[i]);
    }
    return job;
}

void Bench(benchmark::State& State, const char* Case, Client Kind, Job (*Make)(), int Parallel) {
    if (Kind != Client::Component && !HasProgram(ClientName(Kind))) {
        State.SkipWithError("not installed");
        return;
    }
    const Job job = Make();
    Measure measure;
    for (auto _ : State) {
        measure = Run(Kind, job, Parallel);
        State.SetIterationTime(measure.Seconds);
    }
    if (!measure.Ok)
        State.SkipWithError("a file is missing or differs");
    State.counters["peak_MiB"] = measure.PeakMiB;
    Results[Case][ClientName(Kind)] = measure;
}

Job Parallel200() {
    return SmallFiles("/s/", 200);
}
Job Parallel1000() {
    return SmallFiles("/t/", 1000);
}
Job OneBig() {
    Job job;
    job.Urls.push_back(TheServer->Url("/big"));
    job.Expected.push_back(nullptr);
    return job;
}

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
        {"one file of 200 MiB", OneBig, 1, {Client::Curl, Client::Aria2, Client::Component}},
        // curl runs at most 300 transfers at once.
        {"1000 x 64 KiB at once", Parallel1000, 1000, {Client::Curl, Client::Component}},
    };
    for (const auto& row : rows)
        for (Client kind : row.Clients) {
            const std::string name = std::string(row.Case) + "/" + ClientName(kind);
            const int parallel = kind == Client::Curl ? std::min(row.Parallel, 300) : row.Parallel;
            benchmark::RegisterBenchmark(name.c_str(), Bench, row.Case, kind, row.Make, parallel)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
}

void PrintRatios() {
    std::printf("\nRatios against curl in this run (time: lower is faster; memory: peak resident "
                "size)\n");
    for (const auto& [name, clients] : Results) {
        const auto curl = clients.find("curl");
        if (curl == clients.end() || !curl->second.Ok)
            continue;
        for (const auto& [client, measure] : clients) {
            if (client == "curl" || !measure.Ok)
                continue;
            std::printf("  %-24s %-10s time x%.2f", name.c_str(), client.c_str(),
                        measure.Seconds / curl->second.Seconds);
            if (curl->second.PeakMiB > 0)
                std::printf("  memory x%.2f", measure.PeakMiB / curl->second.PeakMiB);
            std::printf("\n");
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--fetch")
        return RunFetch(argc, argv);
    RaiseOpenFileLimit();
    TheBodies();
    RawHttpServer server(Serve);
    TheServer = &server;
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintRatios();
    return 0;
}
