/*
 * Turns grey samples into 64-bit hashes and gathers pictures whose hashes and mean colours are
 * near into groups. Both hash functions shrink the picture with Reduce first and give nullopt when
 * there are no samples or too little variation. SimilarGroups is a union-find forest in FMembers:
 * Add links a new member to earlier ones, and Root finds the place that stands for a group. Best
 * members and sizes are derived by Refresh only when a query follows an Add, so queries pass
 * through it before reading FBest or FSize.
 */
#include "curation/SimilarPictures.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>

namespace {

constexpr int DctSide = 32;
constexpr int LowSide = 8;

// Below this, the low frequencies are noise: the picture is one colour, or nearly. Measured in
// grey levels of the 32x32 reduction: a mean absolute coefficient under one level.
constexpr double FlatEnergy = 1.0;

// Box averages of Picture on a Columns x Rows grid: each sample the mean of the pixels its cell
// covers, so that a picture of any size reduces alike.
bool Reduce(const GreyPicture& Picture, int Columns, int Rows, std::vector<double>& Out) {
    if (!Picture.Samples || Picture.Width <= 0 || Picture.Height <= 0)
        return false;
    Out.assign(static_cast<std::size_t>(Columns * Rows), 0.0);
    for (int y = 0; y < Rows; ++y) {
        const int top = y * Picture.Height / Rows;
        // A picture smaller than the grid would give empty cells and a division by zero below.
        // With Height 4 and Rows 8, cell 0 would end at 1 * 4 / 8 = 0; it is raised to 1, so
        // neighbouring cells share a row.
        const int bottom = std::max(top + 1, (y + 1) * Picture.Height / Rows);
        for (int x = 0; x < Columns; ++x) {
            const int left = x * Picture.Width / Columns;
            const int right = std::max(left + 1, (x + 1) * Picture.Width / Columns);
            long sum = 0;
            for (int row = top; row < bottom; ++row) {
                const std::uint8_t* line = Picture.Samples + row * Picture.Stride;
                for (int column = left; column < right; ++column)
                    sum += line[column];
            }
            Out[static_cast<std::size_t>(y * Columns + x)] =
                static_cast<double>(sum) / ((bottom - top) * (right - left));
        }
    }
    return true;
}

// cos((2x+1) u pi / 2N) for the low frequencies u of a side of DctSide.
const std::array<double, LowSide * DctSide>& CosineTable() {
    // Built on the first call, then shared. The row for u = 0 is all ones, so that coefficient is
    // a plain sum; no scaling factor is applied to any row.
    static const std::array<double, LowSide* DctSide> table = [] {
        std::array<double, LowSide * DctSide> t{};
        for (int u = 0; u < LowSide; ++u)
            for (int x = 0; x < DctSide; ++x)
                t[static_cast<std::size_t>(u * DctSide + x)] =
                    std::cos((2 * x + 1) * u * std::numbers::pi / (2 * DctSide));
        return t;
    }();
    return table;
}

} // namespace

std::optional<PictureHash> DctHash(const GreyPicture& Picture) {
    std::vector<double> grey;
    if (!Reduce(Picture, DctSide, DctSide, grey))
        return std::nullopt;
    const auto& cosine = CosineTable();
    // Rows first, then columns, only for the low frequencies that the hash reads.
    std::array<double, LowSide * DctSide> rows{};
    // Splitting the transform in two passes takes 32*8*32 + 8*8*32 = 10240 products instead of
    // 64*1024 = 65536.
    for (int y = 0; y < DctSide; ++y)
        for (int u = 0; u < LowSide; ++u) {
            double sum = 0;
            for (int x = 0; x < DctSide; ++x)
                sum += grey[static_cast<std::size_t>(y * DctSide + x)] *
                       cosine[static_cast<std::size_t>(u * DctSide + x)];
            rows[static_cast<std::size_t>(y * LowSide + u)] = sum;
        }
    std::array<double, LowSide * LowSide> low{};
    for (int v = 0; v < LowSide; ++v)
        for (int u = 0; u < LowSide; ++u) {
            double sum = 0;
            for (int y = 0; y < DctSide; ++y)
                sum += rows[static_cast<std::size_t>(y * LowSide + u)] *
                       cosine[static_cast<std::size_t>(v * DctSide + y)];
            low[static_cast<std::size_t>(v * LowSide + u)] = sum;
        }
    // The mean brightness (the first coefficient) says nothing of the picture's shapes.
    double energy = 0;
    for (std::size_t i = 1; i < low.size(); ++i)
        energy += std::abs(low[i]);
    // The coefficients are unscaled sums, so the threshold grows with DctSide: the 63 counted ones
    // must average at least 32.
    if (energy / (low.size() - 1) < FlatEnergy * DctSide)
        return std::nullopt;
    // Sorted as a copy, because the position in low decides the bit.
    std::array<double, LowSide* LowSide> sorted = low;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    // Element 32 of 64, the upper of the two middle ones; with the strict comparison below at most
    // 31 bits are set.
    const double median = sorted[sorted.size() / 2];
    PictureHash hash = 0;
    for (std::size_t i = 0; i < low.size(); ++i)
        if (low[i] > median)
            hash |= PictureHash{1} << i;
    return hash;
}

std::optional<PictureHash> DifferenceHash(const GreyPicture& Picture) {
    std::vector<double> grey;
    if (!Reduce(Picture, 9, 8, grey))
        return std::nullopt;
    PictureHash hash = 0;
    double change = 0;
    // Nine columns give eight neighbour pairs a row, hence 64 bits. Equal neighbours leave their
    // bit clear.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const double left = grey[static_cast<std::size_t>(y * 9 + x)];
            const double right = grey[static_cast<std::size_t>(y * 9 + x + 1)];
            change += std::abs(right - left);
            if (right > left)
                hash |= PictureHash{1} << (y * 8 + x);
        }
    if (change / 64 < FlatEnergy)
        return std::nullopt;
    return hash;
}

