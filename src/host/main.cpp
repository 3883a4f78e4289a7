// galvora-native-host: started by a browser for each message of the Galvora extension. It takes
// no options: its arguments are the browser's (Chromium: the calling extension's origin;
// Firefox: the host manifest's path and the add-on's id).
#include "NativeHost.h"
#include "SingleInstance.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    // Qt must not take the browser's arguments for its own.
    int qtArgc = 1;
    QCoreApplication app(qtArgc, argv);
    NativeHostSettings settings;
    for (int i = 1; i < argc; ++i)
        settings.Arguments.emplace_back(argv[i]);
    settings.RuntimeFolder = InstanceLockFolder();
    settings.WindowProgram =
        FindWindowProgram(QCoreApplication::applicationDirPath().toStdString());
    const Result<std::string> run = RunNativeHost(settings);
    if (!run.Ok()) {
        std::fprintf(stderr, "galvora-native-host: %s\n", run.FailReason.c_str());
        return 1;
    }
    return 0;
}
