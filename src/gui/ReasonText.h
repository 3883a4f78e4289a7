#pragma once
// The core's reasons in the window's words. The core says why something failed in English
// ("timed out", "connection refused", "cut short after 10 of 20 bytes"), and the command line
// and standard error keep those words; whatever the window shows of a reason (a status text,
// the tooltip of a failed download, a tile of the preview) passes through this one table into
// the window's words (Chinese, or their English translation). Numbers, names and nested reasons
// inside a reason are carried over (a nested reason in the window's words too); "HTTP 404" stays as
// it is, and a reason the table does not know (a system's or a library's own words) is shown
// unchanged.
#include <QString>
#include <string_view>

QString ReasonText(std::string_view Reason);
