/*
 * Carries one framed JSON message each way over a Unix stream socket between the native host and
 * the window. The window's side runs on Qt notifiers: Accept gives each peer a Connection, Read
 * gathers bytes until a frame is whole, and Answer writes the reply and ends the connection
 * through Drop. The host's side blocks: AskWindow connects, writes its frame and waits in
 * ReadFrameWithin for the reply. The server takes its lock before it touches the socket file and
 * gives it up last, so a second window cannot remove the socket of a live one.
 */
#include "HandoffSocket.h"

#include "SingleInstance.h"
#include "handoff/HostFrames.h"
#include "handoff/SentPage.h"

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

std::string SystemReason(const std::string& What, int Error) {
    return What + ": " + std::strerror(Error);
}

// The socket's address; false when Path is too long for one.
bool AddressOf(const std::string& Path, sockaddr_un& Address) {
    std::memset(&Address, 0, sizeof Address);
    Address.sun_family = AF_UNIX;
    // The path needs room for its closing zero: with the 108 bytes Linux gives sun_path, 107
    // characters fit and 108 are refused.
    if (Path.size() >= sizeof Address.sun_path)
        return false;
    std::memcpy(Address.sun_path, Path.c_str(), Path.size() + 1);
    return true;
}

// A socket file left by a window that died goes; anything else in its place is not touched.
Result<void> RemoveStaleSocket(const std::string& Path) {
    struct stat st {};
    // lstat judges a symbolic link itself instead of following it, so a link in this place fails
    // the socket test below. No file at all is the normal case after a clean exit.
    if (::lstat(Path.c_str(), &st) != 0)
        return errno == ENOENT
                   ? Result<void>::Success()
                   : Result<void>::Failure(SystemReason("cannot look at " + Path, errno));
    if (!S_ISSOCK(st.st_mode) || st.st_uid != ::getuid())
        return Result<void>::Failure(Path + " is in the way: not a socket of this user");
    if (::unlink(Path.c_str()) != 0)
        return Result<void>::Failure(SystemReason("cannot remove " + Path, errno));
    return Result<void>::Success();
}

// Listens on Path; the descriptor, or the reason. Only the owner may connect: the socket file
// is made 0600 in a folder that only the owner can enter, so nobody reaches it in between.
Result<int> ListenOn(const std::string& Path) {
    sockaddr_un address{};
    if (!AddressOf(Path, address))
        return Result<int>::Failure("the socket path " + Path + " is too long");
    // Non-blocking, so that the loop in Accept ends when no peer is left instead of stalling the
    // event loop. Close-on-exec keeps the descriptor out of programs the window starts.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return Result<int>::Failure(SystemReason("cannot make a socket", errno));
    // The order matters: bind creates the file, chmod narrows its mode, and only listen lets peers
    // connect. A host that comes before listen gets ECONNREFUSED, which counts as no window
    // running.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(Path.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
        // Saved first, because close may change errno.
        const int error = errno;
        ::close(fd);
        return Result<int>::Failure(SystemReason("cannot listen on " + Path, error));
    }
    return Result<int>::Success(fd);
}

} // namespace

// Asks the kernel for the peer's user, so the peer cannot claim another one. A failed query counts
// as a stranger. Root is refused as well unless this process runs as root.
bool PeerIsThisUser(int Descriptor) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(Descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           size == sizeof peer && peer.uid == ::getuid();
}

// One peer's state between notifier calls. It does not close its descriptor itself: Drop or the
// server's destructor does. Being held by unique_ptr, it keeps its address while the vector grows,
// and the notifier's lambda relies on that.
struct HandoffServer::Connection {
    int Descriptor = -1;
    QSocketNotifier* Notifier = nullptr;
    handoff::FrameReader Frames;
};

