/*
 * Serves raw HTTP over a loopback socket for tests. An accept thread turns each connection into a
 * Client with a thread of its own; that thread does the TLS handshake if there is one, cuts the
 * incoming bytes into requests, records each one and passes it to the handler, whose writes go
 * straight back through the same channel. FMutex guards the recorded requests and the client list,
 * while the counters and the stop flag are atomics. Connection threads only shut their sockets
 * down; closing and joining is left to Reap, which runs as new connections arrive and once more
 * when the server stops.
 */
#include "RawHttpServer.h"

#include "text/TextParts.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace galvora_test {

namespace {

std::string_view Trim(std::string_view S) {
    while (!S.empty() && (S.front() == ' ' || S.front() == '\t'))
        S.remove_prefix(1);
    while (!S.empty() && (S.back() == ' ' || S.back() == '\t' || S.back() == '\r'))
        S.remove_suffix(1);
    return S;
}

// Connection threads are many and small.
constexpr std::size_t ConnectionStackBytes = 256 * 1024;

} // namespace

std::string RawRequest::Header(std::string_view Name) const {
    std::string_view rest = Head;
    const auto first = rest.find("\r\n");
    if (first == std::string_view::npos)
        return {};
    rest.remove_prefix(first + 2);
    while (!rest.empty()) {
        const auto end = rest.find("\r\n");
        const std::string_view line = rest.substr(0, end);
        const auto colon = line.find(':');
        if (colon != std::string_view::npos && SameText(Trim(line.substr(0, colon)), Name))
            return std::string(Trim(line.substr(colon + 1)));
        // On the last piece end is npos, and npos + 2 would wrap round to 1, so the loop has to
        // leave before the removal.
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 2);
    }
    return {};
}

// Tells a header that is present but empty from one that is absent, which Header() cannot. Each
// pass drops one line, and the blank line (end == 0) ends the search.
bool RawRequest::HasHeader(std::string_view Name) const {
    std::string_view rest = Head;
    while (true) {
        const auto end = rest.find("\r\n");
        if (end == std::string_view::npos || end == 0)
            return false;
        rest.remove_prefix(end + 2);
        const auto colon = rest.find(':');
        const auto next = rest.find("\r\n");
        // The colon must come before the line's end; otherwise it belongs to a later header.
        if (colon != std::string_view::npos && colon < next &&
            SameText(Trim(rest.substr(0, colon)), Name))
            return true;
    }
}

// ---- TLS: a key and a certificate made on the spot ----

