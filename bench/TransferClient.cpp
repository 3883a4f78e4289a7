// The component's client of bench_transfer: one component per address of LIST, all started at
// once, every report kept as the window keeps its two numbers, each file saved as FOLDER/<n>.
// A program of its own that links what galvora-get links (the core: QtCore and libcurl), so
// that its start-up, which curl's side of a row also pays for its own program, does not include
// loading the window's libraries that no transfer uses.
//
//   bench_transfer_client LIST FOLDER
#include "UrlList.h"
#include "http/HostSlots.h"
#include "system/OpenFileLimit.h"
#include "transfer/HTTPGet.h"

#include <QCoreApplication>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

volatile int ShownTotal = 0;
volatile int ShownReaded = 0;

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    QCoreApplication app(argc, argv);
    RaiseOpenFileLimit();
    if (const char* connections = std::getenv("GALVORA_BENCH_CONNECTIONS"))
        http::SetConnectionsPerHost(std::atoi(connections));
    const std::vector<std::string> urls = ReadUrlList(argv[1]);
    const std::string folder = argv[2];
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
