#pragma once
// galvora-get's options: what one run is asked to do, read from the command line by one table
// of options (long name, short name, argument, help text, handler). --help is made from the same
// table, and the manual page from --help, so an option cannot be added without its help.
#include "browser/PageRender.h"
#include "curation/PictureHeader.h"
#include "text/AddressPattern.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* Program = "galvora-get";

inline constexpr int ExitAllOnDisk = 0;
inline constexpr int ExitSomeFailed = 1;
inline constexpr int ExitBadInput = 2;
// Interrupted: StopSignals::ExitStatus, as a shell reports a program ended by the signal.

inline constexpr int DefaultJobs = 16;

struct Options {
    // The page addresses, their patterns expanded (unless Globs is Off).
    std::vector<std::string> Pages;
    std::optional<std::string> Input;
    // Whether the page addresses and the lines of the list are address patterns.
    Globbing Globs = Globbing::Expand;
    // The album: next pages per page address, and the pages a page links to in its folder.
    std::size_t NextPages = 0;
    bool FollowPages = false;
    std::string AcceptPages;    // narrows the pages followed; empty: all
    std::size_t MaxPages = 200; // pages followed in one run
    std::string Dir = ".";
    std::vector<std::string> Suffixes; // empty: every type
    bool Deep = false;
    bool Render = false;
    std::chrono::milliseconds RenderTimeout = DefaultRenderCap;
    std::optional<std::string> BlacklistFile;
    bool NoBlacklist = false;
    bool ForceJpg = false;
    std::optional<PixelSize> MinSize;
    // --dedupe: equal bytes skipped as they arrive; --dedupe=similar: besides, the smaller
    // pictures that look alike removed at the end of the run.
    enum class Deduping { Off, Bytes, Similar };
    Deduping Dedupe = Deduping::Off;
    int Jobs = DefaultJobs;
    bool List = false;
    bool Quiet = false;
    int Tries = 3; // of a picture; a page is loaded once
    // How every request goes out, pages and pictures alike.
    std::chrono::milliseconds Wait{0};
    std::optional<std::string> CookieFile;
    std::vector<std::string> HeaderLines;
    std::optional<std::string> Agent;

    // What the command line asks for besides a run; an option that asks for it ends the reading.
    enum class Action { Run, Help, Version };
    Action Then = Action::Run;
};

// One line naming what was wrong, on standard error; returns ExitBadInput.
int BadInput(const std::string& What);
// The same for a misuse of the command line, pointing to --help.
int UsageError(const std::string& What);

// Reads the command line into Parsed. Returns an exit status when the program should end now:
// after --help or --version (which it prints), or after a usage error (which it reports).
std::optional<int> ParseOptions(int argc, char** argv, Options& Parsed);
