#include "browser/BrowserProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <string_view>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// The flags every page is rendered with: no first-run screens, no extensions, no background
// traffic of the browser's own, nothing reported to anybody.
const char* const FixedFlags[] = {
    "--headless",
    "--remote-debugging-pipe",
    "--no-first-run",
    "--no-default-browser-check",
    "--disable-extensions",
    "--disable-component-extensions-with-background-pages",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-default-apps",
    "--disable-sync",
    "--disable-breakpad",
    "--disable-features=Translate,MediaRouter,OptimizationHints,InterestFeedContentSuggestions,"
    "NetworkTimeServiceQuerying,AutofillServerCommunication,"
    "CertificateTransparencyComponentUpdater",
    "--metrics-recording-only",
    "--password-store=basic",
    "--use-mock-keychain",
    "--mute-audio",
    "--hide-scrollbars",
    // Several pages render at once, in tabs of which only one is in front: none is to be
    // slowed down as a tab left in the background is (its timers, its frames, its priority).
    "--disable-background-timer-throttling",
    "--disable-backgrounding-occluded-windows",
    "--disable-renderer-backgrounding",
    "--window-size=1280,1024",
};

std::string EnvironmentValue(const char* Lower, const char* Upper) {
    if (const char* value = std::getenv(Lower); value && *value)
        return value;
    if (Upper)
        if (const char* value = std::getenv(Upper); value && *value)
            return value;
    return {};
}

// A loopback port bound and never listened on: a connection to it is refused at once, and
// while the socket is held no other program can take the port and answer.
int DeadPort(int& Port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    Port = ntohs(address.sin_port);
    return fd;
}

// A descriptor moved to 10 or above (close on exec), so that putting the pipe's ends on 3 and
// 4 in the child cannot overwrite one with the other.
int Raised(int Fd) {
    const int raised = ::fcntl(Fd, F_DUPFD_CLOEXEC, 10);
    ::close(Fd);
    return raised;
}

void CloseAll(std::initializer_list<int> Fds) {
    for (int fd : Fds)
        if (fd >= 0)
            ::close(fd);
}

Result<void> Failed(const std::string& What, int Errno) {
    Result<void> result = Result<void>::Failure(What + ": " + std::strerror(Errno));
    result.ErrorNumber = Errno;
    return result;
}

} // namespace

namespace {

// Every live process (not a zombie) that belongs to Group or names Folder on its command line.
std::vector<pid_t> ProcessesOf(pid_t Group, const std::string& Folder) {
    std::vector<pid_t> found;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // "pid (name) state ppid pgrp ...": the name may hold anything, so read after its ")".
        const qsizetype close = text.lastIndexOf(')');
        if (close < 0)
            continue;
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (fields.size() < 3 || fields[0] == "Z")
            continue;
        bool ours = Group > 0 && fields[2].toLongLong() == Group;
        if (!ours && !Folder.empty()) {
            QFile command(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
            ours = command.open(QIODevice::ReadOnly) &&
                   command.readAll().contains(QByteArray::fromStdString(Folder));
        }
        if (ours)
            found.push_back(pid);
    }
    return found;
}

} // namespace

