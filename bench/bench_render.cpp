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
// an album of 30 rendered pages: when the first page's pictures could be asked for.
//
//   bench_render [--rounds N] [--cap SECONDS] [--only TEXT]   (--only: rows whose name holds TEXT)
//   bench_render --client URL... CAP_MS     (internal) our client: renders the pages as a run
//   bench_render --album URL CAP_MS         (internal) our client: an album from its start page
#include "RenderedSite.h"
#include "TestEnvironment.h"
#include "acquire/PagePictures.h"
#include "acquire/PageWalk.h"
#include "browser/BrowserLocation.h"

#include <QCoreApplication>
#include <QDir>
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

// A load that notes when the first page with pictures came back: when the pictures of a
// finished page could first be asked for.
class TimedLoad : public WalkPageLoad {
public:
    TimedLoad(std::unique_ptr<WalkPageLoad> Inner, std::atomic<long long>& FirstMs,
              Clock::time_point Start)
        : FInner(std::move(Inner)), FFirstMs(FirstMs), FStart(Start) {}
    Result<WalkedPage> Load(const std::string& Address, const std::string& Referer) override {
        Result<WalkedPage> page = FInner->Load(Address, Referer);
        if (page.Value && !page.Value->Pictures.Found.empty()) {
            long long none = -1;
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - FStart);
            FFirstMs.compare_exchange_strong(none, ms.count());
        }
        return page;
    }
    void Cancel() override { FInner->Cancel(); }

private:
    std::unique_ptr<WalkPageLoad> FInner;
    std::atomic<long long>& FFirstMs;
    Clock::time_point FStart;
};

// Renders the pages as galvora-get does (one browser, three pages at once), or with Album
// the start page and the pages it links, and prints every picture found; for an album also
// when the first page with pictures and the whole walk were done.
int RunClient(int argc, char** argv, bool Album) {
    const Clock::time_point start = Clock::now();
    QCoreApplication app(argc, argv);
    const std::chrono::milliseconds cap(std::atoll(argv[argc - 1]));
    const Result<std::string> browser = FindBrowser();
    if (!browser.Value) {
        std::fprintf(stderr, "%s\n", browser.FailReason.c_str());
        return 2;
    }
    std::vector<std::string> pages(argv + 2, argv + argc - 1);
    std::atomic<long long> firstMs{-1};
    WalkPageLoads rendered = RenderedPages({.Browser = *browser.Value, .Cap = cap});
    WalkOptions options;
    options.Parallel = 3;
    options.StartsSideBySide = true;
    options.FollowPages = Album;
    PageWalk walk(
        [&]() -> std::unique_ptr<WalkPageLoad> {
            return std::make_unique<TimedLoad>(rendered(), firstMs, start);
        },
        options);
    const WalkResult walked = walk.Run(pages);
    for (const WalkPageRecord& page : walked.Pages)
        if (!page.Read) {
            std::fprintf(stderr, "%s: %s\n", page.Address.c_str(), page.FailReason.c_str());
            return 1;
        }
    for (const WalkPicture& picture : walked.Pictures)
        std::printf("%s\n", picture.Address.c_str());
    if (Album)
        std::printf("first-page-ms %lld\nwalk-ms %lld\npages %zu\n", firstMs.load(),
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)
                            .count()),
                    walked.Pages.size());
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

// The album row: when the first page's pictures are there to be asked for, and when the
// walk of the start page and its 30 pages ends (today the downloads begin then), from the
// start of our client.
void Album(const QString& Self, const std::string& Index, int Rounds, int CapSeconds) {
    std::vector<double> first, whole;
    for (int round = 0; round < Rounds; ++round) {
        QTemporaryDir temp;
        const Measured run = Measure(Self,
                                     {QStringLiteral("--album"), QString::fromStdString(Index),
                                      QString::number(CapSeconds * 1000)},
                                     temp.path());
        if (!run.Ok) {
            std::fprintf(stderr, "bench_render: our album client failed: %s\n", run.Err.c_str());
            continue;
        }
        const auto value = [&](const std::string& Name) {
            const std::size_t at = run.Out.find(Name + " ");
            return at == std::string::npos ? -1.0
                                           : std::atof(run.Out.c_str() + at + Name.size() + 1);
        };
        first.push_back(value("first-page-ms") / 1000);
        whole.push_back(value("walk-ms") / 1000);
    }
    std::printf("%d album pages: first page's pictures known at %.2f s, walk done at %.2f s "
                "(goal: first picture asked for within 5 s)\n",
                AlbumPages, Median(first), Median(whole));
}

struct Row {
    std::string Name;
    std::vector<std::string> Pages; // addresses
    std::vector<std::string> Expected;
};

} // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--client")
        return RunClient(argc, argv, false);
    if (argc > 2 && std::string(argv[1]) == "--album")
        return RunClient(argc, argv, true);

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
    galvora_test::RenderedSite site(GALVORA_RENDERED_PAGES);
    // An album: a start page that links 30 pages, each of which shows its picture by script.
    std::string index = "<html><body>";
    for (int i = 1; i <= AlbumPages; ++i) {
        const std::string n = std::to_string(i);
        index += "<a href=\"photo-" + n + ".html\">photo " + n + "</a>\n";
        site.Server.Serve("/album/photo-" + n + ".html",
                          "<html><body><script>const img = document.createElement('img');"
                          "img.src = 'pic-" +
                              n +
                              ".gif'; document.body.appendChild(img);"
                              "</script></body></html>");
        site.Server.Serve("/album/pic-" + n + ".gif", galvora_test::TinyPicture, 200, "image/gif");
    }
    site.Server.Serve("/album/index.html", index + "</body></html>");

    std::vector<Row> rows;
    for (const auto& [page, paths] : site.Expected)
        if (page != "/busy.html")
            rows.push_back({page.substr(1), {site.Server.Url(page)}, paths});
    rows.push_back({"feed.html?endless=1 (endless)",
                    {site.Server.Url("/feed.html?endless=1")},
                    site.Expected.at("/feed.html")});
    rows.push_back({"busy.html (never quiet)",
                    {site.Server.Url("/busy.html")},
                    site.Expected.at("/busy.html")});
    Row ten{"ten pages, one run", {}, {}};
    for (int i = 0; ten.Pages.size() < 10; ++i) {
        const auto& [page, paths] = *std::next(site.Expected.begin(), i % 7);
        if (page == "/busy.html")
            continue;
        ten.Pages.push_back(site.Server.Url(page));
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
            QTemporaryDir temp;
            QStringList ours{QStringLiteral("--client")};
            for (const std::string& page : row.Pages)
                ours << QString::fromStdString(page);
            ours << QString::number(capSeconds * 1000);
            const Measured mine = Measure(self, ours, temp.path());
            // The dump, as a user runs it: one process per page, a fresh profile each.
            Measured dump;
            std::string dumped;
            for (const std::string& page : row.Pages) {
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
    if (std::string("album").find(only) != std::string::npos || only.empty())
        Album(self, site.Server.Url("/album/index.html"), rounds, capSeconds);
    return 0;
}
