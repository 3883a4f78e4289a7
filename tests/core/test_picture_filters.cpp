// The runner's two filters: a minimum size that stops a transfer as soon as the first bytes of
// its body tell (leaving nothing behind), and duplicates by content, against the pictures of
// this run and those already in the folder.
#include "FolderListing.h"
#include "HTTPGetTestKit.h"
#include "PictureBytes.h"
#include "download/DownloadRunner.h"

#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

namespace {

using namespace httpget_test;

constexpr const char* Stamp = "20260101";
constexpr const char* LastModified = "Tue, 01 Dec 2026 10:00:00 GMT";

std::string Le16(unsigned Value) {
    return {static_cast<char>(Value & 0xFF), static_cast<char>(Value >> 8 & 0xFF)};
}

// A GIF header of the given size followed by Size bytes in all: the reader needs no more.
std::string Gif(unsigned Width, unsigned Height, std::size_t Size) {
    std::string bytes = "GIF89a" + Le16(Width) + Le16(Height);
    bytes += PatternBytes(Size - bytes.size());
    return bytes;
}

std::string PathOf(const RawRequest& Request) {
    return Request.Target.substr(0, Request.Target.find('?'));
}

// Answers with Body as a web server does: with HonourRange a "Range: bytes=a-b" gets its part
// (206, or 416 past the end), else the whole body. The body goes out in pieces; Sent counts
// the bytes the connection took before the client went.
void Answer(const RawRequest& Request, RawConnection& Connection, const std::string& Body,
            bool HonourRange, std::atomic<std::int64_t>& Sent) {
    std::size_t from = 0, to = Body.size();
    std::string head = "HTTP/1.1 200 OK\r\n";
    const std::string range = Request.Header("Range");
    if (HonourRange && range.starts_with("bytes=")) {
        const std::size_t dash = range.find('-');
        from = std::stoul(range.substr(6, dash - 6));
        if (dash + 1 < range.size())
            to = std::min(to, std::stoul(range.substr(dash + 1)) + 1);
        if (from >= Body.size()) {
            Connection.Send(HttpHead("HTTP/1.1 416 Range Not Satisfiable", {"Content-Length: 0"}));
            return;
        }
        head = "HTTP/1.1 206 Partial Content\r\n" +
               Numbered("Content-Range: bytes ", static_cast<long>(from)) +
               Numbered("-", static_cast<long>(to - 1)) +
               Numbered("/", static_cast<long>(Body.size()), "\r\n");
    }
    head += Numbered("Content-Length: ", static_cast<long>(to - from), "\r\n");
    head += std::string("Last-Modified: ") + LastModified + "\r\n\r\n";
    if (!Connection.Send(head))
        return;
    constexpr std::size_t Piece = 16 * 1024;
    for (std::size_t at = from; at < to; at += Piece) {
        const std::string_view piece = std::string_view(Body).substr(at, std::min(Piece, to - at));
        if (!Connection.Send(piece))
            return;
        Sent += static_cast<std::int64_t>(piece.size());
    }
}

DownloadJob Job(const RawHttpServer& Server, const Folder& Dir, const std::string& Name) {
    return {Server.Url("/" + Name), {}, NamesFor({Dir.Dir.path().toStdString(), "", false}, Name)};
}

std::vector<JobResult> RunFiltered(std::vector<DownloadJob> Jobs, std::optional<PixelSize> MinSize,
                                   bool Dedupe, int MaxAtOnce = 4) {
    DownloadRunner runner(std::move(Jobs), MaxAtOnce);
    runner.Stamp = Stamp;
    runner.MinSize = MinSize;
    runner.Dedupe = Dedupe;
    bool finished = false;
    runner.OnAllFinished = [&] { finished = true; };
    runner.Start();
    EXPECT_TRUE(RunUntil([&] { return finished; }, 60000));
    return runner.Results();
}

TEST(PictureFilters, SmallPictureCostsOnlyItsFirstBytes) {
    // 100x100 pixels padded to 64 MiB, from a server that honours ranges and from one that
    // ignores them and streams the whole body.
    const std::string body = Gif(100, 100, 64u << 20);
    for (const bool honourRange : {true, false}) {
        SCOPED_TRACE(honourRange ? "ranges honoured" : "ranges ignored");
        std::atomic<std::int64_t> sent{0};
        RawHttpServer server(
            [&](const RawRequest& r, RawConnection& c) { Answer(r, c, body, honourRange, sent); });
        Folder dir;
        const std::vector<JobResult> results =
            RunFiltered({Job(server, dir, "padded.gif")}, PixelSize{200, 200}, false);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].Outcome, JobOutcome::Skipped);
        EXPECT_EQ(results[0].Reason, "100x100 is smaller than 200x200");
        EXPECT_TRUE(galvora_test::FolderListing(dir.Dir.path()).empty()) << "no file, no journal";
        server.Stop(); // every answer has ended: the count is final
        if (honourRange)
            EXPECT_LE(sent.load(), 16 * 1024);
        else
            EXPECT_LT(sent.load(), std::int64_t(body.size() / 8));
        EXPECT_EQ(server.RequestCount(), 1u) << "nothing more is asked for";
    }
}

