// Name lookups that hang: a cancelled transfer or page load ends at once, and the window can
// close and the program end while workers are still inside a lookup.
//
// This program replaces the C library's getaddrinfo for its own process: the resolver threads
// of the HTTP layer then call the version below, which holds every lookup of StalledHost until
// the test lets it go and knows no MissingHost. Other names go to the real one.
#include "RecordingShell.h"
#include "RunUntil.h"
#include "Unit1.h"
#include "WidgetText.h"
#include "acquire/GetLinks.h"
#include "system/AppPath.h"
#include "transfer/HTTPGet.h"

#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <mutex>
#include <netdb.h>
#include <string_view>

namespace {

constexpr std::string_view StalledHost = "stall.galvora.invalid";
constexpr std::string_view MissingHost = "missing.galvora.invalid";

// Never destroyed: a resolver thread may still wait on it while the program ends.
struct LookupGate {
    std::mutex Mutex;
    std::condition_variable Opened;
    bool Open = false;
    std::atomic<int> Held{0}; // lookups that have arrived at the gate
};
LookupGate& Gate() {
    static auto* gate = new LookupGate;
    return *gate;
}

// Lets every held lookup go (they then fail) when a test ends.
struct OpenGateAtEnd {
    ~OpenGateAtEnd() {
        std::lock_guard lock(Gate().Mutex);
        Gate().Open = true;
        Gate().Opened.notify_all();
    }
};

} // namespace

extern "C" int getaddrinfo(const char* Node, const char* Service, const addrinfo* Hints,
                           addrinfo** Found) {
    if (Node && Node == StalledHost) {
        ++Gate().Held;
        std::unique_lock lock(Gate().Mutex);
        Gate().Opened.wait(lock, [] { return Gate().Open; });
        return EAI_AGAIN;
    }
    if (Node && Node == MissingHost)
        return EAI_NONAME;
    using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const auto real = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return real(Node, Service, Hints, Found);
}

namespace {

using galvora_test::RunUntil;

class Lookup : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name :
             {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
            ::unsetenv(name);
        std::lock_guard lock(Gate().Mutex);
        Gate().Open = false;
        Gate().Held = 0;
    }
    OpenGateAtEnd gate;
    QTemporaryDir folder;
};

TEST_F(Lookup, UnknownHostIsNamedAsSuch) {
    const std::string address = "http://" + std::string(MissingHost) + "/p.jpg";
    PageFetch page;
    EXPECT_EQ(page.Load(address, false).FailReason, "host not found");

    THTTPGet component(nullptr);
    component.URL = address;
    component.FileName = folder.path().toStdString() + "/p.jpg";
    component.WaitThread = true;
    component.StartTransfer();
    EXPECT_FALSE(component.Success);
    EXPECT_EQ(component.FailReason, "host not found");
}

TEST_F(Lookup, CancelledTransferDoesNotWaitForTheResolver) {
    THTTPGet component(nullptr);
    int errors = 0;
    component.OnError = [&](QObject*) { ++errors; };
    component.URL = "http://" + std::string(StalledHost) + "/p.jpg";
    component.FileName = folder.path().toStdString() + "/p.jpg";
    component.StartTransfer();
    ASSERT_TRUE(RunUntil([] { return Gate().Held > 0; }, 10000));
    component.CancelTransfer();
    // The lookup still hangs: only a transfer that leaves it behind gets here.
    EXPECT_TRUE(RunUntil([&] { return errors == 1; }, 10000));
    EXPECT_EQ(component.FailReason, "cancelled");
}

TEST_F(Lookup, WindowClosesAndWorkersEndDuringALookup) {
    OverrideExecutableFolder(folder.path().toStdString() + "/");
    ScopedRecordingShell recorder;
    auto form = std::make_unique<TForm1>();
    form->show();

    // A page load inside a lookup ends when the window closes.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (Gate().Held > 0)
            form->close();
    });
    closer.start(10);
    SetText(form->Url, "http://" + std::string(StalledHost) + "/page.html");
    form->ButtonGetPicUrlListClick(form->ButtonGetPicUrlList);
    closer.stop();
    EXPECT_EQ(form->StatusBar1->toolTip(), QStringLiteral("已取消"));

    // Transfers inside a lookup when the window goes away, as at the end of the program.
    const int heldBefore = Gate().Held;
    SetText(form->FileName, "pics");
    SetItems(form->ListBox_Download, {"http://" + std::string(StalledHost) + "/a.jpg",
                                      "http://" + std::string(StalledHost) + "/b.jpg"});
    form->Button14->click();
    ASSERT_TRUE(RunUntil([&] { return Gate().Held >= heldBefore + 2; }, 10000));
    form.reset();
    EXPECT_TRUE(THTTPGetThread::WaitForAllToEnd(10000));
    EXPECT_EQ(THTTPGetThread::LiveWorkers(), 0);
}

} // namespace
