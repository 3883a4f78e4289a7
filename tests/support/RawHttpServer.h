#pragma once
// A scriptable HTTP server on a loopback port of its own, for tests and benches that need a
// server which misbehaves on purpose. It reads each request (head and Content-Length body),
// records it, and hands it to a handler that writes whatever raw bytes it likes: any status,
// a wrong or missing Content-Length, a chunked or cut body, a stall. Each connection runs on a
// thread of its own, so one stalled answer holds up nothing else.
//
//   galvora_test::RawHttpServer server([](const RawRequest& r, RawConnection& c) {
//       c.Send(galvora_test::HttpHead("HTTP/1.1 200 OK", {"Content-Length: 2"}) + "hi");
//   });
//   fetch(server.Url("/a.jpg")); ... server.Requests()[0].Head ...
//
// After the handler returns the connection is closed, unless the handler called KeepAlive().
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace galvora_test {

struct RawRequest {
    int Index = 0;    // order of arrival on this server, from 0
    std::string Head; // request line and header lines up to and including the blank line
    std::string Method;
    std::string Target;
    std::string Body; // as announced by the request's Content-Length
    // The value of the first header of that name (letter case ignored), without outer blanks;
    // empty when absent.
    std::string Header(std::string_view Name) const;
    bool HasHeader(std::string_view Name) const;
};

class RawConnection {
public:
    // Writes the bytes as they are; false once the client has gone.
    bool Send(std::string_view Bytes);
    // Blocks until the client closes the connection or the server stops: a server that never
    // answers (or never finishes an answer).
    void Stall();
    // Reads and serves another request on this connection after the handler returns.
    void KeepAlive() { FKeepAlive = true; }

private:
    friend class RawHttpServer;
    struct Io;
    explicit RawConnection(Io& Channel) : FIo(Channel) {}
    Io& FIo;
    bool FKeepAlive = false;
};

class RawHttpServer {
public:
    using Handler = std::function<void(const RawRequest&, RawConnection&)>;
    // Plain HTTP, or TLS with a certificate made up for this server and signed by itself (no
    // client on the machine trusts it unless given CertificatePem()).
    enum class Transport { Plain, SelfSignedTls };

    // Port 0: one the kernel picks; another that cannot be had throws std::runtime_error.
    explicit RawHttpServer(Handler OnRequest, Transport Mode = Transport::Plain,
                           std::uint16_t Port = 0);
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    std::uint16_t Port() const { return FPort; }
    // "http://127.0.0.1:<port>" (https with TLS) followed by Path.
    std::string Url(std::string_view Path = "/") const;

    // The TLS server's certificate in PEM form, its own authority; empty for plain HTTP.
    std::string CertificatePem() const;

    // Every request read so far, in order of arrival.
    std::vector<RawRequest> Requests() const;
    std::size_t RequestCount() const;
    // Connections accepted so far; TLS handshakes that the client broke off.
    int Connections() const { return FConnections.load(); }
    int TlsHandshakeFailures() const { return FTlsFailures.load(); }
    // Connections open at this moment (accepted and not yet ended).
    int OpenConnections() const { return FOpen.load(); }

    // Guards the server as image hosts do with a per-client connection limit: a request that
    // arrives while more than Limit connections are open is answered "503 Service Temporarily
    // Unavailable" (without reaching the handler) and its connection closed. 0: no limit.
    void AnswerBusyBeyond(int Limit) { FBusyBeyond = Limit; }
    // Requests answered that way so far.
    int BusyAnswers() const { return FBusyAnswers.load(); }

    // Stops accepting, ends every connection (stalled handlers return) and waits for the
    // connection threads. The destructor calls it.
    void Stop();

private:
    struct Client;
    struct TlsContext;
    void AcceptLoop();
    void Serve(Client& Peer);
    void Reap(bool All);
    static void* ServeThread(void* Argument);

    Handler FHandler;
    Transport FMode;
    std::unique_ptr<TlsContext> FTls;
    int FListener = -1;
    std::uint16_t FPort = 0;
    std::atomic<bool> FStopping{false};
    std::atomic<int> FConnections{0};
    std::atomic<int> FTlsFailures{0};
    std::atomic<int> FOpen{0};
    std::atomic<int> FBusyBeyond{0};
    std::atomic<int> FBusyAnswers{0};
    std::thread FAcceptThread;
    mutable std::mutex FMutex;
    std::vector<std::unique_ptr<Client>> FClients;
    std::vector<RawRequest> FRequests;
};

// A response head: the status line, each field on a line of its own, the blank line.
std::string HttpHead(std::string_view StatusLine, std::initializer_list<std::string_view> Fields);
// A 206 answer with the bytes of Whole from From to its end, and Field (e.g. a Last-Modified).
std::string PartialContent(std::string_view Whole, std::size_t From, std::string_view Field);
// Body in chunked transfer coding, ChunkSize bytes a chunk, with the last (empty) chunk.
std::string ChunkedBody(std::string_view Body, std::size_t ChunkSize);
// N bytes of a fixed pattern that changes from position to position, starting at position
// Offset: PatternBytes(a + b) == PatternBytes(a) + PatternBytes(b, Seed, a).
std::string PatternBytes(std::size_t N, unsigned Seed = 1, std::uint64_t Offset = 0);

} // namespace galvora_test