struct RawHttpServer::TlsContext {
    SSL_CTX* Context = nullptr;
    std::string Pem; // the certificate
    static void AddExtension(X509* Certificate, int Nid, const char* Value) {
        // The certificate is given as both issuer and subject, since it signs itself.
        X509V3_CTX context;
        X509V3_set_ctx(&context, Certificate, Certificate, nullptr, nullptr, 0);
        if (X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, Nid, Value)) {
            X509_add_ext(Certificate, extension, -1);
            // X509_add_ext stores a copy, so this one is still ours to free.
            X509_EXTENSION_free(extension);
        }
    }
    ~TlsContext() {
        if (Context)
            SSL_CTX_free(Context);
    }
    TlsContext() {
        Context = SSL_CTX_new(TLS_server_method());
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* certificate = X509_new();
        if (!Context || !key || !certificate)
            throw std::runtime_error("cannot set up TLS");
        // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
        // Valid from an hour ago until a day from now, so a certificate made this second is not
        // refused as not yet valid.
        X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
        X509_set_pubkey(certificate, key);
        X509_NAME* name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        X509_set_issuer_name(certificate, name);
        // Its own authority, for the address it serves: a client told to trust this one
        // certificate accepts the server, every other client refuses it.
        AddExtension(certificate, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(certificate, NID_subject_alt_name, "IP:127.0.0.1");
        // The signature covers the names, dates, key and extensions, so signing comes after all of
        // them are set.
        X509_sign(certificate, key, EVP_sha256());
        if (BIO* out = BIO_new(BIO_s_mem())) {
            PEM_write_bio_X509(out, certificate);
            char* data = nullptr;
            // data points into the BIO's own memory and has to be copied before BIO_free.
            const long size = BIO_get_mem_data(out, &data);
            Pem.assign(data, static_cast<std::size_t>(size));
            BIO_free(out);
        }
        SSL_CTX_use_certificate(Context, certificate);
        SSL_CTX_use_PrivateKey(Context, key);
        // The context holds its own references to the certificate and key, so only the local ones
        // are given up here.
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
};

// ---- one connection ----

struct RawConnection::Io {
    int Fd = -1;
    SSL* Tls = nullptr;

    // Returns a positive count or -1. An orderly end and an error look alike, so callers need only
    // one test.
    long Read(char* Buffer, std::size_t Size) {
        if (Tls) {
            const int n = SSL_read(Tls, Buffer, static_cast<int>(Size));
            return n > 0 ? n : -1;
        }
        for (;;) {
            const ssize_t n = ::recv(Fd, Buffer, Size, 0);
            if (n < 0 && errno == EINTR)
                continue;
            return n > 0 ? static_cast<long>(n) : -1;
        }
    }
    // Repeats until everything is taken, since one send may accept only part of the bytes. Empty
    // input succeeds without touching the socket.
    bool Write(std::string_view Bytes) {
        while (!Bytes.empty()) {
            long n;
            if (Tls) {
                n = SSL_write(Tls, Bytes.data(), static_cast<int>(Bytes.size()));
            } else {
                // Without MSG_NOSIGNAL, writing to a client that has gone would raise SIGPIPE and
                // end the whole test process.
                n = ::send(Fd, Bytes.data(), Bytes.size(), MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR)
                    continue;
            }
            if (n <= 0)
                return false;
            Bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
};

bool RawConnection::Send(std::string_view Bytes) {
    return FIo.Write(Bytes);
}

void RawConnection::Stall() {
    char scratch[4096];
    // Whatever the client still sends is thrown away. Stop() shuts the socket down, which makes
    // the blocked read return.
    while (FIo.Read(scratch, sizeof scratch) > 0) {
    }
}

// State of one connection, shared by its thread and the server. It lives behind a unique_ptr so
// that its address stays the same when FClients grows or the pointer moves to Reap's list.
struct RawHttpServer::Client {
    RawHttpServer* Server = nullptr;
    RawConnection::Io Channel;
    pthread_t Thread{};
    std::atomic<bool> Done{false};
};

// ---- the server ----

RawHttpServer::RawHttpServer(Handler OnRequest, Transport Mode, std::uint16_t Port)
    : FHandler(std::move(OnRequest)), FMode(Mode) {
    if (FMode == Transport::SelfSignedTls)
        FTls = std::make_unique<TlsContext>();
    FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FListener < 0)
        throw std::runtime_error("cannot open the listening socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(Port);
    // A port asked for by number is taken again at once after an earlier test's connections.
    const int reuse = 1;
    if (Port != 0)
        ::setsockopt(FListener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    socklen_t length = sizeof address;
    // getsockname reads back the address actually bound, which is how the port is learned when 0
    // was asked for. On failure the listener is closed here because the destructor does not run
    // after a constructor throws.
    if (::bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(FListener, 4096) != 0 ||
        ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(FListener);
        throw std::runtime_error("cannot listen on the loopback interface");
    }
    FPort = ntohs(address.sin_port);
    // Started last, because the loop uses the listener at once.
    FAcceptThread = std::thread([this] { AcceptLoop(); });
}

RawHttpServer::~RawHttpServer() {
    Stop();
}

std::string RawHttpServer::Url(std::string_view Path) const {
    return std::string(FMode == Transport::SelfSignedTls ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(FPort) + std::string(Path);
}

std::string RawHttpServer::CertificatePem() const {
    return FTls ? FTls->Pem : std::string();
}

std::vector<RawRequest> RawHttpServer::Requests() const {
    std::lock_guard lock(FMutex);
    return FRequests;
}

std::size_t RawHttpServer::RequestCount() const {
    std::lock_guard lock(FMutex);
    return FRequests.size();
}

// Only the first call does the work. It must not come from a handler, as Reap would then join the
// calling thread.
void RawHttpServer::Stop() {
    if (FStopping.exchange(true))
        return;
    ::shutdown(FListener, SHUT_RDWR);
    // Shutting the listener down wakes the blocked accept. The join comes before the close so the
    // loop never uses a closed descriptor, and after it no client can be added.
    if (FAcceptThread.joinable())
        FAcceptThread.join();
    ::close(FListener);
    {
        std::lock_guard lock(FMutex);
        // Only a shutdown: it wakes threads blocked in a read, while the descriptors stay open
        // until those threads are joined.
        for (auto& client : FClients)
            ::shutdown(client->Channel.Fd, SHUT_RDWR);
    }
    Reap(true);
}

// Joins and frees ended connections, or every connection with All, whose sockets must then be shut
// down first or the join could wait on a stalled handler.
void RawHttpServer::Reap(bool All) {
    std::vector<std::unique_ptr<Client>> ended;
    {
        std::lock_guard lock(FMutex);
        for (auto it = FClients.begin(); it != FClients.end();) {
            if (All || (*it)->Done.load()) {
                ended.push_back(std::move(*it));
                it = FClients.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Joined outside the lock: a connection thread takes FMutex to record its request, so waiting
    // for it with the lock held could deadlock.
    for (auto& client : ended) {
        pthread_join(client->Thread, nullptr);
        if (client->Channel.Tls)
            SSL_free(client->Channel.Tls);
        ::close(client->Channel.Fd);
    }
}

void RawHttpServer::AcceptLoop() {
    while (!FStopping.load()) {
        const int fd = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // A signal or a client that left before being accepted concerns no other connection.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            // Out of descriptors: reaping closes the sockets of ended connections, and after a
            // millisecond accept is tried again.
            if (errno == EMFILE || errno == ENFILE) {
                Reap(false);
                ::usleep(1000);
                continue;
            }
            return;
        }
        // Stop() may have begun while this connection was being accepted; it is dropped uncounted.
        if (FStopping.load()) {
            ::close(fd);
            return;
        }
        ++FConnections;
        // Counted before the thread starts, so a connection's own request already finds itself in
        // FOpen.
        ++FOpen;
        // Small writes leave at once, so a handler's separate pieces are not held back to be
        // merged.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        Reap(false);
        auto client = std::make_unique<Client>();
        client->Server = this;
        client->Channel.Fd = fd;
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, ConnectionStackBytes);
        Client* raw = client.get();
        // Held over both creation and listing, so the new thread cannot record a request before
        // its client is in FClients.
        std::lock_guard lock(FMutex);
        if (pthread_create(&raw->Thread, &attributes, &RawHttpServer::ServeThread, raw) == 0) {
            FClients.push_back(std::move(client));
        } else {
            ::close(fd);
            --FOpen;
        }
        pthread_attr_destroy(&attributes);
    }
}

void* RawHttpServer::ServeThread(void* Argument) {
    auto* client = static_cast<Client*>(Argument);
    client->Server->Serve(*client);
    --client->Server->FOpen;
    // Set last, so Reap(false) joins only threads that have nothing left to do but return.
    client->Done = true;
    return nullptr;
}

void RawHttpServer::Serve(Client& Peer) {
    RawConnection::Io& io = Peer.Channel;
    if (FTls) {
        io.Tls = SSL_new(FTls->Context);
        SSL_set_fd(io.Tls, io.Fd);
        if (SSL_accept(io.Tls) != 1) {
            ++FTlsFailures;
            ERR_clear_error();
            ::shutdown(io.Fd, SHUT_RDWR);
            return;
        }
    }
    // Bytes read past the end of one request stay here and begin the next one on the same
    // connection.
    std::string pending;
    char buffer[16384];
    for (;;) {
        std::size_t headEnd;
        while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
            const long n = io.Read(buffer, sizeof buffer);
            if (n <= 0) {
                ::shutdown(io.Fd, SHUT_RDWR);
                return;
            }
            pending.append(buffer, static_cast<std::size_t>(n));
        }
        RawRequest request;
        request.Head = pending.substr(0, headEnd + 4);
        pending.erase(0, headEnd + 4);
        // For "GET /a.jpg HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters
        // from position 4.
        const std::string_view line = std::string_view(request.Head).substr(0, headEnd);
        const auto space = line.find(' ');
        request.Method = std::string(line.substr(0, space));
        if (space != std::string_view::npos) {
            const auto second = line.find(' ', space + 1);
            request.Target = std::string(line.substr(space + 1, second - space - 1));
        }
        const std::string length = request.Header("Content-Length");
        const std::size_t bodyBytes = length.empty() ? 0 : std::stoul(length);
        while (pending.size() < bodyBytes) {
            const long n = io.Read(buffer, sizeof buffer);
            // A client that leaves in mid-body still has its request recorded and handled, with
            // the shorter body.
            if (n <= 0)
                break;
            pending.append(buffer, static_cast<std::size_t>(n));
        }
        request.Body = pending.substr(0, bodyBytes);
        pending.erase(0, std::min(bodyBytes, pending.size()));
        {
            std::lock_guard lock(FMutex);
            // Taken under the same lock as the append, so Index is the request's position in
            // FRequests. Recording comes before the answer, so a test can see a request whose
            // handler stalls.
            request.Index = static_cast<int>(FRequests.size());
            FRequests.push_back(request);
        }
        const int busyBeyond = FBusyBeyond.load();
        // The asking connection counts too: with a limit of 2, a request is refused while 3 are
        // open.
        if (busyBeyond > 0 && FOpen.load() > busyBeyond) {
            ++FBusyAnswers;
            io.Write(HttpHead("HTTP/1.1 503 Service Temporarily Unavailable",
                              {"Content-Length: 0", "Connection: close"}));
            break;
        }
        // Made anew for each request, so a handler has to call KeepAlive() every time it wants
        // another.
        RawConnection connection(io);
        if (FHandler)
            FHandler(request, connection);
        if (!connection.FKeepAlive || FStopping.load())
            break;
    }
    // Tells the TLS client that the stream ends on purpose, before the socket goes down.
    if (io.Tls)
        SSL_shutdown(io.Tls);
    ::shutdown(io.Fd, SHUT_RDWR);
}

std::string HttpHead(std::string_view StatusLine, std::initializer_list<std::string_view> Fields) {
    std::string head(StatusLine);
    head += "\r\n";
    for (std::string_view field : Fields) {
        head += field;
        head += "\r\n";
    }
    head += "\r\n";
    return head;
}

// From must lie below Whole.size(). For 10 bytes and From 4 the length is 6 and the range "bytes
// 4-9/10".
std::string PartialContent(std::string_view Whole, std::size_t From, std::string_view Field) {
    const std::string length = "Content-Length: " + std::to_string(Whole.size() - From);
    const std::string range = "Content-Range: bytes " + std::to_string(From) + "-" +
                              std::to_string(Whole.size() - 1) + "/" + std::to_string(Whole.size());
    return HttpHead("HTTP/1.1 206 Partial Content", {length, range, Field}) +
           std::string(Whole.substr(From));
}

// ChunkSize must not be 0, or the loop would not advance. An empty Body gives just the last chunk.
std::string ChunkedBody(std::string_view Body, std::size_t ChunkSize) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t at = 0; at < Body.size(); at += ChunkSize) {
        const std::size_t n = std::min(ChunkSize, Body.size() - at);
        std::string size;
        // Hex digits come out lowest first and are put in front: 26 gives "a", then "1a".
        for (std::size_t v = n; v; v >>= 4)
            size.insert(size.begin(), hex[v & 15]);
        out += size + "\r\n";
        out += Body.substr(at, n);
        out += "\r\n";
    }
    out += "0\r\n\r\n";
    return out;
}

std::string PatternBytes(std::size_t N, unsigned Seed, std::uint64_t Offset) {
    std::string out(N, '\0');
    for (std::size_t i = 0; i < N; ++i) {
        const std::uint64_t at = Offset + i;
        // Depends on the absolute position alone, which lets a resumed download be compared piece
        // by piece. The shifted term alters the pattern every 512 bytes: with Seed 1, positions 0
        // and 256 both give 29, but 512 gives 36.
        out[i] = static_cast<char>((at * 131u + (at >> 9) * 7u + Seed * 29u) & 0xFF);
    }
    return out;
}

} // namespace galvora_test