namespace {

// The browser's command line: headless, the pipe, a profile of its own, its own traffic to a
// proxy on DeadPort that refuses it, the ports that pages may use although the browser
// refuses them on its own, and no window of its own.
std::vector<std::string> BrowserArguments(const std::string& Program, const std::string& Folder,
                                          int DeadPort, const std::vector<int>& AllowedPorts) {
    std::vector<std::string> arguments{Program};
    for (const char* flag : FixedFlags)
        arguments.emplace_back(flag);
    arguments.push_back("--user-data-dir=" + Folder + "/profile");
    if (::geteuid() == 0)
        arguments.emplace_back("--no-sandbox"); // the browser refuses its sandbox as root
    // The browser's own traffic (model manifests, account checks, clocks: some of it comes
    // whatever the switches say) goes to a proxy that refuses it; pages are rendered in a
    // context of their own with the proxy they need (PageProxy).
    arguments.push_back("--proxy-server=http://127.0.0.1:" + std::to_string(DeadPort));
    if (!AllowedPorts.empty()) {
        std::string ports;
        for (const int port : AllowedPorts)
            ports.append(ports.empty() ? "" : ",").append(std::to_string(port));
        arguments.push_back("--explicitly-allowed-ports=" + ports);
    }
    // No first tab: every page opens in a context of its own, and a first tab's renderer
    // would start beside the browser only to compete with it for the processor (a fresh
    // browser answered its first page about 0.6 s later with one).
    arguments.emplace_back("--no-startup-window");
    return arguments;
}

// The environment without the user's home, desktop and temporary folders, which are not the
// browser's business: its own lie in Folder, which the run removes.
std::vector<std::string> BrowserEnvironment(const std::string& Folder,
                                            const std::string& TempFolder) {
    const std::string home = Folder + "/home";
    std::vector<std::string> variables;
    for (char** v = environ; *v; ++v) {
        const std::string_view variable(*v);
        const std::string_view name = variable.substr(0, variable.find('='));
        if (name != "HOME" && name != "XDG_CONFIG_HOME" && name != "XDG_CACHE_HOME" &&
            name != "XDG_DATA_HOME" && (name != "TMPDIR" || TempFolder.empty()))
            variables.emplace_back(variable);
    }
    variables.push_back("HOME=" + home);
    variables.push_back("XDG_CONFIG_HOME=" + home + "/.config");
    variables.push_back("XDG_CACHE_HOME=" + home + "/.cache");
    variables.push_back("XDG_DATA_HOME=" + home + "/.local/share");
    // The browser's own temporary files (a folder of its name per start) stay in the run's.
    if (!TempFolder.empty())
        variables.push_back("TMPDIR=" + TempFolder);
    return variables;
}

std::vector<char*> Pointers(std::vector<std::string>& Texts) {
    std::vector<char*> pointers;
    for (std::string& text : Texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Runs in the child between fork and exec: only calls that are safe there.
[[noreturn]] void BecomeBrowser(const BrowserProcess::ChildDescriptors& Fds, pid_t Parent,
                                char** Argv, char** Envp) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before the request above was made.
    if (::getppid() != Parent)
        ::_exit(127);
    ::dup2(Fds.Null, 0);
    ::dup2(Fds.Null, 1);
    ::dup2(Fds.Log, 2);
    ::dup2(Fds.In, 3);
    ::dup2(Fds.Out, 4);
    // Everything else goes, but for the report of a failed exec (which closes itself on exec).
    const unsigned report = static_cast<unsigned>(Fds.ExecReport);
    if (::syscall(SYS_close_range, 5U, report - 1, 0U) != 0 ||
        ::syscall(SYS_close_range, report + 1, ~0U, 0U) != 0)
        for (int fd = 5; fd < 65536; ++fd)
            if (fd != Fds.ExecReport)
                ::close(fd);
    // What the parent blocks or ignores (a broken pipe, a stop signal it handles itself)
    // is the browser's own business again.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(Argv[0], Argv, Envp);
    const int error = errno;
    (void)!::write(Fds.ExecReport, &error, sizeof error);
    ::_exit(127);
}

// The error number a child that could not exec reported; 0 when the exec succeeded (the report
// pipe closed without a word).
int ExecError(int ReportFd) {
    int error = 0;
    ssize_t n;
    while ((n = ::read(ReportFd, &error, sizeof error)) < 0 && errno == EINTR) {
    }
    return n == static_cast<ssize_t>(sizeof error) ? error : 0;
}

// The folder the browser made for itself in its temporary folder (named by the link it keeps
// in its profile): one in the system's, where the run's could not be used, would stay there.
void RemoveOwnTempFolder(const std::string& Folder) {
    const QFileInfo link(QString::fromStdString(Folder + "/profile/SingletonSocket"));
    if (!link.isSymLink())
        return;
    const QFileInfo own(link.symLinkTarget());
    const QString folder = own.absolutePath();
    if (QFileInfo(folder).fileName().startsWith(QLatin1String("org.chromium.Chromium.")))
        (void)QDir(folder).removeRecursively(); // a folder in use by nobody: nothing to report
}

} // namespace

Result<void> BrowserProcess::Start(const std::string& Program, const std::string& Folder,
                                   const std::string& TempFolder,
                                   const std::vector<int>& AllowedPorts) {
    FFolder = Folder;
    for (const char* sub : {"/home"})
        if (!QDir().mkpath(QString::fromStdString(Folder + sub)))
            return Result<void>::Failure("cannot make " + Folder + sub);

    // Everything the child needs is made before fork: after it, only calls that are safe
    // between fork and exec in a program with threads.
    int deadPort = 0;
    FDeadProxy = DeadPort(deadPort);
    if (FDeadProxy < 0)
        return Failed("cannot hold a loopback port", errno);
    std::vector<std::string> arguments = BrowserArguments(Program, Folder, deadPort, AllowedPorts);
    std::vector<std::string> variables = BrowserEnvironment(Folder, TempFolder);
    std::vector<char*> argv = Pointers(arguments);
    std::vector<char*> envp = Pointers(variables);
    ChildDescriptors child;
    if (const Result<void> prepared = PrepareDescriptors(child); !prepared.Ok())
        return prepared;
    return Spawn(child, argv.data(), envp.data());
}

Result<void> BrowserProcess::PrepareDescriptors(ChildDescriptors& Child) {
    int toBrowser[2], fromBrowser[2], report[2];
    if (::pipe2(toBrowser, O_CLOEXEC) != 0)
        return Failed("cannot make a pipe", errno);
    if (::pipe2(fromBrowser, O_CLOEXEC) != 0) {
        const int error = errno;
        CloseAll({toBrowser[0], toBrowser[1]});
        return Failed("cannot make a pipe", error);
    }
    if (::pipe2(report, O_CLOEXEC) != 0) {
        const int error = errno;
        CloseAll({toBrowser[0], toBrowser[1], fromBrowser[0], fromBrowser[1]});
        return Failed("cannot make a pipe", error);
    }
    Child.In = Raised(toBrowser[0]);
    Child.Out = Raised(fromBrowser[1]);
    Child.ExecReport = Raised(report[1]);
    Child.Null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const std::string logPath = FFolder + "/browser.log";
    Child.Log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Child.ToBrowser = toBrowser[1];
    Child.FromBrowser = fromBrowser[0];
    Child.ReportRead = report[0];
    if (Child.In < 0 || Child.Out < 0 || Child.ExecReport < 0 || Child.Null < 0 || Child.Log < 0) {
        const int error = errno;
        CloseAll({Child.In, Child.Out, Child.ExecReport, Child.Null, Child.Log, Child.ToBrowser,
                  Child.FromBrowser, Child.ReportRead});
        return Failed("cannot prepare the browser's descriptors", error);
    }
    return Result<void>::Success();
}

Result<void> BrowserProcess::Spawn(const ChildDescriptors& Child, char** Argv, char** Envp) {
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0)
        BecomeBrowser(Child, parent, Argv, Envp);
    const int forkError = errno;
    CloseAll({Child.In, Child.Out, Child.ExecReport, Child.Null, Child.Log});
    if (pid < 0) {
        CloseAll({Child.ToBrowser, Child.FromBrowser, Child.ReportRead});
        return Failed("cannot start the browser", forkError);
    }
    // Also here, so that the group exists whichever of the two runs first.
    ::setpgid(pid, pid);
    FPid = pid;
    FToBrowser = Child.ToBrowser;
    FFromBrowser = Child.FromBrowser;
    const int execError = ExecError(Child.ReportRead);
    ::close(Child.ReportRead);
    if (execError != 0) {
        End();
        return Failed(std::string("cannot run ") + Argv[0], execError);
    }
    return Result<void>::Success();
}

