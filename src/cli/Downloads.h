#pragma once
// The downloads of a run, open from before the first page is read: the pictures of a page start
// as soon as it and every page before it are over, while the later pages of an album still load
// (or render), and the list of --input joins at the end. Named one by one as the window names
// its list (ListNamer), so that either front end continues the other's folder. Once the list is
// closed, the run goes on until every picture has its outcome, and then says what happened.
#include "Collect.h"
#include "Options.h"
#include "Progress.h"
#include "StopSignals.h"
#include "download/DownloadRunner.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

class Downloads {
public:
    // Folder: made already. The transfers start from the event loop.
    Downloads(const Options& Given, const std::string& Folder, StopSignals& Stop);
    Downloads(const Downloads&) = delete;
    Downloads& operator=(const Downloads&) = delete;

    // List.Pictures[From...] join the downloads: those --type wants, and not those an earlier
    // --dedupe=similar run removed as alike.
    void Take(const PictureList& List, std::size_t From);
    // The pages are read: the live line is the downloads' from now on.
    void PagesRead();
    // Pictures joined so far.
    std::size_t Count() const { return FRunner.Jobs().size(); }
    // Closes the list and runs every transfer to its end (at once, when Stopped: the stop came
    // while the pages loaded), then reports. Returns the exit status.
    int Finish(const std::vector<LeftOut>& Twins, const std::vector<FailedPage>& FailedPages,
               bool Stopped);

private:
    std::size_t ReportOutcomes(const std::vector<LeftOut>& LeftOuts,
                               const std::vector<FailedPage>& FailedPages) const;
    bool RemoveSimilarArrivals() const;

    const Options& FGiven;
    const std::string FFolder;
    StopSignals& FStop;
    const bool FSimilar;
    DownloadSettings FSettings;
    ListNamer FNamer;
    // With --dedupe=similar: what earlier runs removed (name -> the one kept), the pictures
    // left out for it, and the files that were there before the run (compared with, never
    // removed).
    std::map<std::string, std::string> FRemoved;
    std::vector<LeftOut> FLeftOut;
    std::vector<std::string> FBefore;
    DownloadRunner FRunner;
    Progress FProgress;
};
