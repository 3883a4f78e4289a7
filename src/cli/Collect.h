#pragma once
// What galvora-get downloads, in this order: the pictures of the page addresses and of the
// pages of the album they lead to (next pages, followed pages), then the addresses of the list.
// Each address once; the later of two that differ in letter case alone is left out with a word.
#include "Options.h"
#include "StopSignals.h"
#include "text/CaseFreeSet.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct Picture {
    std::string Address;
    std::string Referer;
    // The encoding of the page it came from (empty: none, for an address given by hand): the
    // window names the file of an address that is not UTF-8 by it, and so must we.
    std::string Charset;
    // The User-Agent to ask for it with (a rendered page's browser's); empty: the program's.
    std::string Agent = {};
};

// A picture address left out before any transfer, with why; reported as a skipped picture is.
struct LeftOut {
    std::string Address;
    std::string Reason;
};

// The pictures to download in the order found, each address once. Two addresses that differ
// only in letter case are one picture, by the duplicate rule of the window's lists; the later
// one is left out with a word, as a server that tells case apart may hold two files.
class PictureList {
public:
    void Add(Picture Found) {
        const auto [first, added] = FFirst.try_emplace(CaseFreeKey(Found.Address), Pictures.size());
        if (added)
            Pictures.push_back(std::move(Found));
        else if (const std::string& kept = Pictures[first->second].Address; kept != Found.Address)
            Twins.push_back(
                {std::move(Found.Address), "same address as " + kept + " apart from letter case"});
    }
    // Once every address is in: a long list would keep a key per address through the whole run.
    void Close() { std::unordered_map<std::string, std::size_t>().swap(FFirst); }

    std::vector<Picture> Pictures;
    std::vector<LeftOut> Twins; // in the order found
private:
    std::unordered_map<std::string, std::size_t> FFirst; // case-free key -> place in Pictures
};

// A page that could not be loaded, with why; a failure like a picture's.
struct FailedPage {
    std::string Address;
    std::string Reason;
};

// Says each left-out picture, a line each.
void ReportLeftOut(const std::vector<LeftOut>& LeftOuts);

// True when --type takes the address (every address without --type).
bool OfWantedType(const Options& Given, const std::string& Address);

// A stop before the transfers began: nothing is on disk yet that the stop could cut. Says so
// and returns the exit status.
int Interrupted(int Signal, const std::string& While = {});

// The addresses of --input (none without it), the pattern of each line expanded. Read before
// any page is loaded, so that a bad line ends the run before anything is fetched. An exit
// status when the run should end now.
std::optional<int> ReadInput(const Options& Given, StopSignals& Stop,
                             std::vector<std::string>& Addresses);

// The pictures of the page addresses and of the pages they lead to, in page order, into List;
// the pages that could not be loaded into FailedPages. As soon as a page and every page before
// it are over, its pictures are in List and Taken is called with the place of the first new
// one, while later pages still load. A stop signal ends the loads at once. An exit status when
// the run should end now: a stop, no browser to render with, or not one page address that
// could be loaded.
std::optional<int> CollectFromPages(const Options& Given, const CaseFreeSet& Blacklist,
                                    StopSignals& Stop, PictureList& List,
                                    std::vector<FailedPage>& FailedPages,
                                    const std::function<void(std::size_t From)>& Taken);
