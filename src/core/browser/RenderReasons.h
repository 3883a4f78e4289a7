#pragma once
// The browser's words for a failed navigation ("net::ERR_NAME_NOT_RESOLVED") in the words the
// HTTP layer uses for the same failure ("host not found"), so that a page reads the same
// whichever way it was loaded.
#include <string>
#include <string_view>

std::string ReasonForNetError(std::string_view BrowserError);
