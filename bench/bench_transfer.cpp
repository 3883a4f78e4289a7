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
//   bench_transfer --lists                the list rows also when a --benchmark_filter is given:
//                                         "全部" on 100,000 lines, the start with a 100,000-line
//                                         blacklist and the window process's start, from
//                                         bench_curation and bench_startup beside this program
//   bench_transfer_client LIST FOLDER     the component's client, a program of its own
//   bench_transfer --window LIST FOLDER   (internal) the window's client
//   bench_transfer --waiting LIST FOLDER  (internal) the window's memory before and after a press
//                                         whose transfers all wait
//   bench_transfer --serial LIST FOLDER   (internal) one libcurl handle, one file after another
//
// The rows marked "nginx" fetch many small files from nginx on a loopback port of its own, as a
// real host serves them (keep-alive, Last-Modified, sendfile), for the component, galvora-get,
// the window, curl --parallel with six connections (what the component opens to one host) and
// wget. After a row's timed rounds every client runs once more under `strace -c -f`, untimed,
// for the system calls it makes per file. The "waiting" rows give what one entry costs while
// its transfer waits for a connection: the window's and galvora-get's resident size with 20,000
// entries against a host that accepts connections and never answers, less that with none.
//
// The server keeps connections open between answers, as web servers do. Two settings for
// comparisons: GALVORA_BENCH_CLOSE=1 makes it close every connection after its answer, and
// GALVORA_BENCH_CONNECTIONS=N gives the component N connections per host instead of its own.
#include "NginxSite.h"
#include "ProcessStatus.h"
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
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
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

// The resident size of a process in KiB (this one by default).
long long ResidentKiB(const std::string& Status = "/proc/self/status") {
    return StatusKiB("VmRSS:", Status);
}

// The window as the user has it before a press: the list of LIST imported, the folder named
// "w" below the program's folder (FOLDER).
struct ImportedWindow {
    ScopedRecordingShell Recorder;
    TForm1 Form;
    long long BeforeImportKiB = 0;
    ImportedWindow(const std::vector<std::string>& Urls) {
        Form.show();
        QCoreApplication::processEvents();
        BeforeImportKiB = ResidentKiB();
        std::string lines;
        for (const auto& url : Urls)
            lines += url + "\n";
        Form.Memo2->setPlainText(QString::fromStdString(lines));
        Form.Button5Click(nullptr);
        SetText(Form.FileName, "w");
        QCoreApplication::processEvents();
    }
};

// The window's client: one press of "开始下载", measured from the press until every transfer
// has ended. The start pass alone goes to FOLDER/pass.
int RunWindow(const std::vector<std::string>& Urls, const std::string& Folder) {
    ImportedWindow window(Urls);
    QElapsedTimer clock;
    clock.start();
    window.Form.Button14Click(nullptr);
    const double pass = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    // The last outcome wakes the loop; the timer only bounds a wait that finds nothing to do.
    QTimer poll;
    poll.start(10);
    while (THTTPGetThread::LiveWorkers() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    WriteInnerSeconds(Folder, static_cast<double>(clock.nsecsElapsed()) / 1e9);
    std::ofstream(Folder + "/pass") << pass << "\n";
    return 0;
}

// The window's memory around a press whose transfers all wait: before the list is imported,
// after, and after the press; into FOLDER/waiting.
int RunWaiting(const std::vector<std::string>& Urls, const std::string& Folder) {
    ImportedWindow window(Urls);
    const long long imported = ResidentKiB();
    window.Form.Button14Click(nullptr);
    QCoreApplication::processEvents();
    std::ofstream(Folder + "/waiting")
        << window.BeforeImportKiB << " " << imported << " " << ResidentKiB() << "\n";
    // The transfers are left as they are: the host never answers, and the process ends here.
    std::fflush(nullptr);
    std::_Exit(0);
}

// The internal clients share their set-up: a window on the offscreen platform, the program's
// folder in FOLDER.
int RunWindowClient(int argc, char** argv,
                    int (*Client)(const std::vector<std::string>&, const std::string&)) {
    galvora_test::RedirectUserFolders();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    RaiseOpenFileLimit();
    const std::string folder = argv[3];
    OverrideExecutableFolder(folder + "/");
    return Client(ReadUrlList(argv[2]), folder);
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
    double Seconds = 0;      // wall time: the client's own figure where it gives one
    double CallsPerFile = 0; // system calls per file, from the untimed pass under strace
    double CpuSeconds = 0;   // user + system
    double PeakMiB = 0;
    double PassSeconds = 0; // the window's start pass
    bool Ok = false;
};

enum class Client {
    Component,
    Window,
    GalvoraGet,
    ComponentBefore,
    WindowBefore,
    GetBefore,
    Serial,
    Curl,
    Aria2,
    Wget
};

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
    case Client::GalvoraGet:
        return "galvora-get";
    case Client::GetBefore:
        return "get-before";
    case Client::Curl:
        return "curl";
    case Client::Wget:
        return "wget";
    default:
        return "aria2c";
    }
}