TEST(PictureFilters, EveryBodyIsJudgedByItsFirstBytes) {
    const std::string large = Gif(1600, 1200, 300 * 1024);
    const std::string smallWhole = Gif(640, 480, 5000);
    const std::string errorPage = "<!DOCTYPE html><html><body>404 Not Found</body></html>";
    // Its size in its first boxes, the coded picture after them.
    const std::string avif = galvora_test::Avif(400, 300, PatternBytes(100000));
    struct Case {
        const char* Name;
        std::string Body;
        bool HonourRange;
        JobOutcome Outcome;
        std::string Reason;
        std::vector<std::string> Ranges; // asked for, in order ("" for none)
    };
    const Case cases[] = {
        {"large, the rest asked for after the first bytes",
         large,
         true,
         JobOutcome::Downloaded,
         "",
         {"bytes=0-16383", "bytes=16384-307200"}},
        {"large, from a server without ranges",
         large,
         false,
         JobOutcome::Downloaded,
         "",
         {"bytes=0-16383"}},
        {"shorter than the first request",
         smallWhole,
         true,
         JobOutcome::Downloaded,
         "",
         {"bytes=0-16383"}},
        {"an error page served as a picture",
         errorPage,
         true,
         JobOutcome::Skipped,
         "not a picture",
         {"bytes=0-16383"}},
        {"a header cut before its size",
         "GIF89a\x01",
         true,
         JobOutcome::Skipped,
         "not a picture",
         {"bytes=0-16383"}},
        {"an empty body", "", true, JobOutcome::Skipped, "not a picture", {"bytes=0-16383"}},
        {"an AVIF",
         avif,
         true,
         JobOutcome::Downloaded,
         "",
         {"bytes=0-16383", "bytes=16384-" + std::to_string(avif.size())}},
        {"an SVG that states no size",
         galvora_test::Svg(""),
         true,
         JobOutcome::Downloaded,
         "",
         {"bytes=0-16383"}},
        {"an icon too small",
         galvora_test::Ico({galvora_test::IconBitmap(16, 16)}),
         true,
         JobOutcome::Skipped,
         "16x16 is smaller than 200x200",
         {"bytes=0-16383"}},
        {"too narrow",
         Gif(199, 4000, 9000),
         true,
         JobOutcome::Skipped,
         "199x4000 is smaller than 200x200",
         {"bytes=0-16383"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::atomic<std::int64_t> sent{0};
        RawHttpServer server([&](const RawRequest& r, RawConnection& conn) {
            Answer(r, conn, c.Body, c.HonourRange, sent);
        });
        Folder dir;
        const DownloadJob job = Job(server, dir, "p.gif");
        const std::vector<JobResult> results = RunFiltered({job}, PixelSize{200, 200}, false);
        EXPECT_EQ(results[0].Outcome, c.Outcome);
        EXPECT_EQ(results[0].Reason, c.Reason);
        if (c.Outcome == JobOutcome::Downloaded)
            EXPECT_TRUE(SameContent(FileContent(job.Names.Target), c.Body));
        else
            EXPECT_FALSE(FileContent(job.Names.Target));
        EXPECT_FALSE(FileContent(job.Names.Journal()));
        std::vector<std::string> ranges;
        for (const RawRequest& r : server.Requests())
            ranges.push_back(r.Header("Range"));
        EXPECT_EQ(ranges, c.Ranges);
    }
}

TEST(PictureFilters, ResumedFileIsJudgedByWhatIsOnDisk) {
    const std::string tiny = Gif(16, 16, 100000);
    const std::string large = Gif(1600, 1200, 100000);
    std::atomic<std::int64_t> sent{0};
    RawHttpServer server([&](const RawRequest& r, RawConnection& c) {
        Answer(r, c, PathOf(r) == "/tiny.gif" ? tiny : large, true, sent);
    });
    Folder dir;
    // Cut by an earlier run that kept no minimum: the header lies on disk, not in the range
    // that is still missing.
    for (const auto& [name, bytes] : {std::pair{"tiny.gif", tiny}, std::pair{"large.gif", large}}) {
        WriteBytes(dir.Path(name), bytes.substr(0, 40000));
        WriteBytes(dir.Path(std::string(name) + ".log"), std::string(LastModified) + "\r\n");
    }
    const std::vector<JobResult> results = RunFiltered(
        {Job(server, dir, "tiny.gif"), Job(server, dir, "large.gif")}, PixelSize{200, 200}, false);
    EXPECT_EQ(results[0].Outcome, JobOutcome::Skipped);
    EXPECT_EQ(results[0].Reason, "16x16 is smaller than 200x200");
    EXPECT_EQ(results[1].Outcome, JobOutcome::Downloaded);
    EXPECT_EQ(galvora_test::FolderListing(dir.Dir.path()), std::vector<std::string>{"large.gif"});
    EXPECT_TRUE(SameContent(FileContent(dir.Path("large.gif")), large));
}

TEST(PictureFilters, DuplicatesOfTheFolderAndOfTheRunAreSkipped) {
    const std::string harbour = PatternBytes(7000, 1);
    const std::string boats = PatternBytes(7000, 2); // as long, other bytes
    const std::string cut = PatternBytes(7000, 3);
    const std::map<std::string, std::string> served = {
        {"/copy-of-harbour.jpg", harbour},     {"/boats.jpg", boats},
        {"/boats-again.jpg", boats},           {"/like-the-cut-one.jpg", cut},
        {"/other.jpg", PatternBytes(3000, 4)},
    };
    std::atomic<std::int64_t> sent{0};
    RawHttpServer server([&](const RawRequest& r, RawConnection& c) {
        Answer(r, c, served.at(PathOf(r)), true, sent);
    });
    Folder dir;
    WriteBytes(dir.Path("harbour-01.jpg"), harbour);
    // A cut file is not a kept picture, even when its bytes are those of one.
    WriteBytes(dir.Path("resumable.jpg"), cut);
    WriteBytes(dir.Path("resumable.jpg.log"), "\r\n");
    const std::vector<std::string> before = galvora_test::FolderListing(dir.Dir.path());

    std::vector<DownloadJob> jobs;
    for (const char* name : {"copy-of-harbour.jpg", "boats.jpg", "boats-again.jpg",
                             "like-the-cut-one.jpg", "other.jpg"})
        jobs.push_back(Job(server, dir, name));
    // One at a time, so that which of two equal pictures is kept first is known.
    const std::vector<JobResult> first = RunFiltered(jobs, std::nullopt, true, 1);
    const std::vector<std::pair<JobOutcome, std::string>> expected = {
        {JobOutcome::Skipped, "same as harbour-01.jpg"},
        {JobOutcome::Downloaded, ""},
        {JobOutcome::Skipped, "same as boats.jpg"},
        {JobOutcome::Downloaded, ""},
        {JobOutcome::Downloaded, ""},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(first[i].Outcome, expected[i].first) << jobs[i].Address;
        EXPECT_EQ(first[i].Reason, expected[i].second) << jobs[i].Address;
    }
    std::vector<std::string> after = before;
    for (const char* kept : {"boats.jpg", "like-the-cut-one.jpg", "other.jpg"})
        after.push_back(kept);
    std::sort(after.begin(), after.end());
    EXPECT_EQ(galvora_test::FolderListing(dir.Dir.path()), after);

    // Into the same folder again: what was kept is there, the copies are copies again.
    const std::vector<JobResult> second = RunFiltered(jobs, std::nullopt, true, 1);
    EXPECT_EQ(second[0].Reason, "same as harbour-01.jpg");
    EXPECT_EQ(second[1].Outcome, JobOutcome::AlreadyThere);
    EXPECT_EQ(second[2].Reason, "same as boats.jpg");
    EXPECT_EQ(galvora_test::FolderListing(dir.Dir.path()), after);
}

// Of two equal pictures the one listed first stays, whichever of them arrives first: the server
// holds back the first copy until the second has arrived and the runner has taken it in (its
// journal gone), so the first copy finishes last.
TEST(PictureFilters, OfEqualPicturesTheFirstListedStaysWhicheverArrivesFirst) {
    const std::string picture = PatternBytes(9000, 5);
    Folder dir;
    const std::string second = dir.Path("second.jpg");
    std::atomic<std::int64_t> sent{0};
    RawHttpServer server([&](const RawRequest& r, RawConnection& c) {
        if (PathOf(r) == "/first.jpg") {
            // Bounded: a runner that never takes the second in lets the first go after a while.
            for (int waited = 0; waited < 3000; ++waited) {
                if (FileContent(second).value_or("").size() == picture.size() &&
                    !FileContent(second + ".log"))
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        Answer(r, c, picture, true, sent);
    });
    std::vector<DownloadJob> jobs;
    for (const char* name : {"first.jpg", "second.jpg", "third.jpg"})
        jobs.push_back(Job(server, dir, name));
    const std::vector<JobResult> results = RunFiltered(jobs, std::nullopt, true, 3);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].Outcome, JobOutcome::Downloaded) << results[0].Reason;
    EXPECT_EQ(results[1].Outcome, JobOutcome::Skipped);
    EXPECT_EQ(results[1].Reason, "same as first.jpg");
    EXPECT_EQ(results[2].Reason, "same as first.jpg");
    EXPECT_EQ(galvora_test::FolderListing(dir.Dir.path()), std::vector<std::string>{"first.jpg"});
}

} // namespace
