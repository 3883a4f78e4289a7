#pragma once
// The referring page a picture request carries, by the rule browsers apply by default: the
// full page address (without fragment and credentials) when the picture lies on the page's
// own origin, the page's origin alone when it lies elsewhere, and nothing when the request
// would go from https down to http. Empty means: send no Referer at all. Pages and pictures
// that are not http or https addresses give none either.
#include <string>
#include <string_view>

std::string RefererFor(std::string_view PageAddress, std::string_view PictureAddress);