// Failure is reported through the object: each early return leaves FListener at -1 and a reason in
// FFailReason.
HandoffServer::HandoffServer(const std::string& Folder, QObject* Parent) : QObject(Parent) {
    if (Folder.empty()) {
        FFailReason = "no private runtime folder";
        return;
    }
    FPath = Folder + "/" + HandoffSocketName;
    // The lock says who owns the socket file: a window holding it is alive (the kernel drops
    // the lock of a process that ends), so a socket file found while holding it is stale.
    FLock = TakeInstanceLock(Folder, std::string(HandoffSocketName) + ".lock");
    if (FLock < 0) {
        FFailReason = "another Galvora window takes what browsers send";
        return;
    }
    Result<void> removed = RemoveStaleSocket(FPath);
    Result<int> listener =
        removed.Ok() ? ListenOn(FPath) : Result<int>::Failure(removed.FailReason);
    if (!listener.Ok()) {
        FFailReason = listener.FailReason;
        ::close(FLock);
        // The lock is free for another window now; -1 keeps the destructor from closing the same
        // number again, which could by then belong to another file.
        FLock = -1;
        return;
    }
    FListener = *listener.Value;
    auto* notifier = new QSocketNotifier(FListener, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] { Accept(); });
}

HandoffServer::~HandoffServer() {
    for (auto& connection : FConnections)
        ::close(connection->Descriptor);
    // A server that was refused the lock never listened, so it must leave the live window's socket
    // file in place.
    if (FListener >= 0) {
        // Removed while the lock is still held, so a new window cannot have put its own there.
        ::unlink(FPath.c_str());
        ::close(FListener);
    }
    if (FLock >= 0)
        ::close(FLock);
}

void HandoffServer::Accept() {
    for (;;) {
        // The flags are given anew because an accepted socket does not inherit them from the
        // listener on Linux. The loop takes every waiting peer, then returns on the first failure,
        // normally EAGAIN.
        const int fd = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        if (!PeerIsThisUser(fd)) {
            ::close(fd);
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->Descriptor = fd;
        connection->Notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        Connection* raw = connection.get();
        connect(connection->Notifier, &QSocketNotifier::activated, this,
                [this, raw] { Read(raw); });
        FConnections.push_back(std::move(connection));
    }
}

// Empties the socket, then looks for one whole frame. Bytes stay in Frames between calls: a
// message of 100000 bytes needs at least two rounds of the 65536-byte buffer.
void HandoffServer::Read(Connection* From) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::recv(From->Descriptor, buffer, sizeof buffer, 0);
        if (got > 0) {
            From->Frames.Add(std::string_view(buffer, static_cast<std::size_t>(got)));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // The peer went before its message was whole: nothing to answer.
        Drop(From);
        return;
    }
    Result<std::optional<std::string>> frame = From->Frames.Next();
    if (!frame.Ok()) {
        Answer(From, handoff::RefusalReply(frame.FailReason));
        return;
    }
    // Not whole yet: the connection stays, and the next activation goes on from the bytes held.
    if (!*frame.Value)
        return;
    std::string reply = OnMessage ? OnMessage(**frame.Value)
                                  : handoff::RefusalReply("the window takes no messages");
    // Answer destroys the connection, so From must not be used after this.
    Answer(From, reply);
}

// Makes the descriptor blocking first, since WriteAllTo takes EAGAIN for a failure and would cut
// the answer short. To is gone on return, whether or not the write succeeded.
void HandoffServer::Answer(Connection* To, const std::string& Json) {
    // The answer is a few bytes: the socket's buffer takes it at once.
    const int flags = ::fcntl(To->Descriptor, F_GETFL);
    ::fcntl(To->Descriptor, F_SETFL, flags & ~O_NONBLOCK);
    (void)WriteAllTo(To->Descriptor, handoff::FrameOf(Json)); // a peer that left hears nothing
    Drop(To);
}

void HandoffServer::Drop(Connection* Gone) {
    const auto found = std::find_if(FConnections.begin(), FConnections.end(),
                                    [Gone](const auto& Held) { return Held.get() == Gone; });
    if (found == FConnections.end())
        return;
    // Disabled before the close, so that Qt does not watch a closed descriptor. Deletion is
    // deferred because Drop can run inside this notifier's own signal.
    Gone->Notifier->setEnabled(false);
    Gone->Notifier->deleteLater();
    ::close(Gone->Descriptor);
    FConnections.erase(found);
}

