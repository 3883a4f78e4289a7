// Rendered acquisition against the browser's own dump of the page: for each page of
// tests/core/pages/rendered, our render (a child process: browser found, started, page loaded,
// scrolled, quiet, collected, browser ended) beside `chromium --headless --dump-dom` on the same
// page from the same loopback server, in the same run. Wall time and the peak memory of each
// client's processes together (the sum of their proportional set sizes, sampled every 20 ms:
// the browser's processes share much, and a plain sum of resident sizes would count it many
// times). Also: how many of the page's pictures each one's output names. The endless feed and
// the page that is never quiet run on rows of their own (our cap there is --cap, 20 s by
// default; the dump does not wait for them); ten pages in one run of ours (one browser, three
// pages at once) against ten dumps one after another (its memory against one dump's); last,
// an album of 30 rendered pages fetched by galvora-get (--render --follow-pages): when its
// first picture request reached the server, from the start of the program, against the time
// of the whole walk and download, and one --dump-dom of the start page as the baseline.
//
//   bench_render [--rounds N] [--cap SECONDS] [--only TEXT]   (--only: rows whose name holds TEXT)
//   bench_render --client URL... CAP_MS     (internal) our client: renders the pages as a run
#include "RenderedSite.h"
#include "TestEnvironment.h"
#include "acquire/PagePictures.h"
#include "acquire/PageWalk.h"
#include "browser/BrowserLocation.h"
#include "download/DownloadNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// ---- our client (a child process) ----

// Renders the pages as galvora-get does (one browser, three pages at once) and prints every
// picture found.
int RunClient(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::chrono::milliseconds cap(std::atoll(argv[argc - 1]));
    const Result<std::string> browser = FindBrowser();
    if (!browser.Value) {
        std::fprintf(stderr, "%s\n", browser.FailReason.c_str());
        return 2;
    }
    std::vector<std::string> pages(argv + 2, argv + argc - 1);
    WalkOptions options;
    options.Parallel = 3;
    options.StartsSideBySide = true;
    PageWalk walk(RenderedPages({.Browser = *browser.Value, .Cap = cap}), options);
    const WalkResult walked = walk.Run(pages);
    for (const WalkPageRecord& page : walked.Pages)
        if (!page.Read) {
            std::fprintf(stderr, "%s: %s\n", page.Address.c_str(), page.FailReason.c_str());
            return 1;
        }
    for (const WalkPicture& picture : walked.Pictures)
        std::printf("%s\n", picture.Address.c_str());
    return 0;
}

// ---- measuring ----

// The proportional set size of a process in KiB; 0 when it is gone.
long long PssKiB(const QString& Pid) {
    QFile rollup(QStringLiteral("/proc/") + Pid + QStringLiteral("/smaps_rollup"));
    if (!rollup.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : rollup.readAll().split('\n'))
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').first().toLongLong();
    return 0;
}

// The client's processes: its descendants, and any that name its temporary folder (the
// browser's crash handler leaves the family).
long long FamilyPssKiB(qint64 Root, const QByteArray& Folder) {
    std::map<qint64, qint64> parentOf;
    std::vector<QString> named;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (fields.size() > 1)
            parentOf[pid] = fields[1].toLongLong();
        QFile command(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
        if (command.open(QIODevice::ReadOnly) && command.readAll().contains(Folder))
            named.push_back(entry);
    }
    long long total = 0;
    for (const auto& [pid, parent] : parentOf) {
        bool inFamily = pid == Root;
        for (qint64 up = parent; !inFamily && up > 1; up = parentOf.count(up) ? parentOf[up] : 0)
            inFamily = up == Root;
        const QString name = QString::number(pid);
        if (inFamily || std::find(named.begin(), named.end(), name) != named.end())
            total += PssKiB(name);
    }
    return total;
}

struct Measured {
    double Seconds = 0;
    double PeakMiB = 0;
    std::string Out;
    std::string Err;
    bool Ok = false;
};

Measured Measure(const QString& Program, const QStringList& Arguments, const QString& Temp) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), Temp);
    QProcess process;
    process.setProcessEnvironment(environment);
    Measured measured;
    const Clock::time_point start = Clock::now();
    process.start(Program, Arguments);
    if (!process.waitForStarted())
        return measured;
    long long peak = 0;
    while (!process.waitForFinished(20))
        peak = std::max(peak, FamilyPssKiB(process.processId(), Temp.toLocal8Bit()));
    measured.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
    measured.PeakMiB = static_cast<double>(peak) / 1024;
    measured.Out = process.readAllStandardOutput().toStdString();
    measured.Err = process.readAllStandardError().toStdString();
    measured.Ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return measured;
}

