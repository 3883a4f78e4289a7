#pragma once
// Pictures that look alike though their bytes differ: the same picture saved at another size,
// quality or type, with a caption drawn on, or cut a little at its edges. Each picture gets a
// 64-bit perceptual hash of its grey levels and its mean colour; two pictures are alike when
// their hashes differ in at most MaxDistance bits and their mean colours are near (the grey
// hash alone cannot tell one design in two colourings apart), and a group is every picture
// reached through such pairs. Of a
// group the picture with the most pixels stays, then the one with the most bytes, then the
// first in list order. The hash is made from a small decoded copy (a thumbnail will do): its
// input is grey samples, so that this room needs no image library.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

using PictureHash = std::uint64_t;

// Grey samples (0 black .. 255 white) of a picture, row after row, Stride bytes apart.
struct GreyPicture {
    const std::uint8_t* Samples = nullptr;
    int Width = 0;
    int Height = 0;
    std::ptrdiff_t Stride = 0;
};

// The low frequencies of a 32x32 cosine transform: bit set where a coefficient lies above the
// median of the 64. nullopt for a picture without detail (one colour, or nearly): every such
// picture would get the same hash whatever its colour.
std::optional<PictureHash> DctHash(const GreyPicture& Picture);
// Neighbours on a 9x8 reduction, compared left to right. Kept beside DctHash so that the
// measurement of the labelled set can put the two side by side.
std::optional<PictureHash> DifferenceHash(const GreyPicture& Picture);

// The hash the program groups by, and the largest distance of two pictures of one group,
// chosen on the labelled set (docs/internals/curation.md).
inline std::optional<PictureHash> PerceptualHash(const GreyPicture& Picture) {
    return DctHash(Picture);
}
inline constexpr int SimilarDistance = 12;
// The largest difference of the mean colours of two alike pictures, in levels of the channel
// that differs most.
inline constexpr int SimilarColourReach = 8;

// Bits in which A and B differ.
int HashDistance(PictureHash A, PictureHash B);

// The mean colour of a picture, 0xRRGGBB.
using MeanColour = std::uint32_t;
// Levels (0..255) of the channel in which A and B differ most.
int ColourDistance(MeanColour A, MeanColour B);

// What decides which picture of a group stays.
struct SimilarCandidate {
    PictureHash Hash = 0;
    MeanColour Colour = 0;
    std::int64_t Pixels = 0; // width x height
    std::int64_t Bytes = 0;  // the file's length
};

// The groups of the pictures added so far. Adding costs one comparison with each picture
// added before, so a grid can add pictures as they arrive.
class SimilarGroups {
public:
    explicit SimilarGroups(int MaxDistance = SimilarDistance, int ColourReach = SimilarColourReach)
        : FMaxDistance(MaxDistance), FColourReach(ColourReach) {}

    // Picture Index (its place in the list) joins the groups of every picture within reach.
    // Each index once.
    void Add(std::size_t Index, const SimilarCandidate& Picture);

    // The picture that stays of Index's group: Index itself when it is alone, or not added.
    std::size_t Kept(std::size_t Index);
    // The other members of the group Index stays for, in list order; empty when Index does not
    // stay or is alone.
    std::vector<std::size_t> StandsFor(std::size_t Index);
    // How many StandsFor gives, without listing them: asked for every tile that is painted.
    std::size_t StandsForCount(std::size_t Index);
    // Every group of more than one picture: the one that stays first, then the others in list
    // order; groups in the list order of the one that stays.
    std::vector<std::vector<std::size_t>> Groups();

private:
    struct Member {
        std::size_t Index;
        SimilarCandidate Picture;
        std::size_t Parent; // place in FMembers
    };
    std::size_t Root(std::size_t Place);
    bool Before(const Member& A, const Member& B) const;
    // Where each group's root lies -> its best member; refreshed when a picture has been added.
    void Refresh();

    int FMaxDistance;
    int FColourReach;
    std::vector<Member> FMembers;
    std::vector<std::ptrdiff_t> FPlace; // index -> place in FMembers; -1: not added
    std::vector<std::size_t> FBest;     // root place -> best member's place
    std::vector<std::size_t> FSize;     // root place -> members of its group
    bool FStale = false;
};