BrowserProcess::~BrowserProcess() {
    End();
}

void BrowserProcess::End() {
    if (FPid > 0) {
        // The whole group: the browser's helpers do not all end with it.
        ::kill(-FPid, SIGKILL);
        while (::waitpid(FPid, nullptr, 0) < 0 && errno == EINTR) {
        }
        // The crash handler leaves the group (it would end on its own a second later); it is
        // known by the profile folder on its command line, which nothing else names.
        for (const pid_t straggler : ProcessesOf(0, FFolder + "/"))
            ::kill(straggler, SIGKILL);
        FPid = -1;
        RemoveOwnTempFolder(FFolder);
    }
    CloseAll({FToBrowser, FFromBrowser, FDeadProxy});
    FToBrowser = FFromBrowser = FDeadProxy = -1;
}

PageProxy PageProxyFromEnvironment() {
    // As libcurl reads them: http_proxy only in lower case, the others in either.
    const std::string http = EnvironmentValue("http_proxy", nullptr);
    const std::string https = EnvironmentValue("https_proxy", "HTTPS_PROXY");
    const std::string all = EnvironmentValue("all_proxy", "ALL_PROXY");
    const std::string none = EnvironmentValue("no_proxy", "NO_PROXY");
    if ((http.empty() && https.empty() && all.empty()) || none == "*")
        return {"direct://", ""};
    PageProxy proxy;
    if (http.empty() && https.empty()) {
        proxy.Server = all;
    } else {
        const std::string forHttp = http.empty() ? all : http;
        const std::string forHttps = https.empty() ? all : https;
        if (!forHttp.empty())
            proxy.Server.append("http=").append(forHttp);
        if (!forHttps.empty())
            proxy.Server.append(proxy.Server.empty() ? "" : ";").append("https=").append(forHttps);
    }
    // Like the HTTP layer, loopback addresses go through the proxy too unless no_proxy names
    // them (the browser would leave them out on its own).
    proxy.Bypass = "<-loopback>";
    if (!none.empty())
        proxy.Bypass += ';';
    for (char c : none)
        proxy.Bypass += c == ',' ? ';' : c;
    return proxy;
}

