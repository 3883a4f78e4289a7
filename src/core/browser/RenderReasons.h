#pragma once
// The browser's words for a failed navigation ("net::ERR_NAME_NOT_RESOLVED") in the words the
// HTTP layer uses for the same failure ("host not found"), so that a page reads the same
// whichever way it was loaded.
#include <string>
#include <string_view>

std::string ReasonForNetError(std::string_view BrowserError);

// A failure the browser reported and the HTTP layer has no words for, kept in the browser's own
// ("browser: net::ERR_ABORTED"), and whether a reason is such a one.
std::string InBrowsersWords(std::string_view BrowserError);
bool IsInBrowsersWords(std::string_view Reason);
