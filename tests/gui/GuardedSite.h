#pragma once
// A site with hotlink protection, for tests of the Referer a picture request carries: a path may
// demand an exact Referer and answers 403 to any request without it. Pages and open paths
// answer everyone; every request is kept with its headers.
#include "RawHttpServer.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace galvora_test {

inline std::string PathOf(const std::string& Target) {
    return Target.substr(0, Target.find('?'));
}

class GuardedSite {
public:
    GuardedSite() : FServer([this](const RawRequest& r, RawConnection& c) { Answer(r, c); }) {}

    void Serve(const std::string& Path, std::string Body, std::string NeededReferer = {}) {
        std::lock_guard lock(FMutex);
        FRoutes[Path] = {std::move(Body), std::move(NeededReferer)};
    }
    std::string Url(const std::string& Path) const { return FServer.Url(Path); }
    std::string Origin() const { return FServer.Url("/"); }
    // Referer header of each request for Path (empty: none sent); absent when never asked.
    std::vector<std::pair<bool, std::string>> referers(const std::string& Path) const {
        std::vector<std::pair<bool, std::string>> out;
        for (const RawRequest& r : FServer.Requests())
            if (PathOf(r.Target) == Path)
                out.emplace_back(r.HasHeader("Referer"), r.Header("Referer"));
        return out;
    }

private:
    void Answer(const RawRequest& r, RawConnection& c) {
        std::unique_lock lock(FMutex);
        const auto found = FRoutes.find(PathOf(r.Target));
        const bool known = found != FRoutes.end();
        const auto [body, needed] = known ? found->second : std::pair<std::string, std::string>{};
        lock.unlock();
        if (!known || (!needed.empty() && r.Header("Referer") != needed)) {
            const std::string refused = known ? "hotlinking refused" : "";
            c.Send(HttpHead(known ? "HTTP/1.1 403 Forbidden" : "HTTP/1.1 404 Not Found",
                            {"Content-Length: " + std::to_string(refused.size())}) +
                   refused);
            return;
        }
        c.Send(HttpHead("HTTP/1.1 200 OK", {"Content-Length: " + std::to_string(body.size())}) +
               body);
    }

    std::mutex FMutex;
    std::map<std::string, std::pair<std::string, std::string>> FRoutes;
    RawHttpServer FServer; // last: its threads stop before the members above go
};

} // namespace galvora_test
