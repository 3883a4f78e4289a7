#include "browser/BrowserProcess.h"

#include <QDir>
#include <QFile>
#include <arpa/inet.h>
#include <cerrno>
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

Result<void> BrowserProcess::Start(const std::string& Program) {
    FFolder = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                              QStringLiteral("/galvora-browser-XXXXXX"));
    if (!FFolder->isValid())
        return Result<void>::Failure("cannot make a profile folder: " +
                                     FFolder->errorString().toStdString());
    const std::string folder = FFolder->path().toStdString();
    const std::string home = folder + "/home";
    if (!QDir().mkpath(QString::fromStdString(home)))
        return Result<void>::Failure("cannot make " + home);

    // Everything the child needs is made before fork: after it, only calls that are safe
    // between fork and exec in a program with threads.
    std::vector<std::string> arguments{Program};
    for (const char* flag : FixedFlags)
        arguments.emplace_back(flag);
    arguments.push_back("--user-data-dir=" + folder + "/profile");
    if (::geteuid() == 0)
        arguments.emplace_back("--no-sandbox"); // the browser refuses its sandbox as root
    // The browser's own traffic (model manifests, account checks, clocks: some of it comes
    // whatever the switches say) goes to a proxy that refuses it; pages are rendered in a
    // context of their own with the proxy they need (PageProxy).
    int deadPort = 0;
    FDeadProxy = DeadPort(deadPort);
    if (FDeadProxy < 0)
        return Failed("cannot hold a loopback port", errno);
    arguments.push_back("--proxy-server=http://127.0.0.1:" + std::to_string(deadPort));
    arguments.emplace_back("about:blank");
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // The user's home and desktop folders are not the browser's business.
    std::vector<std::string> variables;
    for (char** v = environ; *v; ++v) {
        const std::string_view variable(*v);
        const std::string_view name = variable.substr(0, variable.find('='));
        if (name != "HOME" && name != "XDG_CONFIG_HOME" && name != "XDG_CACHE_HOME" &&
            name != "XDG_DATA_HOME")
            variables.emplace_back(variable);
    }
    variables.push_back("HOME=" + home);
    variables.push_back("XDG_CONFIG_HOME=" + home + "/.config");
    variables.push_back("XDG_CACHE_HOME=" + home + "/.cache");
    variables.push_back("XDG_DATA_HOME=" + home + "/.local/share");
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    int toBrowser[2], fromBrowser[2];
    if (::pipe2(toBrowser, O_CLOEXEC) != 0)
        return Failed("cannot make a pipe", errno);
    if (::pipe2(fromBrowser, O_CLOEXEC) != 0) {
        const int error = errno;
        CloseAll({toBrowser[0], toBrowser[1]});
        return Failed("cannot make a pipe", error);
    }
    const int childIn = Raised(toBrowser[0]);
    const int childOut = Raised(fromBrowser[1]);
    const int nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const std::string logPath = folder + "/browser.log";
    const int logFd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (childIn < 0 || childOut < 0 || nullFd < 0 || logFd < 0) {
        const int error = errno;
        CloseAll({childIn, childOut, nullFd, logFd, toBrowser[1], fromBrowser[0]});
        return Failed("cannot prepare the browser's descriptors", error);
    }

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before the request above was made.
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(nullFd, 0);
        ::dup2(nullFd, 1);
        ::dup2(logFd, 2);
        ::dup2(childIn, 3);
        ::dup2(childOut, 4);
        if (::syscall(SYS_close_range, 5U, ~0U, 0U) != 0)
            for (int fd = 5; fd < 65536; ++fd)
                ::close(fd);
        // What the parent blocks or ignores (a broken pipe, a stop signal it handles itself)
        // is the browser's own business again.
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    const int forkError = errno;
    CloseAll({childIn, childOut, nullFd, logFd});
    if (pid < 0) {
        CloseAll({toBrowser[1], fromBrowser[0]});
        return Failed("cannot start the browser", forkError);
    }
    // Also here, so that the group exists whichever of the two runs first.
    ::setpgid(pid, pid);
    FPid = pid;
    FToBrowser = toBrowser[1];
    FFromBrowser = fromBrowser[0];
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
        for (const pid_t straggler : ProcessesOf(0, FFolder->path().toStdString()))
            ::kill(straggler, SIGKILL);
        FPid = -1;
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

std::string BrowserProcess::Folder() const {
    return FFolder ? FFolder->path().toStdString() : std::string();
}

std::string BrowserProcess::LastErrorLine() const {
    if (!FFolder)
        return {};
    std::ifstream log(FFolder->path().toStdString() + "/browser.log", std::ios::binary);
    std::string line, last;
    while (std::getline(log, line))
        if (line.find_first_not_of(" \t\r") != std::string::npos)
            last = line;
    return last;
}

bool BrowserProcessesAlive(pid_t Group, const std::string& Folder) {
    return !ProcessesOf(Group, Folder).empty();
}