// How many of Paths the output names.
int Named(const std::string& Out, const std::vector<std::string>& Paths) {
    int count = 0;
    for (const std::string& path : Paths)
        count += Out.find(path) != std::string::npos;
    return count;
}

double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    return Values.empty() ? 0 : Values[Values.size() / 2];
}

constexpr int AlbumPages = 30;

// The album row: galvora-get renders the start page and the 30 pages it links and downloads
// their pictures. When the first picture request of galvora-get (told from the browser's own
// requests by the Accept header every picture request of ours carries) reached the server,
// and when the run ended, from the start of the program; beside it one --dump-dom of the start
// page. Server: the bench's own, whose request log is read as the run goes.
void Album(const galvora_test::PageServer& Server, const QString& Chromium, int Rounds,
           int CapSeconds) {
    const std::string index = Server.Url("/album/index.html");
    const auto firstPictureRequest = [&](std::size_t From) {
        const std::vector<galvora_test::PageServer::Request> requests = Server.Requests();
        for (std::size_t i = From; i < requests.size(); ++i)
            if (requests[i].Path.starts_with("/album/pic-") &&
                requests[i].Accept == PictureAcceptTypes)
                return true;
        return false;
    };
    std::vector<double> first, whole, dump;
    int downloaded = 0;
    for (int round = 0; round < Rounds; ++round) {
        QTemporaryDir temp;
        const std::size_t from = Server.Requests().size();
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer clock;
        clock.start();
        run.start(QStringLiteral(GALVORA_GET),
                  {QStringLiteral("--render"), QStringLiteral("--follow-pages"),
                   QStringLiteral("--render-timeout"), QString::number(CapSeconds),
                   QStringLiteral("--no-blacklist"), QStringLiteral("-q"), QStringLiteral("-o"),
                   temp.path() + QStringLiteral("/out"), QString::fromStdString(index)});
        double firstAt = -1;
        // Polled: the request log is the server's, and a few milliseconds are far below what
        // is measured.
        while (!run.waitForFinished(5)) {
            if (firstAt < 0 && firstPictureRequest(from))
                firstAt = static_cast<double>(clock.elapsed()) / 1000;
            if (run.state() == QProcess::NotRunning)
                break;
        }
        if (firstAt < 0 && firstPictureRequest(from))
            firstAt = static_cast<double>(clock.elapsed()) / 1000;
        whole.push_back(static_cast<double>(clock.elapsed()) / 1000);
        if (run.exitCode() != 0)
            std::fprintf(stderr, "bench_render: galvora-get ended with %d on the album\n",
                         run.exitCode());
        first.push_back(firstAt);
        downloaded = static_cast<int>(
            QDir(temp.path() + QStringLiteral("/out")).entryList(QDir::Files).size());
        QTemporaryDir profile;
        QStringList arguments{QStringLiteral("--headless"), QStringLiteral("--dump-dom"),
                              QStringLiteral("--user-data-dir=") + profile.path()};
        if (::geteuid() == 0)
            arguments << QStringLiteral("--no-sandbox");
        arguments << QString::fromStdString(index);
        dump.push_back(Measure(Chromium, arguments, temp.path()).Seconds);
    }
    std::printf("%d album pages, galvora-get: first picture asked for at %.2f s, run done at "
                "%.2f s, %d of %d pictures on disk; one --dump-dom of the start page %.2f s "
                "(goal: first picture within 5 s)\n",
                AlbumPages, Median(first), Median(whole), downloaded, AlbumPages, Median(dump));
}

struct Row {
    std::string Name;
    std::vector<std::string> Pages; // paths on the site
    std::vector<std::string> Expected;
};

