#pragma once
// The local socket on which the running window takes what a browser sends, through the native
// host: in the private runtime folder of the single-instance guard (InstanceLockFolder), the
// socket file readable and writable by this user alone, and on both ends the peer's user
// checked, so no other user's process can hand the window anything or hear its answers. One
// exchange per connection: a frame (handoff/HostFrames.h) each way.
#include "text/Result.h"

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The socket's name in the folder; the lock beside it is named the same with ".lock".
inline constexpr const char* HandoffSocketName = "galvora-handoff";

// Whether the process at the other end of the connected socket Descriptor runs as this user.
bool PeerIsThisUser(int Descriptor);

// The window's end of the hand-off: listens on Folder/HandoffSocketName from its construction
// until it goes. Whoever holds the lock beside the socket owns the socket file; a socket file
// without a holder is what a window that died left, and is replaced. While another live window
// listens, this one does not (Listening() false, with the reason).
class HandoffServer : public QObject {
    Q_OBJECT

public:
    HandoffServer(const std::string& Folder, QObject* Parent = nullptr);
    ~HandoffServer() override;

    bool Listening() const { return FListener >= 0; }
    const std::string& FailReason() const { return FFailReason; }
    std::string SocketPath() const { return FPath; }

    // Main thread, for each message that arrived whole: its JSON in, the answer's JSON out. A
    // frame over the limit is answered with a refusal without calling it.
    std::function<std::string(const std::string& Json)> OnMessage;

private:
    struct Connection;
    void Accept();
    void Read(Connection* From);
    void Answer(Connection* To, const std::string& Json);
    void Drop(Connection* Gone);

    std::string FPath;
    std::string FFailReason;
    int FLock = -1;
    int FListener = -1;
    std::vector<std::unique_ptr<Connection>> FConnections;
};

// The host's end: sends Json as one frame to the window listening in Folder and returns the
// answer's JSON. Fails at once when nothing listens there ("no Galvora window is running", with
// ENOENT or ECONNREFUSED as its ErrorNumber), when the listener is another user's, or when no
// answer comes within Milliseconds.
Result<std::string> AskWindow(const std::string& Folder, std::string_view Json, int Milliseconds);

// Reads one frame from Descriptor (blocking until it is whole or the stream ends): its JSON, or
// why there is none ("the stream ended before a message", the limit's reason).
Result<std::string> ReadFrameFrom(int Descriptor);
// Writes Bytes whole to Descriptor.
Result<void> WriteAllTo(int Descriptor, std::string_view Bytes);