std::string BrowserProcess::LastErrorLine() const {
    if (FFolder.empty())
        return {};
    std::ifstream log(FFolder + "/browser.log", std::ios::binary);
    std::string line, last;
    while (std::getline(log, line))
        if (line.find_first_not_of(" \t\r") != std::string::npos)
            last = line;
    return last;
}

std::string BrowserProcess::EndReason(std::chrono::milliseconds Wait) const {
    std::string how = "it closed its DevTools pipe";
    if (FPid > 0) {
        // Looked at, not reaped: the zombie keeps the group's number until End.
        const auto until = std::chrono::steady_clock::now() + Wait;
        siginfo_t info{};
        for (;;) {
            info.si_pid = 0;
            const int waited =
                ::waitid(P_PID, static_cast<id_t>(FPid), &info, WEXITED | WNOHANG | WNOWAIT);
            if ((waited == 0 && info.si_pid != 0) || (waited < 0 && errno != EINTR) ||
                std::chrono::steady_clock::now() >= until)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (info.si_pid != 0 && info.si_code == CLD_EXITED) {
            how = "exit status " + std::to_string(info.si_status);
        } else if (info.si_pid != 0) {
            const char* name = ::sigabbrev_np(info.si_status);
            how = name ? std::string("killed by SIG") + name
                       : "killed by signal " + std::to_string(info.si_status);
        }
    }
    const std::string last = LastErrorLine();
    return last.empty() ? how : last + " (" + how + ")";
}

bool BrowserProcessesAlive(pid_t Group, const std::string& Folder) {
    return !ProcessesOf(Group, Folder).empty();
}
