#pragma once
// A site that gives its page and its pictures only to clients of today: a request whose
// User-Agent names "MSIE" (the program's own picture requests) is refused with 403, as sites
// do that let a browser render the page and then refuse anything else. /page.html shows the
// two pictures /one.gif and /two.gif; every request is kept with its headers.
#include "RawHttpServer.h"
#include "RenderedSite.h"

#include <string>
#include <vector>

namespace galvora_test {

class BrowserOnlySite {
public:
    BrowserOnlySite()
        : Server([](const RawRequest& r, RawConnection& c) {
              const std::string path = r.Target.substr(0, r.Target.find('?'));
              const bool page = path == "/page.html";
              const bool known = page || path == "/one.gif" || path == "/two.gif";
              if (!known || r.Header("User-Agent").find("MSIE") != std::string::npos) {
                  c.Send(HttpHead(known ? "HTTP/1.1 403 Forbidden" : "HTTP/1.1 404 Not Found",
                                  {"Content-Length: 0"}));
                  return;
              }
              const std::string body =
                  page ? std::string(R"(<img src="one.gif"><img src="two.gif">)") : TinyPicture;
              c.Send(HttpHead("HTTP/1.1 200 OK",
                              {page ? "Content-Type: text/html" : "Content-Type: image/gif",
                               "Content-Length: " + std::to_string(body.size())}) +
                     body);
          }) {}

    // The User-Agent of each request of ours for Path: those that carry the date stamp the
    // program puts on its picture requests (the browser's own carry none).
    std::vector<std::string> OurAgents(const std::string& Path) const {
        std::vector<std::string> agents;
        for (const RawRequest& r : Server.Requests())
            if (r.Target.rfind(Path + "?", 0) == 0)
                agents.push_back(r.Header("User-Agent"));
        return agents;
    }
    // The User-Agent the page was asked for with first (by the browser that rendered it).
    std::string PageAgent() const {
        for (const RawRequest& r : Server.Requests())
            if (r.Target == "/page.html")
                return r.Header("User-Agent");
        return {};
    }

    RawHttpServer Server;
};

} // namespace galvora_test