int HashDistance(PictureHash A, PictureHash B) {
    return std::popcount(A ^ B);
}

int ColourDistance(MeanColour A, MeanColour B) {
    int most = 0;
    // Channels are cast to int before subtracting, as an unsigned difference would wrap. 0x102030
    // against 0x10282C differs by 4, 8 and 0, which gives 8.
    for (int shift = 0; shift < 24; shift += 8)
        most = std::max(most, std::abs(static_cast<int>((A >> shift) & 0xFF) -
                                       static_cast<int>((B >> shift) & 0xFF)));
    return most;
}

std::size_t SimilarGroups::Root(std::size_t Place) {
    while (FMembers[Place].Parent != Place) {
        // Each step hangs Place on its grandparent, which shortens the path for later calls; this
        // is why even the queries change FMembers.
        FMembers[Place].Parent = FMembers[FMembers[Place].Parent].Parent;
        Place = FMembers[Place].Parent;
    }
    return Place;
}

bool SimilarGroups::Before(const Member& A, const Member& B) const {
    if (A.Picture.Pixels != B.Picture.Pixels)
        return A.Picture.Pixels > B.Picture.Pixels;
    if (A.Picture.Bytes != B.Picture.Bytes)
        return A.Picture.Bytes > B.Picture.Bytes;
    // Add takes an index once, so two different members never tie and the choice does not depend
    // on the order of adding.
    return A.Index < B.Index;
}

void SimilarGroups::Add(std::size_t Index, const SimilarCandidate& Picture) {
    if (Index >= FPlace.size())
        FPlace.resize(Index + 1, -1);
    // A repeated index keeps the picture it was first added with.
    if (FPlace[Index] >= 0)
        return;
    const std::size_t place = FMembers.size();
    FPlace[Index] = static_cast<std::ptrdiff_t>(place);
    FMembers.push_back({Index, Picture, place});
    for (std::size_t other = 0; other < place; ++other)
        if (HashDistance(FMembers[other].Picture.Hash, Picture.Hash) <= FMaxDistance &&
            ColourDistance(FMembers[other].Picture.Colour, Picture.Colour) <= FColourReach) {
            // Both roots are looked up anew for each match, since an earlier match may have moved
            // place under another root. A picture near two separate groups thus merges them.
            const std::size_t a = Root(other), b = Root(place);
            if (a != b)
                FMembers[std::max(a, b)].Parent = std::min(a, b);
        }
    // Needed even without a match: the new member has no entry in FBest and FSize yet.
    FStale = true;
}

void SimilarGroups::Refresh() {
    if (!FStale)
        return;
    FBest.assign(FMembers.size(), 0);
    FSize.assign(FMembers.size(), 0);
    for (std::size_t place = 0; place < FMembers.size(); ++place) {
        const std::size_t root = Root(place);
        // A size of 0 marks the group's first member, taken without comparing, because FBest[root]
        // still holds the filler 0, which may be a member of another group.
        if (FSize[root]++ == 0 || Before(FMembers[place], FMembers[FBest[root]]))
            FBest[root] = place;
    }
    FStale = false;
}

std::size_t SimilarGroups::Kept(std::size_t Index) {
    if (Index >= FPlace.size() || FPlace[Index] < 0)
        return Index;
    Refresh();
    return FMembers[FBest[Root(static_cast<std::size_t>(FPlace[Index]))]].Index;
}

std::vector<std::size_t> SimilarGroups::StandsFor(std::size_t Index) {
    std::vector<std::size_t> others;
    // Kept comes first because it refreshes; it also returns an unknown Index unchanged, so the
    // range checks are still needed.
    if (Kept(Index) != Index || Index >= FPlace.size() || FPlace[Index] < 0)
        return others;
    const std::size_t root = Root(static_cast<std::size_t>(FPlace[Index]));
    for (std::size_t place = 0; place < FMembers.size(); ++place)
        if (FMembers[place].Index != Index && Root(place) == root)
            others.push_back(FMembers[place].Index);
    // Members were collected in the order of adding, which need not be list order.
    std::sort(others.begin(), others.end());
    return others;
}

std::size_t SimilarGroups::StandsForCount(std::size_t Index) {
    if (Kept(Index) != Index || Index >= FPlace.size() || FPlace[Index] < 0)
        return 0;
    // FSize counts Index itself, so it is at least 1 here.
    return FSize[Root(static_cast<std::size_t>(FPlace[Index]))] - 1;
}

std::vector<std::vector<std::size_t>> SimilarGroups::Groups() {
    Refresh();
    // Indexed by root place; places that are not roots stay empty and are skipped with the single
    // pictures.
    std::vector<std::vector<std::size_t>> byRoot(FMembers.size());
    for (std::size_t place = 0; place < FMembers.size(); ++place)
        byRoot[Root(place)].push_back(FMembers[place].Index);
    std::vector<std::vector<std::size_t>> groups;
    for (std::size_t root = 0; root < byRoot.size(); ++root) {
        std::vector<std::size_t>& members = byRoot[root];
        if (members.size() < 2)
            continue;
        const std::size_t kept = FMembers[FBest[root]].Index;
        // Members 9, 2, 5 with 5 kept become 2, 5, 9, then 2, 9, then 5, 2, 9.
        std::sort(members.begin(), members.end());
        std::erase(members, kept);
        members.insert(members.begin(), kept);
        groups.push_back(std::move(members));
    }
    std::sort(groups.begin(), groups.end(),
              [](const auto& A, const auto& B) { return A.front() < B.front(); });
    return groups;
}