bool IsBefore(Client Kind) {
    return Kind == Client::ComponentBefore || Kind == Client::WindowBefore ||
           Kind == Client::GetBefore;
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

// Where the client put file I: the window, galvora-get and wget name it by the address's last
// segment, each in a folder of its own.
std::string OutputOf(Client Kind, const std::string& Dir, const std::string& Url, std::size_t I) {
    const std::string name = Url.substr(Url.rfind('/') + 1);
    switch (Kind) {
    case Client::Window:
    case Client::WindowBefore:
        return Dir + "/w/" + name;
    case Client::GalvoraGet:
    case Client::GetBefore:
        return Dir + "/g/" + name;
    case Client::Wget:
        return Dir + "/wg/" + name;
    default:
        return Dir + "/" + std::to_string(I);
    }
}

// galvora-get of the build that Bench (a bench_transfer) belongs to.
std::string GalvoraGetOf(const std::string& Bench) {
    return Bench.substr(0, Bench.rfind('/') + 1) + "../src/app/galvora-get";
}

std::vector<std::string> ClientArguments(Client Kind, const Job& Work, int Parallel,
                                         const std::string& Dir) {
    std::ofstream list(Dir + "/list");
    switch (Kind) {
    case Client::Component:
    case Client::Window:
    case Client::GalvoraGet:
    case Client::ComponentBefore:
    case Client::WindowBefore:
    case Client::GetBefore:
    case Client::Serial: {
        for (const auto& url : Work.Urls)
            list << url << "\n";
        const std::string bench = IsBefore(Kind) ? BeforeBinary : SelfPath();
        // As a user runs it: the default number of transfers at once.
        if (Kind == Client::GalvoraGet || Kind == Client::GetBefore)
            return {GalvoraGetOf(bench), "-q", "--no-blacklist", "-i",
                    Dir + "/list",       "-o", Dir + "/g"};
        if (Kind == Client::Component || Kind == Client::ComponentBefore) {
            // Builds from before the client had a program of its own run it as "--fetch".
            const std::string client = bench.substr(0, bench.rfind('/') + 1) + ClientProgram;
            if (access(client.c_str(), X_OK) == 0)
                return {client, Dir + "/list", Dir};
            return {bench, "--fetch", Dir + "/list", Dir};
        }
        return {bench, Kind == Client::Serial ? "--serial" : "--window", Dir + "/list", Dir};
    }
    case Client::Wget:
        for (const auto& url : Work.Urls)
            list << url << "\n";
        return {"wget", "-q", "-i", Dir + "/list", "-P", Dir + "/wg"};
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

// Starts Args with stdout and stderr discarded; its process id, or nothing when it could not be
// started.
std::optional<pid_t> SpawnQuiet(std::vector<std::string> Args) {
    std::vector<char*> argv;
    for (auto& a : Args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0)
        return std::nullopt;
    return child;
}

// Runs Args to its end with stdout and stderr discarded; its wall time in seconds, or nothing
// when it could not be started.
std::optional<double> RunChild(std::vector<std::string> Args, int& Status) {
    const auto start = std::chrono::steady_clock::now();
    const std::optional<pid_t> child = SpawnQuiet(std::move(Args));
    if (!child)
        return std::nullopt;
    waitpid(*child, &Status, 0);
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

// The number of system calls in the summary of `strace -c` (its "total" line).
double TracedCalls(const std::string& Summary) {
    std::ifstream in(Summary);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;)
            words.push_back(word);
        if (words.size() >= 5 && words.back() == "total")
            return std::atof(words[3].c_str());
    }
    return 0;
}

// One run of a client. Traced: under `strace -c -f` instead of GNU time, for its system calls
// per file only.
Measure Run(Client Kind, const Job& Work, int Parallel, bool Traced = false) {
    QTemporaryDir folder;
    const std::string dir = folder.path().toStdString();
    std::vector<std::string> args = ClientArguments(Kind, Work, Parallel, dir);
    // GNU time reports the resources of the client alone; a child spawned from this (large)
    // process would carry this process's size in its own count.
    const bool timed = !Traced && access("/usr/bin/time", X_OK) == 0;
    if (timed)
        args.insert(args.begin(), {"/usr/bin/time", "-f", "%M %U %S", "-o", dir + "/usage"});
    if (Traced)
        args.insert(args.begin(), {"strace", "-f", "-c", "-o", dir + "/calls"});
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
    if (Traced)
        measure.CallsPerFile = TracedCalls(dir + "/calls") / static_cast<double>(Work.Urls.size());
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

template <class Server>
Job Files(const Server& Host, const char* Prefix, const std::vector<std::string>& Bodies, int Count,
          const char* Suffix = "") {
    Job job;
    for (int i = 0; i < Count; ++i) {
        std::string path(Prefix);
        path.append(std::to_string(i)).append(Suffix);
        job.Urls.push_back(Host.Url(path));
        job.Expected.push_back(&Bodies[static_cast<std::size_t>(i)]);
    }
    return job;
}

// nginx and its files, made when a row first needs them: "/n6/p<i>.jpg" (6 KiB each),
// "/n2/t<i>.jpg" (2 KiB each), "/n20/w<i>.jpg" (6 KiB each, for the window's long list).
constexpr int NginxSixCount = 2000;
constexpr int NginxTwoCount = 10000;
constexpr int NginxManyCount = 20000;
struct NginxFiles {
    galvora_bench::NginxSite Site;
    std::vector<std::string> Six, Two, Many;
    static void Put(const galvora_bench::NginxSite& Site, const char* Folder, const char* Name,
                    std::vector<std::string>& Bodies, int Count, std::size_t Size, unsigned Seed) {
        const std::string folder = Site.Root().toStdString() + "/" + Folder;
        ::mkdir(folder.c_str(), 0755);
        for (int i = 0; i < Count; ++i) {
            Bodies.push_back(PatternBytes(Size, Seed + static_cast<unsigned>(i)));
            std::ofstream(folder + "/" + Name + std::to_string(i) + ".jpg", std::ios::binary)
                << Bodies.back();
        }
    }
    NginxFiles() {
        Put(Site, "n6", "p", Six, NginxSixCount, 6 * 1024, 11);
        Put(Site, "n2", "t", Two, NginxTwoCount, 2 * 1024, 23);
        Put(Site, "n20", "w", Many, NginxManyCount, 6 * 1024, 37);
        Site.Start("/n6/p0.jpg");
    }
};
const NginxFiles& TheNginx() {
    static const NginxFiles files;
    return files;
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
Job NginxSix() {
    return Files(TheNginx().Site, "/n6/p", TheNginx().Six, NginxSixCount, ".jpg");
}
Job NginxTwo() {
    return Files(TheNginx().Site, "/n2/t", TheNginx().Two, NginxTwoCount, ".jpg");
}
Job NginxMany() {
    return Files(TheNginx().Site, "/n20/w", TheNginx().Many, NginxManyCount, ".jpg");
}
Job OneBig() {
    Job job;
    job.Urls.push_back(TheServer->Url("/big"));
    job.Expected.push_back(nullptr);
    return job;
}

// System calls per file of each client in a row, from its untimed pass under strace.
std::map<std::pair<std::string, std::string>, double> CallsPerFile;

void Bench(benchmark::State& State, const char* Case, Client Kind, Job (*Make)(), int Parallel,
           bool Traced) {
    const Job job = Make();
    if (Traced && !HasProgram("strace")) {
        State.SkipWithError("strace is not installed");
        return;
    }
    if (Kind == Client::Curl || Kind == Client::Aria2 || Kind == Client::Wget) {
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
        measure = Run(Kind, job, Parallel, Traced);
        State.SetIterationTime(measure.Seconds);
    }
    if (!measure.Ok)
        State.SkipWithError("a client failed, or a file is missing or differs");
    if (Traced) {
        State.counters["calls_per_file"] = measure.CallsPerFile;
        if (measure.Ok)
            CallsPerFile[{Case, ClientName(Kind)}] = measure.CallsPerFile;
        return;
    }
    State.counters["cpu_s"] = measure.CpuSeconds;
    State.counters["peak_MiB"] = measure.PeakMiB;
    if (Kind == Client::Window || Kind == Client::WindowBefore)
        State.counters["pass_s"] = measure.PassSeconds;
    Results.push_back({Case, ClientName(Kind), measure});
}

// ---- what a waiting entry costs ----

constexpr int WaitingEntries = 20000;

// A loopback host that takes connections (the kernel completes them into its backlog) and never
// answers: every transfer to it waits, the first ones for an answer and the others for a
// connection.
class SilentHost {
public:
    SilentHost() {
        FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(FSocket, 1024) != 0 ||
            ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        FPort = ntohs(address.sin_port);
    }
    ~SilentHost() { ::close(FSocket); }
    SilentHost(const SilentHost&) = delete;
    SilentHost& operator=(const SilentHost&) = delete;
    std::string Url(const std::string& Path) const {
        return "http://127.0.0.1:" + std::to_string(FPort) + Path;
    }

private:
    int FSocket = -1;
    int FPort = 0;
};

struct WaitingFigure {
    std::string Client;
    double KiBPerEntry = 0;
    std::string Detail;
};
std::vector<WaitingFigure> WaitingFigures; // in the order run

std::string WaitingList(const SilentHost& Host, int Count, const std::string& Dir) {
    const std::string path = Dir + "/list-" + std::to_string(Count);
    std::ofstream list(path);
    for (int i = 0; i < Count; ++i)
        list << Host.Url("/q/picture-" + std::to_string(i) + ".jpg") << "\n";
    return path;
}

// galvora-get's resident size in KiB once it has taken up the entries of List: sampled every
// 100 ms until it has stayed the same for half a second. The process is then killed.
long long GetResidentKiB(const std::string& Get, const std::string& List, const std::string& Jobs,
                         const std::string& Dir) {
    const std::optional<pid_t> child = SpawnQuiet(
        {Get, "-q", "--no-blacklist", "-j", Jobs, "-i", List, "--tries", "1", "-o", Dir + "/g"});
    if (!child)
        return 0;
    const std::string status = "/proc/" + std::to_string(*child) + "/status";
    long long last = -1;
    int same = 0;
    for (int i = 0; i < 300 && same < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const long long now = ResidentKiB(status);
        same = now == last ? same + 1 : 0;
        last = now;
    }
    ::kill(*child, SIGKILL);
    int ended = 0;
    waitpid(*child, &ended, 0);
    return last;
}

void WaitingRow(benchmark::State& State, Client Kind, const char* Jobs) {
    const SilentHost host;
    for (auto _ : State) {
        QTemporaryDir folder;
        const std::string dir = folder.path().toStdString();
        const std::string list = WaitingList(host, WaitingEntries, dir);
        const std::string bench = IsBefore(Kind) ? BeforeBinary : SelfPath();
        WaitingFigure figure;
        figure.Client = ClientName(Kind);
        if (Kind == Client::Window || Kind == Client::WindowBefore) {
            int status = 0;
            (void)RunChild({bench, "--waiting", list, dir}, status);
            long long before = 0, imported = 0, pressed = 0;
            if (!(std::ifstream(dir + "/waiting") >> before >> imported >> pressed)) {
                State.SkipWithError("the window did not report");
                return;
            }
            figure.KiBPerEntry = static_cast<double>(pressed - imported) / WaitingEntries;
            char detail[160];
            std::snprintf(detail, sizeof detail,
                          "after the press, above the imported list; the list itself %.2f KiB "
                          "an entry",
                          static_cast<double>(imported - before) / WaitingEntries);
            figure.Detail = detail;
        } else {
            const std::string get = GalvoraGetOf(bench);
            const long long one = GetResidentKiB(get, WaitingList(host, 1, dir), Jobs, dir);
            const long long many = GetResidentKiB(get, list, Jobs, dir);
            figure.Client += std::string(" -j ") + Jobs;
            figure.KiBPerEntry = static_cast<double>(many - one) / (WaitingEntries - 1);
            figure.Detail = "resident size with 20,000 entries less that with one";
        }
        State.SetIterationTime(1);
        State.counters["KiB_per_entry"] = figure.KiBPerEntry;
        WaitingFigures.push_back(std::move(figure));
    }
}

void RegisterWaiting() {
    struct Row {
        Client Kind;
        const char* Jobs;
    };
    std::vector<Row> rows = {
        {Client::Window, ""}, {Client::GalvoraGet, "16"}, {Client::GalvoraGet, "0"}};
    if (!BeforeBinary.empty())
        rows.insert(
            rows.begin(),
            {{Client::WindowBefore, ""}, {Client::GetBefore, "16"}, {Client::GetBefore, "0"}});
    for (const Row& row : rows) {
        std::string name = std::string("20000 waiting entries/") + ClientName(row.Kind);
        if (*row.Jobs)
            name += std::string(" -j ") + row.Jobs;
        benchmark::RegisterBenchmark(name.c_str(), WaitingRow, row.Kind, row.Jobs)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
}

void PrintWaiting() {
    if (WaitingFigures.empty())
        return;
    std::printf("\nWhat one entry costs while its transfer waits (resident KiB):\n");
    for (const WaitingFigure& figure : WaitingFigures)
        std::printf("  %-22s %8.2f KiB  (%s)\n", figure.Client.c_str(), figure.KiBPerEntry,
                    figure.Detail.c_str());
}

// Rounds of every row. One run of a client on this kind of machine varies by a tenth or more
// from one minute to the next; the median of a few rounds, with the clients of a row taking
// turns, is what a ratio is read from.
int Rounds = 3;

// The build of a client that --before names, for each client that has one.
std::optional<Client> BeforeOf(Client Kind) {
    switch (Kind) {
    case Client::Component:
        return Client::ComponentBefore;
    case Client::Window:
        return Client::WindowBefore;
    case Client::GalvoraGet:
        return Client::GetBefore;
    default:
        return std::nullopt;
    }
}

void Register() {
    struct Row {
        const char* Case;
        Job (*Make)();
        int Parallel;
        std::vector<Client> Clients;
        bool CountCalls = false; // an untimed pass of every client under strace
    };
    const std::vector<Client> nginxClients = {Client::Curl, Client::Wget, Client::Component,
                                              Client::GalvoraGet, Client::Window};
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
        // curl gets the six connections to one host that the component opens.
        {"2000 x 6 KiB, nginx", NginxSix, 6, nginxClients, true},
        {"10000 x 2 KiB, nginx", NginxTwo, 6, nginxClients, true},
        {"20000 x 6 KiB, nginx", NginxMany, 6, {Client::Curl, Client::GalvoraGet, Client::Window}},
    };
    const auto add = [](const Row& R, Client Kind, const std::string& Name, bool Traced) {
        // curl runs at most 300 transfers at once.
        const int parallel = Kind == Client::Curl ? std::min(R.Parallel, 300) : R.Parallel;
        benchmark::RegisterBenchmark(Name.c_str(), Bench, R.Case, Kind, R.Make, parallel, Traced)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    };
    for (const auto& row : rows) {
        std::vector<Client> clients;
        for (Client kind : row.Clients) {
            if (const std::optional<Client> before = BeforeOf(kind);
                before && !BeforeBinary.empty())
                clients.push_back(*before);
            clients.push_back(kind);
        }
        for (int round = 1; round <= Rounds; ++round) {
            for (Client kind : clients) {
                std::string name = std::string(row.Case) + "/" + ClientName(kind);
                if (Rounds > 1)
                    name += "/round:" + std::to_string(round);
                add(row, kind, name, false);
            }
        }
        if (row.CountCalls)
            for (Client kind : clients)
                add(row, kind, std::string(row.Case) + "/" + ClientName(kind) + "/strace", true);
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
    std::printf("  %-26s %-11s %8s %8s %8s %8s %8s %8s %8s  %s\n", "case", "client", "wall", "cpu",
                "peak", "wall x", "cpu x", "peak x", "calls/f", "wall x range");
    std::vector<std::pair<std::string, std::string>> shown;
    for (const auto& result : Results) {
        const std::pair<std::string, std::string> key{result.Case, result.ClientName};
        if (std::find(shown.begin(), shown.end(), key) != shown.end())
            continue;
        shown.push_back(key);
        const auto& [name, client] = key;
        const std::optional<Measure> measure = MedianOf(name, client);
        if (!measure) {
            std::printf("  %-26s %-11s failed\n", name.c_str(), client.c_str());
            continue;
        }
        std::printf("  %-26s %-11s %8.3f %8.3f %8.1f", name.c_str(), client.c_str(),
                    measure->Seconds, measure->CpuSeconds, measure->PeakMiB);
        const std::optional<Measure> curl = MedianOf(name, "curl");
        if (curl && client != "curl")
            std::printf(" %8.2f %8.2f %8.2f", measure->Seconds / curl->Seconds,
                        curl->CpuSeconds > 0 ? measure->CpuSeconds / curl->CpuSeconds : 0.0,
                        curl->PeakMiB > 0 ? measure->PeakMiB / curl->PeakMiB : 0.0);
        else
            std::printf(" %8s %8s %8s", "", "", "");
        if (const auto calls = CallsPerFile.find(key); calls != CallsPerFile.end())
            std::printf(" %8.1f", calls->second);
        else
            std::printf(" %8s", "");
        if (curl && client != "curl") {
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

// Whether the list rows follow the table.
bool Lists = true;

// The list rows come from the curation and start benches beside this one, run as children: the
// summary lines they print after their tables (two spaces first, see RatioSummary.h).
void PrintListRows() {
    const std::string self = SelfPath();
    const std::string folder = self.substr(0, self.rfind('/') + 1);
    const char* const children[] = {
        "bench_curation --benchmark_filter='Start|ReadBlacklist|FillList|BM_All|AddSelected'",
        "bench_startup --benchmark_filter=Process"};
    std::printf("\nThe long lists and the window's start, from the benches beside this one:\n");
    for (const char* child : children) {
        const std::string command = folder + child + " 2>/dev/null";
        std::FILE* output = ::popen(command.c_str(), "r");
        if (!output)
            continue;
        char line[1024];
        while (std::fgets(line, sizeof line, output))
            if (std::strncmp(line, "  ", 2) == 0)
                std::fputs(line, stdout);
        ::pclose(output);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--window")
        return RunWindowClient(argc, argv, RunWindow);
    if (argc == 4 && std::string(argv[1]) == "--waiting")
        return RunWindowClient(argc, argv, RunWaiting);
    if (argc == 4 && std::string(argv[1]) == "--serial")
        return RunSerial(argv);
    // --lists may stand anywhere, also after Google Benchmark's own options.
    const auto lists = std::remove_if(
        argv + 1, argv + argc, [](const char* Arg) { return std::string_view(Arg) == "--lists"; });
    const bool listsAsked = lists != argv + argc;
    argc = static_cast<int>(lists - argv);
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
    // A run of some rows only (a filter) leaves the list rows out unless asked for.
    Lists = listsAsked || std::none_of(argv + 1, argv + argc, [](const char* Arg) {
                return std::string_view(Arg).starts_with("--benchmark_filter");
            });
    RaiseOpenFileLimit();
    TheBodies();
    RawHttpServer server(Serve);
    RawHttpServer tlsServer(Serve, RawHttpServer::Transport::SelfSignedTls);
    TheServer = &server;
    TheTlsServer = &tlsServer;
    Register();
    RegisterWaiting();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintRatios();
    PrintWaiting();
    if (Lists)
        PrintListRows();
    return 0;
}
