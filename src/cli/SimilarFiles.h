#pragma once
// --dedupe=similar: after the transfers, the pictures of the run that look like another of the
// run or of the folder are grouped (curation/SimilarPictures.h), each from a thumbnail decoded
// as the window's preview decodes it, and of each group the one with the most pixels stays.
// The others that this run brought are removed; a file that lay in the folder before the run
// is never removed. What was removed is remembered in the folder, one line each ("name TAB
// kept name"), so that a later run does not fetch it again.
#include "text/Result.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

inline constexpr const char* SimilarRecordName = ".galvora-similar";

// The record of Folder: removed file name -> the name of the one kept. Empty without one.
std::map<std::string, std::string> ReadSimilarRecord(const std::string& Folder);

// The names of the files of Folder that are pictures to compare with: neither journals, nor
// files with a journal (cut), nor the record.
std::vector<std::string> FolderPictures(const std::string& Folder);

struct SimilarRemoval {
    std::size_t Arrival; // place in Arrived
    std::string KeptName;
};

// Groups Before (names in Folder, there before the run) with Arrived (names in Folder that the
// run wrote), removes the arrivals that do not stay, and adds them to the record. A file that
// cannot be decoded is in no group. The removals in the order of Arrived; a failure to remove
// or to write the record is its reason, with what was removed so far.
Result<std::vector<SimilarRemoval>> RemoveSimilar(const std::string& Folder,
                                                  const std::vector<std::string>& Before,
                                                  const std::vector<std::string>& Arrived);
