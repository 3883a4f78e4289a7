// The threshold of similar pictures, measured on the labelled set of bench/similar-set.sh: each
// file decoded as the preview decodes it (a thumbnail), hashed by both hashes of the curation
// room, and for each largest distance: how many variants end in their original's group
// (recall), how many pairs of distinct pictures lie within reach, and how many groups hold
// more than one picture (false merges). Prints a table per hash; no timing.
//
//   bench/similar-set.sh /tmp/similar-set && build/bench/bench_similar /tmp/similar-set
#include "PicturePreview.h"
#include "PreviewDecode.h"
#include "curation/SimilarPictures.h"

#include <QDir>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// One decoded file with one kind of hash. Hash is empty when the thumbnail could not be decoded or
// the hash function gave none; such a sample stays in the list, so code that compares hashes has
// to check it first.
struct Sample {
    std::string Label;   // the picture
    std::string Variant; // "original", "scaled25", ...
    std::optional<PictureHash> Hash;
    MeanColour Colour = 0;
    std::int64_t Pixels = 0;
};

struct Figures {
    int Variants = 0, Found = 0;      // variants, and those in their original's group
    int DistinctPairs = 0, Close = 0; // pairs of distinct pictures, and those within reach
    int Groups = 0, Merged = 0;       // groups, and those of more than one picture
};

// Compares two samples directly, without grouping. Both limits are inclusive, and a sample without
// a hash is alike to nothing; that check has to come first because the hashes are dereferenced
// after it.
bool Alike(const Sample& A, const Sample& B, int Distance, int ColourReach) {
    return A.Hash && B.Hash && HashDistance(*A.Hash, *B.Hash) <= Distance &&
           ColourDistance(A.Colour, B.Colour) <= ColourReach;
}

// Builds the groups afresh for one pair of limits, then counts over them. Samples are known to the
// groups by their index in the list, which is how Kept and Groups lead back to labels.
Figures Measure(const std::vector<Sample>& Samples, int Distance, int ColourReach) {
    Figures f;
    SimilarGroups groups(Distance, ColourReach);
    for (std::size_t i = 0; i < Samples.size(); ++i)
        if (Samples[i].Hash)
            groups.Add(i, {*Samples[i].Hash, Samples[i].Colour, Samples[i].Pixels, 0});
    std::map<std::string, std::size_t> original;
    for (std::size_t i = 0; i < Samples.size(); ++i)
        if (Samples[i].Variant == "original")
            original[Samples[i].Label] = i;
    for (std::size_t i = 0; i < Samples.size(); ++i) {
        const Sample& s = Samples[i];
        // Variants whose label has no original are left out of recall. One without a hash still
        // counts in Variants, so a failed decode is not dropped from the denominator.
        if (s.Variant != "original" && original.contains(s.Label)) {
            ++f.Variants;
            f.Found += groups.Kept(i) == groups.Kept(original[s.Label]);
        }
        // Starting at i + 1 takes each pair once. The pairs are of files, not of labels: two
        // labels with three hashed files each give 9.
        for (std::size_t j = i + 1; j < Samples.size(); ++j)
            if (Samples[j].Label != s.Label && s.Hash && Samples[j].Hash) {
                ++f.DistinctPairs;
                f.Close += Alike(s, Samples[j], Distance, ColourReach);
            }
    }
    for (const std::vector<std::size_t>& group : groups.Groups()) {
        ++f.Groups;
        std::set<std::string> labels;
        for (const std::size_t member : group)
            labels.insert(Samples[member].Label);
        // Only differing labels make a false merge; an original grouped with its own variants has
        // one label and does not count.
        f.Merged += labels.size() > 1;
    }
    return f;
}

