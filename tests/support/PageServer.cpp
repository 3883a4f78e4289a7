/*
 * Serves prepared answers on a loopback port from a thread of its own, including broken ones:
 * connections cut off, stalled or never answered. The Serve methods build a Route and store it by
 * path through Set, and the handler made in the constructor records each GET request and plays the
 * route found. FMutex guards the routes, the recorded requests and the release flag. Handlers held
 * open wait for that flag, which the destructor raises before it stops the server and joins the
 * thread.
 */
#include "PageServer.h"

#include <chrono>
#include <httplib.h>
#include <stdexcept>

namespace galvora_test {

// One prepared answer. It is not changed once Set has stored it, so handlers can read it without
// the lock.
struct PageServer::Route {
    enum class Kind { Body, Redirect, Cut, Stall, Silence };
    Kind kind = Kind::Body;
    int status = 200;
    std::string body; // the whole body, or what is sent before the cut or the stall
    std::string contentType = "text/html";
    std::string target;
    // The length announced for Cut and Stall; it has to exceed the size of body for the client to
    // notice that bytes are missing.
    std::size_t declared = 0;
};

PageServer::PageServer() : FServer(std::make_unique<httplib::Server>()) {
    FServer->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        // A shared copy of the pointer outlives the lock, so a test may replace the route while
        // this answer is still being sent.
        std::shared_ptr<const Route> route;
        {
            std::lock_guard lock(FMutex);
            // Recorded before the lookup, so requests that end in a 404 are listed too.
            FRequests.push_back({req.method, req.path, req.get_header_value("User-Agent"),
                                 req.get_header_value("Accept-Encoding"),
                                 req.get_header_value("Referer"), req.get_header_value("Cookie"),
                                 req.get_header_value("Accept")});
            const auto found = FRoutes.find(req.path);
            if (found != FRoutes.end())
                route = found->second;
        }
        if (!route) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        switch (route->kind) {
        case Route::Kind::Body:
            res.status = route->status;
            res.set_content(route->body, route->contentType.c_str());
            return;
        case Route::Kind::Redirect:
            res.status = route->status;
            res.set_header("Location", route->target);
            res.set_content(route->body, "text/html");
            return;
        case Route::Kind::Silence:
            // Held until the server goes away; whatever follows reaches no client any more.
            WaitForRelease();
            res.status = 500;
            return;
        case Route::Kind::Cut:
        case Route::Kind::Stall:
            res.status = 200;
            // With a body of 5 bytes and 10 declared, the first call at offset 0 sends the 5 and
            // the next, at offset 5, ends the transfer, after the release in a stall. With an
            // empty body the first call does so.
            res.set_content_provider(
                route->declared, route->contentType.c_str(),
                [this, route](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset == 0 && !route->body.empty())
                        return sink.write(route->body.data(), route->body.size());
                    if (route->kind == Route::Kind::Stall)
                        WaitForRelease();
                    return false; // breaks the connection off
                });
            return;
        }
    });
    // Binding here, before the thread starts, makes the port known to Url as soon as the object
    // exists; a failure throws while there is no thread to join.
    FPort = FServer->bind_to_any_port("127.0.0.1");
    if (FPort <= 0)
        throw std::runtime_error("PageServer: cannot bind a loopback port");
    // The socket already listens: connections wait in its queue until the loop runs.
    FThread = std::thread([this] {
        FServer->listen_after_bind();
        // Also reached when listening fails at once, so that the destructor's loop does not wait
        // for a server that will never run.
        FListenEnded = true;
    });
}

PageServer::~PageServer() {
    {
        std::lock_guard lock(FMutex);
        // Set under the lock, so that a handler between its check and its wait cannot miss the
        // wake-up.
        FReleasing = true;
    }
    // Must come before the stop and the join, as a handler still held in WaitForRelease would keep
    // the server's thread from ending.
    FReleased.notify_all();
    // A stop reaches only a server that runs: one whose thread has not begun to listen yet (a
    // test that is over at once) would otherwise wait in accept for ever.
    while (!FServer->is_running() && !FListenEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    FServer->stop();
    FThread.join();
}

std::string PageServer::Url(std::string_view Path) const {
    // Path has to begin with a slash, since it follows the port directly.
    return "http://127.0.0.1:" + std::to_string(FPort) + std::string(Path);
}

void PageServer::Set(const std::string& Path, std::shared_ptr<const Route> Answer) {
    std::lock_guard lock(FMutex);
    // A second answer for the same path replaces the first, for requests that come later.
    FRoutes[Path] = std::move(Answer);
}

void PageServer::WaitForRelease() {
    std::unique_lock lock(FMutex);
    // Returns at once when the release has already happened. The caller must not hold FMutex,
    // which is locked here.
    FReleased.wait(lock, [this] { return FReleasing; });
}

void PageServer::Serve(const std::string& Path, std::string Body, int Status,
                       std::string ContentType) {
    auto r = std::make_shared<Route>();
    r->kind = Route::Kind::Body;
    r->status = Status;
    r->body = std::move(Body);
    r->contentType = std::move(ContentType);
    Set(Path, std::move(r));
}

void PageServer::ServeRedirect(const std::string& Path, const std::string& Target, int Status,
                               std::string Body) {
    auto r = std::make_shared<Route>();
    r->kind = Route::Kind::Redirect;
    r->status = Status;
    r->target = Target;
    r->body = std::move(Body);
    Set(Path, std::move(r));
}

void PageServer::ServeCut(const std::string& Path, std::string Head, std::size_t DeclaredLength) {
    auto r = std::make_shared<Route>();
    r->kind = Route::Kind::Cut;
    r->body = std::move(Head);
    r->declared = DeclaredLength;
    Set(Path, std::move(r));
}

void PageServer::ServeStall(const std::string& Path, std::string Head, std::size_t DeclaredLength) {
    auto r = std::make_shared<Route>();
    r->kind = Route::Kind::Stall;
    r->body = std::move(Head);
    r->declared = DeclaredLength;
    Set(Path, std::move(r));
}

void PageServer::ServeSilence(const std::string& Path) {
    auto r = std::make_shared<Route>();
    r->kind = Route::Kind::Silence;
    Set(Path, std::move(r));
}

std::vector<PageServer::Request> PageServer::Requests() const {
    std::lock_guard lock(FMutex);
    // Returns a copy made under the lock, in the order of arrival, so the caller can read it while
    // requests go on.
    return FRequests;
}

} // namespace galvora_test
