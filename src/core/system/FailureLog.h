#pragma once
// Failures for people who start the program from a terminal: one line each on standard error.
#include <string_view>

// Writes "galvora: <Address>: <Reason>" and a line break to standard error, in one write so
// that lines of several threads never interleave.
void ReportFailure(std::string_view Address, std::string_view Reason);
