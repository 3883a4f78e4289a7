/*
 * Forks and execs a browser for the tests. The argument and environment arrays are built first,
 * then the child arranges its group, descriptors and signals before execve, while the parent
 * closes its copies and returns the pid. A program that cannot be executed shows as exit code 127
 * of the child, not as -1.
 */
#include "BrowserChild.h"

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

extern char** environ;

namespace galvora_test {

pid_t StartBrowserChild(std::vector<std::string> Arguments, std::vector<std::string> Environment,
                        const std::string& LogPath, const std::vector<int>& Keep) {
    std::vector<char*> argv, envp;
    for (std::string& argument : Arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (std::string& entry : Environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    char** const childEnvironment = Environment.empty() ? environ : envp.data();

    const int log = ::open(LogPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A parent that died before the prctl call sends no death signal, so the changed parent
        // pid is what reveals it.
        if (::getppid() != parent)
            ::_exit(127);
        // Above every target first, so that putting them in place cannot overwrite one with
        // another.
        std::vector<int> kept;
        // With two descriptors kept, the targets are 3 and 4 and the copies start at 12.
        for (const int fd : Keep)
            kept.push_back(::fcntl(fd, F_DUPFD, 10 + static_cast<int>(Keep.size())));
        ::dup2(null, 0);
        ::dup2(log, 1);
        ::dup2(log, 2);
        for (std::size_t i = 0; i < kept.size(); ++i)
            ::dup2(kept[i], 3 + static_cast<int>(i));
        // Also closes the high copies made above.
        for (int fd = 3 + static_cast<int>(kept.size()); fd < 1024; ++fd)
            ::close(fd);
        // What the test program blocks or ignores is the browser's own business again.
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int signal = 1; signal < NSIG; ++signal)
            ::signal(signal, SIG_DFL);
        ::execve(argv[0], argv.data(), childEnvironment);
        ::_exit(127);
    }
    for (const int fd : {log, null})
        if (fd >= 0)
            ::close(fd);
    // Set on both sides, so the group exists whichever process runs first.
    if (pid > 0)
        ::setpgid(pid, pid);
    return pid;
}

} // namespace galvora_test
