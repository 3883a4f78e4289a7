#pragma once
// A page load that tells a page from a failure, for front ends that must say why nothing was
// found. It makes the same request as the window's page fetcher.
#include <string>

struct PageLoad {
    bool Loaded = false; // the server answered with a success status
    int Status = 0;      // of the final response; 0 when there was none
    std::string Text;    // the body when loaded
    std::string Reason;  // why not, when not loaded
};

PageLoad LoadPage(const std::string& Address);
