#pragma once
// One headless browser: started with a fresh profile in a folder it is given, in a process
// group of its own, driven over a pair of pipes (the DevTools pipe on its descriptors 3 and 4,
// so that no port is opened that another local user could drive). Ending it ends the whole
// group; no process of it outlives the object. Its folder stays the caller's to remove.
//
// The browser also ends when the thread that started it ends (the kernel is asked to kill it
// then), so a program that dies leaves no browser behind. Start and end it on one thread.
#include "text/Result.h"

#include <chrono>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

class BrowserProcess {
public:
    // Starts Program (an absolute path, as FindBrowser gives it) headless on about:blank. The
    // browser sees none of the user's data: its home and profile lie in Folder (made when
    // missing; a fresh one per browser, which nothing else names), its temporary files in
    // TempFolder (empty: the system's, from which End removes the folder it made).
    // As root the browser's sandbox cannot run and is switched off. Its own traffic goes to a
    // proxy that refuses every connection: only pages, in a browser context given PageProxy,
    // reach the network. AllowedPorts are let through although the browser refuses them on
    // its own (6667 and the like). A program that cannot be run fails here, with the system's
    // reason ("cannot run /usr/bin/chromium: Permission denied").
    // Once per object; a browser that could not be started leaves nothing running.
    Result<void> Start(const std::string& Program, const std::string& Folder,
                       const std::string& TempFolder, const std::vector<int>& AllowedPorts = {});

    BrowserProcess() = default;
    ~BrowserProcess();
    BrowserProcess(const BrowserProcess&) = delete;
    BrowserProcess& operator=(const BrowserProcess&) = delete;

    // The pipe's ends: commands go to ToBrowser, messages come from FromBrowser.
    int ToBrowser() const { return FToBrowser; }
    int FromBrowser() const { return FFromBrowser; }
    // The process group (the browser's own process id).
    pid_t Group() const { return FPid; }
    // The folder of its profile and home; every process of the browser names it.
    const std::string& Folder() const { return FFolder; }

    // The last line the browser wrote to its error output: a reason when it ended at once.
    std::string LastErrorLine() const;
    // Why a browser that closed its pipe went, once it has ended (given Wait for that): its
    // last line on standard error, and how it ended ("exit status 1", "killed by SIGSEGV"),
    // or that it closed its pipe and runs on. Never empty.
    std::string EndReason(std::chrono::milliseconds Wait) const;

    // Kills the process group and waits for the browser.
    void End();

    // The descriptors the child is given: the pipe's ends (for its 3 and 4), /dev/null, its
    // error log, and the write end of a pipe that tells the parent why exec failed (closed on
    // exec); beside them the ends this side keeps.
    struct ChildDescriptors {
        int In = -1, Out = -1, Null = -1, Log = -1, ExecReport = -1;
        int ToBrowser = -1, FromBrowser = -1, ReportRead = -1;
    };

private:
    Result<void> PrepareDescriptors(ChildDescriptors& Child);
    // Forks and executes the browser with its pipe, its log and nothing else open.
    Result<void> Spawn(const ChildDescriptors& Child, char** Argv, char** Envp);

    pid_t FPid = -1;
    int FToBrowser = -1;
    int FFromBrowser = -1;
    int FDeadProxy = -1; // held while the browser runs, so that nobody answers on its port
    std::string FFolder;
};

// The proxy a page's browser context is given, as the HTTP layer takes it from the environment
// (http_proxy, https_proxy, all_proxy, no_proxy): the browser's proxy rules and bypass list;
// "direct://" when there is none.
struct PageProxy {
    std::string Server;
    std::string Bypass;
};
PageProxy PageProxyFromEnvironment();

// Whether any process of the browser is still alive (not a zombie): one in Group, or one whose
// command line names its Folder. For checks that no browser process outlived its page.
bool BrowserProcessesAlive(pid_t Group, const std::string& Folder);
