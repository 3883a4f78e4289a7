// The picture filters and the preview against curl, every figure a ratio against a baseline
// run in the same command, from nginx on a loopback port of its own:
//
// - the preview of 500 pictures of 1600x1200 (~300 KB JPEG): press to the last tile shown,
//   against `curl --parallel` fetching the same files;
// - the window's event loop while the preview fills: the longest gap between the ticks of a
//   5 ms timer, against the same timer on the idle window;
// - the preview of 1,000 such pictures: peak memory above the idle window;
// - the preview of 5,000 small pictures: the window's longest event-loop gap while the grid
//   fills, in list order and again sorted by pixels with alike pictures hidden, against the
//   idle window's;
// - one fetch: the window's download of the 500 pictures after the preview fetched them and
//   they were taken into the processed list, against the same download with nothing
//   fetched before: the bytes nginx sent and the time;
// - `galvora-get --min-size 200x200` over 200 pictures of 100x100 padded to 2 MiB: the bytes
//   nginx sent, against a full download of the same list (by galvora-get and by curl), once
//   from a server that honours ranges and once from one that does not (max_ranges 0).
//
//   build/bench/bench_picture_filters [--rounds N]     (needs nginx and curl)
#include "NginxSite.h"
#include "PicturePreview.h"
#include "ProcessStatus.h"
#include "RecordingShell.h"
#include "TestEnvironment.h"
#include "Unit1.h"
#include "WidgetText.h"
#include "system/AppPath.h"
#include "system/OpenFileLimit.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtGlobal>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

// StartSite writes the photo files up to MemoryPictures, and the rows that use PreviewPictures
// take the first of those same files, so PreviewPictures must not exceed MemoryPictures.
constexpr int PreviewPictures = 500;
constexpr int MemoryPictures = 1000;
constexpr int PaddedPictures = 200;
constexpr int GridPictures = 5000;
// Set once by main before the rows are registered, because each registration copies the number
// into its Iterations call. The memory and one-fetch rows are fixed at one iteration and ignore
// it.
int Rounds = 3;

// A photo-like picture: gradients under noise, which JPEG keeps at about 300 KB for 1600x1200.
QByteArray Photo(int Width, int Height, unsigned Seed, int Noise) {
    QImage image(Width, Height, QImage::Format_RGB32);
    unsigned s = Seed;
    for (int y = 0; y < Height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < Width; ++x) {
            // A linear congruential generator, so a given seed yields the same picture on each
            // run. Unsigned arithmetic wraps by definition, which the recurrence relies on. The
            // noise comes from the upper bits, since the low bits of such a generator repeat after
            // a short period.
            s = s * 1103515245 + 12345;
            // Noise is a divisor and must be above zero. With 21, n lies in 0 to 20.
            const int n = static_cast<int>((s >> 16) % static_cast<unsigned>(Noise));
            // One n goes into all three channels, so the noise varies brightness more than hue.
            // The mask wraps values past 255: at x = 1599 with seed 8 and n = 20, red is 228 + 20
            // + 8 = 256 and becomes 0. The seed shifts red directly, and the other channels differ
            // between seeds through the noise alone.
            line[x] = qRgb((x / 7 + n + static_cast<int>(Seed)) & 255, (y / 5 + n) & 255,
                           ((x + y) / 11 + n) & 255);
        }
    }
    QByteArray bytes;
    // The buffer writes straight into bytes, so the encoded file is complete there once the writer
    // has run, without a temporary file.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(80);
    writer.write(image);
    return bytes;
}

// A failed open or a short write ends the program through qFatal. Callers therefore need no check
// of their own and go on with the file written in full.
void Write(const QString& Path, const QByteArray& Bytes) {
    QFile file(Path);
    if (!file.open(QIODevice::WriteOnly) || file.write(Bytes) != Bytes.size())
        qFatal("cannot write %s", qPrintable(Path));
}

