/*
 * Deletes newly arrived pictures for which the grouping keeps another picture, and notes each
 * deletion in a record file in the same folder. RemoveSimilar decodes and groups arrivals and
 * older files together, but only arrivals are ever deleted. The lines it appends, removed name,
 * tab, kept name, are what ReadSimilarRecord turns back into a map.
 */
#include "SimilarFiles.h"

#include "PreviewDecode.h"
#include "curation/SimilarPictures.h"
#include "text/ByteString.h"

#include <QDir>
#include <QSet>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>

namespace {

// Decoded as the preview decodes its tiles: the same decode gives the same hash.
std::optional<SimilarCandidate> CandidateOf(const std::string& Path) {
    return SimilarCandidateOf(DecodePreviewTile(QtPath(Path), PreviewThumbnailBox));
}

} // namespace

std::map<std::string, std::string> ReadSimilarRecord(const std::string& Folder) {
    std::map<std::string, std::string> removed;
    std::ifstream file(Folder + "/" + SimilarRecordName, std::ios::binary);
    // Split at the first tab: "a.jpg", tab, "b.jpg" gives removed["a.jpg"] = "b.jpg". Lines with
    // no tab or an empty name are skipped, a later line for the same name wins, and a file that
    // cannot be opened gives an empty map.
    for (std::string line; std::getline(file, line);)
        if (const std::size_t tab = line.find('\t'); tab != std::string::npos && tab > 0)
            removed[line.substr(0, tab)] = line.substr(tab + 1);
    return removed;
}

std::vector<std::string> FolderPictures(const std::string& Folder) {
    const QDir dir(QtPath(Folder));
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    // A file with its journal beside it was cut: the listing names both.
    const QSet<QString> listed(entries.begin(), entries.end());
    std::vector<std::string> names;
    for (const QString& entry : entries) {
        const std::string name = BytePath(entry);
        if (name == SimilarRecordName || name.ends_with(".log") ||
            listed.contains(entry + QStringLiteral(".log")))
            continue;
        names.push_back(name);
    }
    return names;
}

Result<std::vector<SimilarRemoval>> RemoveSimilar(const std::string& Folder,
                                                  const std::vector<std::string>& Before,
                                                  const std::vector<std::string>& Arrived) {
    using Out = Result<std::vector<SimilarRemoval>>;
    // Places: the arrivals first, then the files that were there.
    std::vector<std::string> names = Arrived;
    // With 2 arrivals and 3 older files, places 0-1 are arrivals and 2-4 older, so a place below
    // Arrived.size() is also an index into Arrived.
    names.insert(names.end(), Before.begin(), Before.end());
    SimilarGroups groups;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (const std::optional<SimilarCandidate> candidate = CandidateOf(Folder + "/" + names[i]))
            groups.Add(i, *candidate);
    std::vector<SimilarRemoval> removals;
    for (std::size_t i = 0; i < Arrived.size(); ++i)
        if (const std::size_t kept = groups.Kept(i); kept != i)
            removals.push_back({i, names[kept]});
    // Returning before the record is opened matters: opening for append would create an empty
    // file.
    if (removals.empty())
        return Out::Success({});
    std::ofstream record(Folder + "/" + SimilarRecordName, std::ios::binary | std::ios::app);
    std::vector<SimilarRemoval> done;
    for (const SimilarRemoval& removal : removals) {
        const std::string path = Folder + "/" + Arrived[removal.Arrival];
        // Deleted first, recorded after, so a file that could not be removed gets no line. The
        // failure still carries the removals already made.
        if (std::remove(path.c_str()) != 0)
            return Out::Failure("cannot remove " + path + ": " + std::strerror(errno), done);
        record << Arrived[removal.Arrival] << '\t' << removal.KeptName << '\n';
        done.push_back(removal);
    }
    // Buffered lines must be written out before the check, or a full disk could go unnoticed.
    record.flush();
    if (!record)
        return Out::Failure("cannot write " + Folder + "/" + SimilarRecordName, done);
    return Out::Success(std::move(done));
}
