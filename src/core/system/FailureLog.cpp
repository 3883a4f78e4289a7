/*
 * Joins address and reason into one line before any output.
 */
#include "system/FailureLog.h"

#include <cstdio>
#include <string>

void ReportFailure(std::string_view Address, std::string_view Reason) {
    std::string line = "galvora: ";
    line.append(Address);
    line.append(": ");
    line.append(Reason);
    line += '\n';
    // One fwrite holds the stream's lock throughout.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}