// nginx with a log of the bytes it sent per answer, and norange/ serving padded/ without
// ranges.
struct Site : galvora_bench::NginxSite {
    // Must name the same file as the access_log setting in StartSite. LogMark and BytesSince read
    // the log through this path.
    QString Log() const { return FilePath(QStringLiteral("logs/bytes.log")); }
    // Hides the base's Url for callers that hold a QString, which is why the call inside has to
    // name NginxSite explicitly.
    std::string Url(const QString& Path) const { return NginxSite::Url(Path.toStdString()); }
};

// Files: photos/p<i>.jpg (eight different photos under PreviewPictures / MemoryPictures names)
// and padded/s<i>.jpg (100x100 followed by padding to 2 MiB).
void StartSite(Site& S) {
    const QString root = S.Root();
    // QFile does not create missing folders, so these must exist before the first Write.
    for (const char* sub : {"photos", "padded", "tiles"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    // Eight encodings serve all 5,000 names, 625 files each. This spares encoding thousands of
    // pictures and gives the hiding of alike pictures real duplicates: t0, t8 and t16 are byte for
    // byte the same.
    std::vector<QByteArray> tiles;
    for (unsigned seed = 1; seed <= 8; ++seed)
        tiles.push_back(Photo(320, 240, seed, 21));
    for (int i = 0; i < GridPictures; ++i)
        Write(root + QStringLiteral("/tiles/t%1.jpg").arg(i),
              tiles[static_cast<std::size_t>(i) % 8]);
    // The same scheme at full size: 1,000 names over eight photos, 125 files each.
    std::vector<QByteArray> photos;
    for (unsigned seed = 1; seed <= 8; ++seed)
        photos.push_back(Photo(1600, 1200, seed, 21));
    for (int i = 0; i < MemoryPictures; ++i)
        Write(root + QStringLiteral("/photos/p%1.jpg").arg(i),
              photos[static_cast<std::size_t>(i) % 8]);
    // The zeros follow the end of the JPEG data, so the file still begins as an ordinary 100x100
    // picture. The padding is worked out from the encoded size, which makes each file exactly
    // 2,097,152 bytes whatever the encoder produced.
    QByteArray small = Photo(100, 100, 9, 21);
    small.append(QByteArray((2 << 20) - small.size(), '\0'));
    for (int i = 0; i < PaddedPictures; ++i)
        Write(root + QStringLiteral("/padded/s%1.jpg").arg(i), small);
    // The log format holds nothing but $bytes_sent, so each line is one number that BytesSince can
    // add up. It counts response headers as well as bodies. The norange location is an alias of
    // the padded folder, so the two --min-size cases serve identical files and differ in range
    // support alone.
    S.Start("/padded/s0.jpg",
            QStringLiteral("log_format bytes '$bytes_sent'; access_log %1/logs/bytes.log bytes;"),
            QStringLiteral("location /norange/ { alias %1/padded/; max_ranges 0; }"));
}

// The bytes nginx has sent since Mark (a length of its log), once the log is quiet.
long long BytesSince(const Site& S, qint64 Mark) {
    // nginx writes a request's line when the request ends, which can be slightly after the client
    // has its data. Without the pause the last lines could be missed here and be counted in the
    // next measurement instead.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    QFile log(S.Log());
    log.open(QIODevice::ReadOnly);
    // Mark is a byte offset, so the lines of earlier measurements are skipped without parsing
    // them.
    log.seek(Mark);
    long long sum = 0;
    // The log ends in a newline, so the split yields an empty last piece, which converts to 0. For
    // example "1200\n850\n" gives 1200, 850 and an empty piece, 2050 in all.
    for (const QByteArray& line : log.readAll().split('\n'))
        sum += line.toLongLong();
    return sum;
}
// Take the mark before the requests to be counted start, and pass it to BytesSince after they end.
qint64 LogMark(const Site& S) {
    return QFileInfo(S.Log()).size();
}

std::vector<std::string> Addresses(const Site& S, const QString& Folder, const QString& Name,
                                   int Count) {
    std::vector<std::string> list;
    // The first arg call fills %1 and %2 together and the second fills %3: folder "photos", name
    // "p" and i = 7 give /photos/p7.jpg. Count must stay within the number of files StartSite
    // wrote under that name.
    for (int i = 0; i < Count; ++i)
        list.push_back(S.Url(QStringLiteral("/%1/%2%3.jpg").arg(Folder, Name).arg(i)));
    return list;
}

// Runs a program to its end; its wall time in seconds.
double RunProgram(const QString& Program, const QStringList& Args) {
    // Started before the process, so the figure includes launching the program.
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    // curl draws its parallel meter on standard error even when silent.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(Program, Args);
    // Blocks this thread for up to ten minutes, and the window handles no events meanwhile. A
    // timeout or a nonzero exit code ends the whole run, so no time of a failed transfer gets into
    // the figures.
    if (!process.waitForFinished(600000) || process.exitCode() != 0)
        qFatal("%s failed", qPrintable(Program));
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

// curl --parallel fetching every address into an empty folder.
double Curl(const std::vector<std::string>& List, const QString& Work) {
    // Clearing the folder and writing the list happen before RunProgram starts its clock, so they
    // do not count against curl.
    QDir(Work).removeRecursively();
    QDir().mkpath(Work);
    std::string config;
    for (const std::string& address : List)
        config += "url = \"" + address + "\"\n";
    // The name is the folder's plus a suffix, so the file lies beside the folder and not among the
    // downloads. Passing the addresses in a file also keeps hundreds of them off the command line.
    const QString configFile = Work + QStringLiteral(".curl");
    Write(configFile, QByteArray::fromStdString(config));
    return RunProgram(QStringLiteral("curl"),
                      {QStringLiteral("-s"), QStringLiteral("--parallel"),
                       QStringLiteral("--remote-name-all"), QStringLiteral("--output-dir"), Work,
                       QStringLiteral("-K"), configFile});
}

double GalvoraGet(const std::vector<std::string>& List, const QString& Work,
                  const QStringList& Extra) {
    // Files of an earlier run must go, because MinSizeRow judges the result by whether this folder
    // is empty. Unlike in Curl, the folder is not made again here.
    QDir(Work).removeRecursively();
    std::string text;
    for (const std::string& address : List)
        text += address + "\n";
    const QString listFile = Work + QStringLiteral(".list");
    Write(listFile, QByteArray::fromStdString(text));
    // Relative to the folder of this executable: from build/bench it leads to
    // build/src/app/galvora-get. The tool has to be built in the same tree.
    const QString get =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../src/app/galvora-get");
    return RunProgram(get, QStringList{QStringLiteral("-q"), QStringLiteral("--no-blacklist"),
                                       QStringLiteral("-i"), listFile, QStringLiteral("-o"), Work} +
                               Extra);
}

// What one run of Preview measured. The peak is the growth over the resident memory read just
// before the preview opened, not the size of the process.
struct PreviewFigures {
    double Seconds = 0;
    double LongestGapMs = 0;
    double PeakAboveIdleMiB = 0;
};

// The window's longest pause between ticks of a 5 ms timer while Work runs the event loop.
struct GapWatch {
    // The timer's handler captures this, so the object has to stay where it was made; the QTimer
    // member already rules out copying. Watching starts with construction and ends with
    // destruction.
    QTimer Timer;
    QElapsedTimer Clock;
    qint64 Last = 0;
    double Longest = 0;
    GapWatch() {
        // Qt's default coarse timers may drift by some percent to group wake-ups, which would blur
        // an interval of 5 ms.
        Timer.setTimerType(Qt::PreciseTimer);
        Timer.setInterval(5);
        QObject::connect(&Timer, &QTimer::timeout, [this] {
            const qint64 now = Clock.nsecsElapsed();
            // The gap includes the timer's own interval, so an undisturbed loop shows about 5 ms
            // and not 0. Ticks at 5, 10 and 42 ms leave Longest at 32.
            Longest = std::max(Longest, static_cast<double>(now - Last) / 1e6);
            Last = now;
        });
        // Last starts at 0, the moment the clock starts, so the first gap is measured from here
        // and covers work done before the first tick.
        Clock.start();
        Timer.start();
    }
};

// How the grid is asked to show the tiles while they arrive.
struct GridSetting {
    // An index into ComboBox_PaiXu. main passes 1 for the row that its output calls sorted by
    // pixels.
    int Order = 0;
    bool HideSimilar = false;
};

PreviewFigures Preview(TForm1& Form, const std::vector<std::string>& List,
                       GridSetting Setting = {}) {
    SetItems(Form.ListBox_imglist, List);
    // Lets the window deal with the new list first, so that work falls into the idle reading below
    // and not into the preview's share.
    QCoreApplication::processEvents();
    const long long idleKiB = StatusKiB("VmRSS:");
    // The peak from here on.
    std::ofstream("/proc/self/clear_refs") << "5";
    PreviewFigures figures;
    // Made before the click, so the time the click handler itself holds up the event loop counts
    // as a gap.
    GapWatch gaps;
    QElapsedTimer clock;
    clock.start();
    Form.Button_YuLanShaiXuanClick(Form.Button_YuLanShaiXuan);
    PicturePreview* preview = Form.Preview();
    // Set right after opening, before the event loop runs here again, so sorting and hiding act on
    // the grid while it fills and not on a finished one.
    preview->ComboBox_PaiXu->setCurrentIndex(Setting.Order);
    preview->CheckBox_YinCangXiangSi->setChecked(Setting.HideSimilar);
    // The wait sleeps until an event arrives. The 5 ms timer of gaps is such an event, so the
    // condition is looked at again regularly even when no picture has come in.
    while (preview->Finished() < preview->Count())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // All three figures are read before the preview closes, so tearing it down does not count.
    figures.Seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    figures.LongestGapMs = gaps.Longest;
    // Both readings are in KiB. An idle size of 80,000 and a peak of 182,400 give 102,400 / 1024 =
    // 100 MiB.
    figures.PeakAboveIdleMiB = static_cast<double>(StatusKiB("VmHWM:") - idleKiB) / 1024;
    // The function returns only after the preview object is destroyed, so the next measurement
    // does not start with an old one still alive. The loop relies on closing the preview leading
    // to its deletion. The flag is captured by reference, and staying in this loop keeps it alive
    // for the handler.
    bool gone = false;
    QObject::connect(preview, &QObject::destroyed, [&] { gone = true; });
    preview->close();
    while (!gone)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return figures;
}

// The same watch on a window with nothing to do, as the baseline for the preview's gaps. One
// second allows about 200 ticks.
double IdleGapMs(double Seconds) {
    GapWatch gaps;
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(Seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    return gaps.Longest;
}

// Takes a copy because sorting reorders it. Values must not be empty, which PrintRatios checks
// before it asks. An even count averages the middle pair: 4, 1, 3, 2 gives (2 + 3) / 2 = 2.5.
double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    const std::size_t middle = Values.size() / 2;
    return Values.size() % 2 ? Values[middle] : (Values[middle - 1] + Values[middle]) / 2;
}

// The row functions receive no window or site, so they reach both through these pointers. The
// objects live in main, which sets the pointers before the benchmarks run.
Site* TheSite = nullptr;
TForm1* TheForm = nullptr;
// One value per iteration under each name. Looking up an unknown name creates an empty list, which
// is how PrintRatios recognises a row that did not run.
std::map<std::string, std::vector<double>> Figures;

void Record(benchmark::State& State, const std::string& Name, double Value, double Seconds) {
    Figures[Name].push_back(Value);
    // The rows use manual time, so each iteration has to report one. The floor keeps it above
    // zero.
    State.SetIterationTime(Seconds > 0 ? Seconds : 1e-9);
}

void PreviewRow(benchmark::State& State) {
    const std::vector<std::string> list =
        Addresses(*TheSite, QStringLiteral("photos"), QStringLiteral("p"), PreviewPictures);
    for (auto _ : State) {
        // curl runs in the same round as the preview, so both sides of the ratio meet similar
        // conditions on the machine.
        const double curl = Curl(list, TheSite->FilePath(QStringLiteral("out")));
        Figures["curl_s"].push_back(curl);
        // The watch is created after curl has ended, so the time this thread was blocked waiting
        // for curl does not show up as an idle gap.
        const double idleGap = IdleGapMs(1.0);
        Figures["idle_gap_ms"].push_back(idleGap);
        const PreviewFigures preview = Preview(*TheForm, list);
        Figures["preview_s"].push_back(preview.Seconds);
        Figures["preview_gap_ms"].push_back(preview.LongestGapMs);
        // The ratio is formed per round, and PrintRatios takes the median of those ratios, which
        // also lets it print their spread.
        Record(State, "preview/curl", preview.Seconds / curl, preview.Seconds);
        State.counters["x_curl"] = preview.Seconds / curl;
        State.counters["gap_ms"] = preview.LongestGapMs;
    }
}

void MemoryRow(benchmark::State& State) {
    const std::vector<std::string> list =
        Addresses(*TheSite, QStringLiteral("photos"), QStringLiteral("p"), MemoryPictures);
    for (auto _ : State) {
        const PreviewFigures preview = Preview(*TheForm, list);
        Figures["memory_MiB"].push_back(preview.PeakAboveIdleMiB);
        // A share of the 150 MiB goal: 120 MiB gives 0.8, and anything up to 1 meets it.
        Record(State, "memory/goal", preview.PeakAboveIdleMiB / 150, preview.Seconds);
        State.counters["above_idle_MiB"] = preview.PeakAboveIdleMiB;
    }
}

void GridRow(benchmark::State& State, GridSetting Setting) {
    const std::vector<std::string> list =
        Addresses(*TheSite, QStringLiteral("tiles"), QStringLiteral("t"), GridPictures);
    // The tag depends on HideSimilar alone. A new row that changes just Order would mix its
    // figures with those of the plain grid unless it gets a tag of its own.
    const std::string tag = Setting.HideSimilar ? "grid_sorted" : "grid";
    for (auto _ : State) {
        const double idleGap = IdleGapMs(1.0);
        Figures[tag + "/idle_gap_ms"].push_back(idleGap);
        const PreviewFigures preview = Preview(*TheForm, list, Setting);
        Figures[tag + "/gap_ms"].push_back(preview.LongestGapMs);
        Figures[tag + "/s"].push_back(preview.Seconds);
        // A share of the 50 ms goal, so a gap of 35 ms is recorded as 0.7.
        Record(State, tag + "/gap", preview.LongestGapMs / 50, preview.Seconds);
        State.counters["gap_ms"] = preview.LongestGapMs;
    }
}

// The window's download of List into the folder Name below Base, to the last file on disk.
double WindowDownload(TForm1& Form, const std::vector<std::string>& List, const QString& Base,
                      const QString& Name) {
    SetText(Form.SavePath, Base.toStdString() + "/");
    SetText(Form.FileName, Name.toStdString());
    SetItems(Form.ListBox_Download, List);
    // Has to match where the window saves with the two fields set above, since done looks for the
    // files here. Name must be new for each call: files left from an earlier download would end
    // the wait at once.
    const QString folder = Base + QLatin1Char('/') + Name + QLatin1Char('/');
    QElapsedTimer clock;
    clock.start();
    Form.Button14Click(Form.Button14);
    // A file counts as arrived when it exists and no file of the same name with .log added lies
    // beside it. The name is whatever follows the last slash of the address, such as p7.jpg. The
    // check stops at the first file that is not ready.
    const auto done = [&] {
        for (const std::string& address : List) {
            const QString file =
                folder + QString::fromStdString(address.substr(address.rfind('/') + 1));
            if (!QFileInfo::exists(file) || QFileInfo::exists(file + QStringLiteral(".log")))
                return false;
        }
        return true;
    };
    // The short event loop lets the window go on working between checks. The disk is polled about
    // every 20 ms, so the measured time can exceed the real one by roughly that much.
    while (!done()) {
        QEventLoop wait;
        QTimer::singleShot(20, &wait, &QEventLoop::quit);
        wait.exec();
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

void OneFetchRow(benchmark::State& State) {
    const std::vector<std::string> list =
        Addresses(*TheSite, QStringLiteral("photos"), QStringLiteral("p"), PreviewPictures);
    const QString base = TheSite->FilePath(QStringLiteral("downloads"));
    QDir().mkpath(base);
    // Numbers the folders, so each download goes into a new one, such as cold1 and after1.
    int round = 0;
    for (auto _ : State) {
        ++round;
        // Cold: nothing of these addresses fetched before (the first round's, before any take).
        qint64 mark = LogMark(*TheSite);
        const double coldSeconds =
            WindowDownload(*TheForm, list, base, QStringLiteral("cold%1").arg(round));
        const long long coldBytes = BytesSince(*TheSite, mark);
        // The preview fetches them, they are all taken, the preview is closed.
        SetItems(TheForm->ListBox_imglist, list);
        // The steps of Preview are repeated here because that function closes the preview before
        // returning, and the pictures still have to be taken from it.
        TheForm->Button_YuLanShaiXuanClick(TheForm->Button_YuLanShaiXuan);
        PicturePreview* preview = TheForm->Preview();
        while (preview->Finished() < preview->Count())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // Done after the last picture has finished, so the selection covers the whole list.
        preview->ListView_Tiles->selectAll();
        preview->Button_Take->click();
        // Taken after the preview's own fetches, which are not meant to count: the figure is what
        // the download asks of nginx on top of them. The preview stays open until that download
        // has been measured.
        mark = LogMark(*TheSite);
        const double warmSeconds =
            WindowDownload(*TheForm, list, base, QStringLiteral("after%1").arg(round));
        const long long warmBytes = BytesSince(*TheSite, mark);
        preview->close();
        Figures["one_fetch/bytes"].push_back(static_cast<double>(warmBytes));
        Figures["one_fetch/cold_bytes"].push_back(static_cast<double>(coldBytes));
        Figures["one_fetch/time_vs_cold"].push_back(warmSeconds / coldSeconds);
        Record(State, "one_fetch", warmSeconds, warmSeconds);
        State.counters["bytes"] = static_cast<double>(warmBytes);
        State.counters["cold_bytes"] = static_cast<double>(coldBytes);
    }
}

void MinSizeRow(benchmark::State& State, bool Ranges) {
    // Both folders lead to the same files on disk, so the choice changes the server's behaviour
    // and nothing about the pictures.
    const QString folder = Ranges ? QStringLiteral("padded") : QStringLiteral("norange");
    const std::vector<std::string> list =
        Addresses(*TheSite, folder, QStringLiteral("s"), PaddedPictures);
    const QString out = TheSite->FilePath(QStringLiteral("out"));
    const std::string tag = Ranges ? "ranges" : "no_ranges";
    for (auto _ : State) {
        qint64 mark = LogMark(*TheSite);
        const double curlSeconds = Curl(list, out);
        const long long curlBytes = BytesSince(*TheSite, mark);
        // BytesSince has just waited for the log to settle, so a mark taken directly after it
        // starts cleanly between two programs.
        mark = LogMark(*TheSite);
        const double fullSeconds = GalvoraGet(list, out, {});
        const long long fullBytes = BytesSince(*TheSite, mark);
        mark = LogMark(*TheSite);
        const double minSeconds =
            GalvoraGet(list, out, {QStringLiteral("--min-size"), QStringLiteral("200x200")});
        const long long minBytes = BytesSince(*TheSite, mark);
        // The pictures are 100x100, so a minimum of 200x200 must reject all of them. GalvoraGet
        // removed the files of the full download first, so a file found here was kept by this run.
        // A folder that was never made counts as empty too.
        if (!QDir(out).isEmpty())
            State.SkipWithError("--min-size kept a file");
        // A full download is 200 x 2 MiB = 400 MiB of bodies, so the goal of 0.05 allows about 20
        // MiB, or roughly 105 KB a picture.
        Figures[tag + "/bytes_vs_full"].push_back(static_cast<double>(minBytes) /
                                                  static_cast<double>(fullBytes));
        Figures[tag + "/bytes_vs_curl"].push_back(static_cast<double>(minBytes) /
                                                  static_cast<double>(curlBytes));
        Figures[tag + "/time_vs_curl"].push_back(minSeconds / curlSeconds);
        Figures[tag + "/full_time_vs_curl"].push_back(fullSeconds / curlSeconds);
        Record(State, tag + "/min", minSeconds, minSeconds);
        State.counters["bytes_x_full"] =
            static_cast<double>(minBytes) / static_cast<double>(fullBytes);
    }
}

void PrintRatios() {
    const auto m = [](const std::string& Name) { return Median(Figures[Name]); };
    // Needs at least one value, because both iterators are dereferenced. The emptiness checks
    // below come before each call.
    const auto range = [](const std::string& Name) {
        const auto [low, high] = std::minmax_element(Figures[Name].begin(), Figures[Name].end());
        return std::pair{*low, *high};
    };
    std::printf("\nMedians of %d round(s); every ratio from this one run.\n", Rounds);
    // A row left out by a benchmark filter has no figures and is not printed. One check covers
    // both lines, since PreviewRow fills all of its lists in the same iteration.
    if (!Figures["preview/curl"].empty()) {
        const auto [low, high] = range("preview/curl");
        std::printf("%d pictures 1600x1200: every tile shown x%.2f of curl --parallel (rounds "
                    "%.2f-%.2f; goal <= x1.5)\n",
                    PreviewPictures, m("preview/curl"), low, high);
        // Here the ratio is one median divided by another, unlike the curl ratio above, which was
        // formed per round.
        std::printf("event loop while the preview fills: longest gap %.1f ms = x%.1f of the idle "
                    "window's %.1f ms (goal <= 50 ms)\n",
                    m("preview_gap_ms"), m("preview_gap_ms") / m("idle_gap_ms"), m("idle_gap_ms"));
    }
    // The tags must be the ones GridRow builds, because the figures are found by name.
    for (const char* tag : {"grid", "grid_sorted"}) {
        const std::string t = tag;
        if (Figures[t + "/gap_ms"].empty())
            continue;
        const auto [low, high] = range(t + "/gap_ms");
        std::printf("%d tiles%s: longest event-loop gap while the grid fills %.1f ms (rounds "
                    "%.1f-%.1f) = x%.1f of the idle window's %.1f ms (goal <= 50 ms); every tile "
                    "in %.1f s\n",
                    GridPictures, t == "grid" ? "" : ", sorted by pixels, alike ones hidden",
                    m(t + "/gap_ms"), low, high, m(t + "/gap_ms") / m(t + "/idle_gap_ms"),
                    m(t + "/idle_gap_ms"), m(t + "/s"));
    }
    if (!Figures["one_fetch/bytes"].empty())
        std::printf("one fetch, %d pictures taken from the preview: the download made nginx send "
                    "%.0f bytes against %.0f with nothing fetched before (x%.6f), in x%.2f of "
                    "the time\n",
                    PreviewPictures, m("one_fetch/bytes"), m("one_fetch/cold_bytes"),
                    m("one_fetch/bytes") / m("one_fetch/cold_bytes"), m("one_fetch/time_vs_cold"));
    if (!Figures["memory_MiB"].empty())
        std::printf("%d pictures: peak %.0f MiB above the idle window = x%.2f of the 150 MiB "
                    "goal\n",
                    MemoryPictures, m("memory_MiB"), m("memory_MiB") / 150);
    for (const char* tag : {"ranges", "no_ranges"}) {
        const std::string t = tag;
        if (Figures[t + "/bytes_vs_full"].empty())
            continue;
        std::printf("--min-size, %d x 100x100 padded to 2 MiB, server %s ranges: bytes sent "
                    "x%.4f of a full download (x%.4f of curl's; goal <= x0.05), time x%.2f of "
                    "curl's full download (galvora-get in full: x%.2f)\n",
                    PaddedPictures, t == "ranges" ? "honouring" : "ignoring",
                    m(t + "/bytes_vs_full"), m(t + "/bytes_vs_curl"), m(t + "/time_vs_curl"),
                    m(t + "/full_time_vs_curl"));
    }
}

} // namespace

int main(int argc, char** argv) {
    // The option is recognised as the first argument only, and it must have a value.
    if (argc >= 3 && std::string(argv[1]) == "--rounds") {
        // atoi gives 0 for text that is no number, and the lower bound turns that or a negative
        // value into one round.
        Rounds = std::max(1, std::atoi(argv[2]));
        // Removes the option before Qt and the benchmark library see the arguments. The program
        // name moves to where the shifted list begins: "bench --rounds 5 --x" becomes "bench --x",
        // with argc going from 4 to 2.
        argv[2] = argv[0];
        argc -= 2;
        argv += 2;
    }
    galvora_test::RedirectUserFolders();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // Checked before StartSite, which would otherwise write thousands of files for a run that
    // cannot take place.
    if (galvora_bench::NginxProgram().isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty()) {
        std::fprintf(stderr, "bench_picture_filters: nginx and curl are needed "
                             "(scripts/install-deps)\n");
        return 1;
    }
    RaiseOpenFileLimit();
    Site site;
    StartSite(site);
    TheSite = &site;
    QTemporaryDir programFolder;
    OverrideExecutableFolder(programFolder.path().toStdString() + "/");
    // The window's "download complete" box would wait for a click.
    ScopedRecordingShell recorder;
    // Declared after the application, the program folder and the recorder, so it is destroyed
    // before them.
    TForm1 form;
    form.show();
    TheForm = &form;

    // The counts in these row names are plain text. Changing PreviewPictures or its siblings means
    // changing the names by hand.
    benchmark::RegisterBenchmark("preview 500 x 1600x1200", PreviewRow)
        ->UseManualTime()
        ->Iterations(Rounds)
        ->Unit(benchmark::kMillisecond);
    // A single iteration whatever Rounds says, so the median printed for memory is that one value.
    benchmark::RegisterBenchmark("preview 1000, memory", MemoryRow)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("grid 5000 tiles", GridRow, GridSetting{})
        ->UseManualTime()
        ->Iterations(Rounds)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("grid 5000 tiles, sorted, alike hidden", GridRow,
                                 GridSetting{1, true})
        ->UseManualTime()
        ->Iterations(Rounds)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("one fetch 500", OneFetchRow)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("min-size 200 x 2 MiB, ranges", MinSizeRow, true)
        ->UseManualTime()
        ->Iterations(Rounds)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("min-size 200 x 2 MiB, no ranges", MinSizeRow, false)
        ->UseManualTime()
        ->Iterations(Rounds)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Printed last, from the figures the rows left behind, so the summary follows the library's
    // own table.
    PrintRatios();
    return 0;
}