// The album's site: a start page that links 30 pages, each of which shows its picture by
// script.
void ServeAlbum(galvora_test::PageServer& Server) {
    std::string index = "<html><body>";
    for (int i = 1; i <= AlbumPages; ++i) {
        const std::string n = std::to_string(i);
        index += "<a href=\"photo-" + n + ".html\">photo " + n + "</a>\n";
        Server.Serve("/album/photo-" + n + ".html",
                     "<html><body><script>const img = document.createElement('img');"
                     "img.src = 'pic-" +
                         n +
                         ".gif'; document.body.appendChild(img);"
                         "</script></body></html>");
        Server.Serve("/album/pic-" + n + ".gif", galvora_test::TinyPicture, 200, "image/gif");
    }
    Server.Serve("/album/index.html", index + "</body></html>");
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--client")
        return RunClient(argc, argv);

    int rounds = 3;
    int capSeconds = 20;
    std::string only; // rows whose name holds this, when given
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--rounds")
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (std::string(argv[i]) == "--cap")
            capSeconds = std::max(1, std::atoi(argv[i + 1]));
        else if (std::string(argv[i]) == "--only")
            only = argv[i + 1];
    }
    galvora_test::RedirectUserFolders();
    QCoreApplication app(argc, argv);
    const Result<std::string> browser = FindBrowser();
    if (!browser.Value) {
        std::fprintf(stderr, "bench_render: %s\n", browser.FailReason.c_str());
        return 2;
    }
    // Each round of each row on a server of its own: the endless feed and the page that is
    // never quiet hold a server thread with their stream until the server goes, and a shared
    // server would run out of threads for the rows after them.
    const std::map<std::string, std::vector<std::string>> expected =
        galvora_test::RenderedSite(GALVORA_RENDERED_PAGES).Expected;
    std::vector<Row> rows;
    for (const auto& [page, paths] : expected)
        if (page != "/busy.html")
            rows.push_back({page.substr(1), {page}, paths});
    rows.push_back(
        {"feed.html?endless=1 (endless)", {"/feed.html?endless=1"}, expected.at("/feed.html")});
    rows.push_back({"busy.html (never quiet)", {"/busy.html"}, expected.at("/busy.html")});
    Row ten{"ten pages, one run", {}, {}};
    for (int i = 0; ten.Pages.size() < 10; ++i) {
        const auto& [page, paths] = *std::next(expected.begin(), i % 7);
        if (page == "/busy.html")
            continue;
        ten.Pages.push_back(page);
        ten.Expected.insert(ten.Expected.end(), paths.begin(), paths.end());
    }
    rows.push_back(ten);

    const QString self = QCoreApplication::applicationFilePath();
    const QString chromium = QString::fromStdString(*browser.Value);
    const bool root = ::geteuid() == 0;
    std::printf("%-32s %9s %9s %6s %9s %9s %6s %11s\n", "page", "ours s", "dump s", "ratio",
                "ours MiB", "dump MiB", "ratio", "pictures");
    std::printf("(%d rounds, medians; our cap %d s; pictures: of the page's, named by ours / the "
                "dump)\n",
                rounds, capSeconds);
    for (const Row& row : rows) {
        if (row.Name.find(only) == std::string::npos)
            continue;
        std::vector<double> oursTime, dumpTime, oursMemory, dumpMemory;
        int oursNamed = 0, dumpNamed = 0;
        for (int round = 0; round < rounds; ++round) {
            const galvora_test::RenderedSite site(GALVORA_RENDERED_PAGES);
            std::vector<std::string> addresses;
            for (const std::string& page : row.Pages)
                addresses.push_back(site.Server.Url(page));
            QTemporaryDir temp;
            QStringList ours{QStringLiteral("--client")};
            for (const std::string& address : addresses)
                ours << QString::fromStdString(address);
            ours << QString::number(capSeconds * 1000);
            const Measured mine = Measure(self, ours, temp.path());
            // The dump, as a user runs it: one process per page, a fresh profile each.
            Measured dump;
            std::string dumped;
            for (const std::string& page : addresses) {
                QTemporaryDir profile;
                QStringList arguments{QStringLiteral("--headless"), QStringLiteral("--dump-dom"),
                                      QStringLiteral("--user-data-dir=") + profile.path()};
                if (root)
                    arguments << QStringLiteral("--no-sandbox");
                arguments << QString::fromStdString(page);
                const Measured one = Measure(chromium, arguments, temp.path());
                dump.Seconds += one.Seconds;
                dump.PeakMiB = std::max(dump.PeakMiB, one.PeakMiB);
                dumped += one.Out;
            }
            if (!mine.Ok)
                std::fprintf(stderr, "bench_render: our client failed on %s: %s\n",
                             row.Name.c_str(), mine.Err.c_str());
            oursTime.push_back(mine.Seconds);
            dumpTime.push_back(dump.Seconds);
            oursMemory.push_back(mine.PeakMiB);
            dumpMemory.push_back(dump.PeakMiB);
            oursNamed = Named(mine.Out, row.Expected);
            dumpNamed = Named(dumped, row.Expected);
        }
        const double t1 = Median(oursTime), t2 = Median(dumpTime);
        const double m1 = Median(oursMemory), m2 = Median(dumpMemory);
        std::printf("%-32s %9.2f %9.2f %5.2fx %9.0f %9.0f %5.2fx %4d/%2d/%-4zu\n", row.Name.c_str(),
                    t1, t2, t2 > 0 ? t1 / t2 : 0, m1, m2, m2 > 0 ? m1 / m2 : 0, oursNamed,
                    dumpNamed, row.Expected.size());
        std::fflush(stdout);
    }
    if (std::string("album").find(only) != std::string::npos || only.empty()) {
        galvora_test::PageServer server;
        ServeAlbum(server);
        Album(server, chromium, rounds, capSeconds);
    }
    return 0;
}
