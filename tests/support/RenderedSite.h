#pragma once
// The pages of tests/core/pages/rendered on a loopback server, as tests and benches render
// them: every file of the folder at its path, a small picture at every path expected.txt
// names, a request that never ends at /api/stream and a quick answer at /api/poll.
#include "PageServer.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace galvora_test {

// A 1x1 GIF: small, and a picture to any browser whatever the suffix says.
inline const std::string TinyPicture("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff"
                                     "!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01"
                                     "\x00\x00\x02\x02\x44\x01\x00;",
                                     43);

class RenderedSite {
public:
    // Folder: tests/core/pages/rendered.
    explicit RenderedSite(const std::string& Folder) {
        namespace fs = std::filesystem;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(Folder)) {
            if (!entry.is_regular_file())
                continue;
            const std::string path =
                std::string("/").append(fs::relative(entry.path(), Folder).generic_string());
            std::ifstream file(entry.path(), std::ios::binary);
            std::ostringstream body;
            body << file.rdbuf();
            const std::string suffix = entry.path().extension().string();
            const std::string type = suffix == ".css"    ? "text/css"
                                     : suffix == ".json" ? "application/json"
                                     : suffix == ".txt"  ? "text/plain"
                                                         : "text/html";
            Server.Serve(path, body.str(), 200, type);
        }
        std::ifstream expected(Folder + "/expected.txt");
        for (std::string line; std::getline(expected, line);) {
            const std::size_t colon = line.find(": ");
            if (line.empty() || line[0] == '#' || colon == std::string::npos)
                continue;
            std::istringstream paths(line.substr(colon + 2));
            std::vector<std::string>& list = Expected[std::string("/").append(line, 0, colon)];
            for (std::string path; paths >> path;) {
                list.push_back(path);
                Server.Serve(path, TinyPicture, 200, "image/gif");
            }
        }
        Server.ServeStall("/api/stream", "event 1\n", 1000000);
        Server.Serve("/api/poll", "{}", 200, "application/json");
    }

    // The addresses a rendered acquisition of Page ("/lazy.html") must find, in order.
    std::vector<std::string> ExpectedOf(const std::string& Page) const {
        std::vector<std::string> addresses;
        for (const std::string& path : Expected.at(Page))
            addresses.push_back(Server.Url(path));
        return addresses;
    }

    PageServer Server;
    // Page path -> the picture paths it shows, in document order.
    std::map<std::string, std::vector<std::string>> Expected;
};

} // namespace galvora_test
