// Reports taken in one batch: a handler that only shows the latest report shows it once, as the
// batch ends; outside a batch it shows it at once.
#include "transfer/ReportBatch.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A display that keeps only the latest number and records every time it is put on screen.
struct Display {
    int Latest = 0;
    std::vector<int> Shown;
    void Report(int Value) {
        Latest = Value;
        if (!ReportBatch::DeferToEnd(this, [this] { Shown.push_back(Latest); }))
            Shown.push_back(Latest);
    }
};

TEST(ReportBatch, ShowsOnlyTheLastReportOfABatchAndEveryReportOutsideOne) {
    Display display;
    display.Report(1);
    {
        ReportBatch::Scope batch;
        display.Report(2);
        display.Report(3);
        display.Report(4);
        EXPECT_EQ(display.Shown, std::vector<int>{1}) << "nothing shown inside the batch";
        EXPECT_TRUE(batch.Close());
    }
    display.Report(5);
    EXPECT_EQ(display.Shown, (std::vector<int>{1, 4, 5}));
}

TEST(ReportBatch, EachDisplayOfABatchIsShownOnceInTheOrderItFirstReported) {
    Display first, second;
    std::vector<const Display*> order;
    {
        ReportBatch::Scope batch;
        ReportBatch::DeferToEnd(&second, [&] { order.push_back(&second); });
        ReportBatch::DeferToEnd(&first, [&] { order.push_back(&first); });
        ReportBatch::DeferToEnd(&second, [&] { order.push_back(&second); });
    }
    EXPECT_EQ(order, (std::vector<const Display*>{&second, &first}));
}

TEST(ReportBatch, ANestedBatchShowsWhatWasDeferredByItsEnd) {
    Display display;
    ReportBatch::Scope outer;
    display.Report(1);
    {
        ReportBatch::Scope inner;
        display.Report(2);
    }
    EXPECT_EQ(display.Shown, std::vector<int>{2});
    display.Report(3);
    EXPECT_TRUE(outer.Close());
    EXPECT_EQ(display.Shown, (std::vector<int>{2, 3}));
    display.Report(4);
    EXPECT_EQ(display.Shown, (std::vector<int>{2, 3, 4})) << "closed: shown at once again";
}

TEST(ReportBatch, AFailedDisplayFailsTheBatchAndTheOthersAreStillShown) {
    Display display;
    ReportBatch::Scope batch;
    ReportBatch::DeferToEnd(nullptr, [] { throw std::runtime_error("no screen"); });
    display.Report(7);
    EXPECT_FALSE(batch.Close());
    EXPECT_EQ(display.Shown, std::vector<int>{7});
}

} // namespace
