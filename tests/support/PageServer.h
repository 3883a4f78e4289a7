#pragma once
// A web server on the loopback interface and an ephemeral port, for page-loading tests and
// benches. Each path is given an answer: a body with a status, a redirect, a body that breaks
// off, a body that stalls, or no answer at all. Stalled and silent answers hold until the
// server is destroyed, so a test is bounded only by the client's own time-outs.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace galvora_test {

class PageServer {
public:
    PageServer();
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    int Port() const { return FPort; }
    // "http://127.0.0.1:<port>" followed by Path.
    std::string Url(std::string_view Path = "/") const;

    // Answers Path with Status and Body.
    void Serve(const std::string& Path, std::string Body, int Status = 200,
               std::string ContentType = "text/html");
    // Answers Path with a redirect to Target (an address or a path on this server).
    void ServeRedirect(const std::string& Path, const std::string& Target, int Status = 302,
                       std::string Body = {});
    // Announces DeclaredLength body bytes, sends Head, then closes the connection.
    void ServeCut(const std::string& Path, std::string Head, std::size_t DeclaredLength);
    // Announces DeclaredLength body bytes, sends Head, then sends nothing more.
    void ServeStall(const std::string& Path, std::string Head, std::size_t DeclaredLength);
    // Reads the request and never answers.
    void ServeSilence(const std::string& Path);

    struct Request {
        std::string Method;
        std::string Path;
        std::string UserAgent;
        std::string AcceptEncoding;
        std::string Referer;
        std::string Cookie;
        std::string Accept;
    };
    // Every request received so far, in order.
    std::vector<Request> Requests() const;

private:
    struct Route;
    void Set(const std::string& Path, std::shared_ptr<const Route> Answer);
    void WaitForRelease();

    std::unique_ptr<httplib::Server> FServer;
    std::thread FThread;
    std::atomic<bool> FListenEnded{false};
    int FPort = 0;

    mutable std::mutex FMutex;
    std::condition_variable FReleased;
    bool FReleasing = false;
    std::map<std::string, std::shared_ptr<const Route>> FRoutes;
    std::vector<Request> FRequests;
};

} // namespace galvora_test
