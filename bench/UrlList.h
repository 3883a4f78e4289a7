#pragma once
// The address list that bench_transfer hands its clients: one address a line, empty lines
// skipped.
#include <fstream>
#include <string>
#include <vector>

inline std::vector<std::string> ReadUrlList(const char* Path) {
    std::ifstream list(Path);
    std::vector<std::string> urls;
    for (std::string line; std::getline(list, line);)
        if (!line.empty())
            urls.push_back(line);
    return urls;
}
