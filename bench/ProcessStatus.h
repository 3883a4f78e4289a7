#pragma once
// A size from a process's status file in /proc ("VmRSS:", "VmHWM:", ...), in KiB; 0 when the
// file or the field is missing.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

inline long long StatusKiB(const char* Field, const std::string& Status = "/proc/self/status") {
    std::ifstream status(Status);
    for (std::string line; std::getline(status, line);)
        if (line.rfind(Field, 0) == 0)
            return std::atoll(line.c_str() + std::strlen(Field));
    return 0;
}