// Repeats until nothing is left, as one call may take only part: if 4 of 10 bytes go, the next
// round offers the other 6. Empty input succeeds without a system call.
Result<void> WriteAllTo(int Descriptor, std::string_view Bytes) {
    while (!Bytes.empty()) {
        // MSG_NOSIGNAL turns a peer that has left into an EPIPE error instead of a signal that
        // would end the process.
        const ssize_t put = ::send(Descriptor, Bytes.data(), Bytes.size(), MSG_NOSIGNAL);
        // The host's standard output may be a pipe or a file, where send fails with ENOTSOCK and
        // write does the work.
        if (put < 0 && errno == ENOTSOCK) {
            const ssize_t written = ::write(Descriptor, Bytes.data(), Bytes.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return Result<void>::Failure(SystemReason("cannot write", errno));
            Bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return Result<void>::Failure(SystemReason("cannot write", errno));
        Bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return Result<void>::Success();
}

namespace {

// Reads Descriptor until a frame is whole, waiting at most Milliseconds in all (negative: no
// bound).
Result<std::string> ReadFrameWithin(int Descriptor, int Milliseconds) {
    using Clock = std::chrono::steady_clock;
    // Fixed once, so an answer that trickles in cannot stretch the total wait. A negative bound
    // never consults it.
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(Milliseconds);
    handoff::FrameReader frames;
    char buffer[65536];
    for (;;) {
        Result<std::optional<std::string>> frame = frames.Next();
        if (!frame.Ok())
            return Result<std::string>::Failure(frame.FailReason);
        if (*frame.Value)
            return Result<std::string>::Success(std::move(**frame.Value));
        if (Milliseconds >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            pollfd wait{Descriptor, POLLIN, 0};
            // Polls only for what remains: 12000 ms into a bound of 30000, at most 18000. Once
            // nothing remains, ready is 0 and the wait has timed out. An interrupted poll comes
            // back here with the time worked out afresh.
            const int ready = left > 0 ? ::poll(&wait, 1, static_cast<int>(left)) : 0;
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return Result<std::string>::Failure("no answer came in time");
        }
        // Never more than the frame begun still wants: what follows it is not this frame's.
        const std::size_t want =
            std::min(sizeof buffer, frames.Wanted() - std::min(frames.Wanted(), frames.Pending()));
        // With 100 bytes wanted and 30 pending, this reads at most 70. The inner min keeps the
        // unsigned subtraction from wrapping, and at least 1 is asked for because a read of 0
        // bytes would look like the end of the stream.
        const ssize_t got = ::read(Descriptor, buffer, std::max<std::size_t>(want, 1));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Result<std::string>::Failure(SystemReason("cannot read", errno));
        if (got == 0)
            return Result<std::string>::Failure(frames.Pending() == 0
                                                    ? "the stream ended before a message"
                                                    : "the stream ended inside a message");
        frames.Add(std::string_view(buffer, static_cast<std::size_t>(got)));
    }
}

} // namespace

Result<std::string> ReadFrameFrom(int Descriptor) {
    return ReadFrameWithin(Descriptor, -1);
}

// Milliseconds bounds the wait for the answer, not the connecting or the sending.
Result<std::string> AskWindow(const std::string& Folder, std::string_view Json, int Milliseconds) {
    const std::string path = Folder + "/" + HandoffSocketName;
    sockaddr_un address{};
    if (Folder.empty() || !AddressOf(path, address))
        return Result<std::string>::Failure("no usable runtime folder for the window's socket");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Result<std::string>::Failure(SystemReason("cannot make a socket", errno));
    // Closes the socket on every return below.
    struct Closer {
        int Fd;
        ~Closer() { ::close(Fd); }
    } closer{fd};
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        Result<std::string> failed =
            Result<std::string>::Failure(error == ENOENT || error == ECONNREFUSED
                                             ? "no Galvora window is running"
                                             : SystemReason("cannot reach the window", error));
        // Lets the host tell a missing window from other failures: ENOENT (no socket file) or
        // ECONNREFUSED (a file nobody listens on) makes it start one.
        failed.ErrorNumber = error;
        return failed;
    }
    // Comes before the write, so that the message is not sent to another user's process.
    if (!PeerIsThisUser(fd))
        return Result<std::string>::Failure("the window's socket belongs to another user");
    if (Result<void> sent = WriteAllTo(fd, handoff::FrameOf(Json)); !sent.Ok())
        return Result<std::string>::Failure(sent.FailReason);
    return ReadFrameWithin(fd, Milliseconds);
}