// Prints one row per distance from 0 to 22, then the extremes. The farthest figures ignore
// ColourReach, so they come out the same for each reach; the table and the nearest pair depend on
// it.
void Report(const char* Name, const std::vector<Sample>& Samples, int ColourReach) {
    std::printf("\n%s, mean colours at most %d apart\n%8s %8s %8s %14s %14s\n", Name, ColourReach,
                "distance", "recall", "found", "distinct close", "merged groups");
    for (int distance = 0; distance <= 22; distance += 2) {
        const Figures f = Measure(Samples, distance, ColourReach);
        std::printf("%8d %8.3f %4d/%-4d %7d/%-6d %7d/%-6d\n", distance,
                    f.Variants ? double(f.Found) / f.Variants : 0.0, f.Found, f.Variants, f.Close,
                    f.DistinctPairs, f.Merged, f.Groups);
    }
    // Per kind of variant: the farthest from its original, and the nearest two distinct ones.
    std::map<std::string, int> farthest, colour;
    std::map<std::string, const Sample*> original;
    for (const Sample& s : Samples)
        if (s.Variant == "original")
            original[s.Label] = &s;
    // A new map entry starts at 0, so the first distance goes through the same max as later ones.
    // The comma joins both updates into the one statement under the if.
    for (const Sample& s : Samples)
        if (const auto o = original.find(s.Label);
            s.Variant != "original" && o != original.end() && s.Hash && o->second->Hash)
            farthest[s.Variant] =
                std::max(farthest[s.Variant], HashDistance(*s.Hash, *o->second->Hash)),
            colour[s.Variant] =
                std::max(colour[s.Variant], ColourDistance(s.Colour, o->second->Colour));
    std::printf("farthest from the original, by variant:");
    for (const auto& [variant, distance] : farthest)
        std::printf(" %s %d", variant.c_str(), distance);
    std::printf("\nfarthest colour from the original, by variant:");
    for (const auto& [variant, distance] : colour)
        std::printf(" %s %d", variant.c_str(), distance);
    // Only a distance below 64 replaces the start value, so 64 with an empty pair means none was
    // found. On a tie the first pair stays.
    int nearest = 64;
    std::string pair;
    for (std::size_t i = 0; i < Samples.size(); ++i)
        for (std::size_t j = i + 1; j < Samples.size(); ++j)
            if (Samples[i].Label != Samples[j].Label &&
                Alike(Samples[i], Samples[j], 64, ColourReach)) {
                const int d = HashDistance(*Samples[i].Hash, *Samples[j].Hash);
                if (d < nearest) {
                    nearest = d;
                    pair = Samples[i].Label + "__" + Samples[i].Variant + " / " + Samples[j].Label +
                           "__" + Samples[j].Variant;
                }
            }
    std::printf("\nnearest distinct pictures: %d (%s)\n", nearest, pair.c_str());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER (made by bench/similar-set.sh)\n", argv[0]);
        return 2;
    }
    // Has to be set before QGuiApplication is constructed, which picks the platform then; with
    // offscreen no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    std::vector<Sample> dct, difference;
    int unhashed = 0;
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
        // The name is cut at the first "__", and the variant ends at the next dot:
        // cat__scaled25.jpg gives label cat and variant scaled25. Names without "__" are skipped.
        const qsizetype cut = name.indexOf(QStringLiteral("__"));
        if (cut < 0)
            continue;
        const PreviewTile tile =
            DecodePreviewTile(folder.filePath(name), PicturePreview::ThumbnailBox);
        Sample s;
        s.Label = name.left(cut).toStdString();
        s.Variant = name.mid(cut + 2).section(QLatin1Char('.'), 0, 0).toStdString();
        s.Colour = tile.Colour;
        // The cast comes before the multiplication so that the product is computed in 64 bits.
        s.Pixels = static_cast<std::int64_t>(tile.Pixels.width()) * tile.Pixels.height();
        const QImage grey = PreviewGrey(tile.Thumbnail);
        s.Hash = tile.Thumbnail.isNull() ? std::nullopt : DctHash(GreyView(grey));
        // Counts missing DCT hashes only; the difference hash below is not counted.
        unhashed += !s.Hash;
        dct.push_back(s);
        // The same sample is reused with only its hash replaced, so both lists hold the same files
        // in the same order.
        s.Hash = tile.Thumbnail.isNull() ? std::nullopt : DifferenceHash(GreyView(grey));
        difference.push_back(s);
    }
    std::printf("%zu pictures, %d without a hash\n", dct.size(), unhashed);
    // Each hash is reported with a reach of 255 and then with the program's own, which shows what
    // the tighter colour limit changes in recall and merges.
    for (const int reach : {255, SimilarColourReach}) {
        Report("DCT hash (32x32, low 8x8 against their median)", dct, reach);
        Report("difference hash (9x8)", difference, reach);
    }
    std::printf("\nthe program groups by: DCT hash, largest distance %d, colours %d apart\n",
                SimilarDistance, SimilarColourReach);
    return 0;
}
