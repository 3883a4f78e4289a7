#include "curation/SimilarPictures.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A grey picture drawn by a function of where a pixel lies (0..1 across, 0..1 down), so that
// the same scene can be had at any size.
struct Drawn {
    std::vector<std::uint8_t> Samples;
    int Width = 0;
    int Height = 0;
    GreyPicture View() const { return {Samples.data(), Width, Height, Width}; }
};

template <class F> Drawn Draw(int Width, int Height, F Scene) {
    Drawn d{std::vector<std::uint8_t>(static_cast<std::size_t>(Width * Height)), Width, Height};
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            const double v = Scene((x + 0.5) / Width, (y + 0.5) / Height);
            d.Samples[static_cast<std::size_t>(y * Width + x)] =
                static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
        }
    return d;
}

// A hill lit from the left, a dark disc and a sky: shapes at several scales, as in a photograph.
double Landscape(double X, double Y) {
    const double sky = Y < 0.4 ? 200 - 100 * Y : 0;
    const double hill = Y >= 0.4 ? 60 + 120 * X * (1 - Y) : 0;
    const double disc = std::hypot(X - 0.7, Y - 0.25) < 0.12 ? -120 : 0;
    return sky + hill + disc + 15 * std::sin(40 * X) * std::sin(30 * Y);
}

// Another scene: stripes that darken downwards and a bright square.
double Stripes(double X, double Y) {
    const double square = X > 0.2 && X < 0.45 && Y > 0.5 && Y < 0.8 ? 90 : 0;
    return 40 + 100 * (std::sin(9 * X + 2 * Y) > 0) * (1 - Y) + square;
}

TEST(SimilarPictures, VariantsOfOnePictureStayWithinReachAndOtherPicturesDoNot) {
    const Drawn original = Draw(120, 90, Landscape);
    const std::optional<PictureHash> hash = PerceptualHash(original.View());
    ASSERT_TRUE(hash);
    const struct {
        const char* Name;
        Drawn Picture;
        bool Alike;
    } cases[] = {
        {"a thumbnail", Draw(32, 24, Landscape), true},
        {"the original at three times the size", Draw(360, 270, Landscape), true},
        {"stretched a little", Draw(128, 90, Landscape), true},
        {"brighter", Draw(120, 90, [](double X, double Y) { return Landscape(X, Y) + 25; }), true},
        {"a caption in a corner",
         Draw(120, 90,
              [](double X, double Y) {
                  // Letters: strokes across a band at the foot.
                  const bool stroke = X < 0.25 && Y > 0.95 && std::fmod(X * 60, 1.0) < 0.4;
                  return stroke ? 255 : Landscape(X, Y);
              }),
         true},
        {"cut by 3% at each edge",
         Draw(113, 85,
              [](double X, double Y) { return Landscape(0.03 + X * 0.94, 0.03 + Y * 0.94); }),
         true},
        {"mirrored", Draw(120, 90, [](double X, double Y) { return Landscape(1 - X, Y); }), false},
        {"upside down", Draw(120, 90, [](double X, double Y) { return Landscape(X, 1 - Y); }),
         false},
        {"another scene", Draw(120, 90, Stripes), false},
    };
    for (const auto& c : cases) {
        const std::optional<PictureHash> other = PerceptualHash(c.Picture.View());
        ASSERT_TRUE(other) << c.Name;
        const int distance = HashDistance(*hash, *other);
        EXPECT_EQ(distance <= SimilarDistance, c.Alike) << c.Name << ": " << distance;
    }
}

TEST(SimilarPictures, APictureWithoutDetailHasNoHash) {
    // One colour (of any shade) would otherwise hash alike whatever the colour: every plain
    // placeholder of a page would be "similar" to every other.
    const struct {
        const char* Name;
        Drawn Picture;
    } cases[] = {
        {"black", Draw(64, 64, [](double, double) { return 0.0; })},
        {"yellow's grey", Draw(64, 48, [](double, double) { return 170.0; })},
        {"one pixel", Draw(1, 1, [](double, double) { return 90.0; })},
        {"nothing", Drawn{}},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(DctHash(c.Picture.View())) << c.Name;
        EXPECT_FALSE(DifferenceHash(c.Picture.View())) << c.Name;
    }
    EXPECT_TRUE(DifferenceHash(Draw(64, 64, Landscape).View()));
}

TEST(SimilarPictures, HashDistanceCountsTheBitsThatDiffer) {
    EXPECT_EQ(HashDistance(0, 0), 0);
    EXPECT_EQ(HashDistance(0b1011, 0b0001), 2);
    EXPECT_EQ(HashDistance(~PictureHash{0}, 0), 64);
}

// Hashes that lie within reach of each other as the test says, far from all else.
constexpr PictureHash Near(PictureHash Base, int Bits) {
    return Base ^ ((PictureHash{1} << Bits) - 1);
}
constexpr PictureHash A = 0xF0F0F0F0F0F0F0F0ULL;
constexpr PictureHash B = 0x0F0F0F0F0F0F0F0FULL;

TEST(SimilarPictures, TheGroupKeepsTheMostPixelsThenTheMostBytesThenTheFirstListed) {
    const struct {
        const char* Name;
        std::vector<SimilarCandidate> Pictures; // in list order
        std::vector<std::vector<std::size_t>> Groups;
    } cases[] = {
        {"alone", {{A, 0, 100, 10}}, {}},
        {"the largest stays, wherever listed",
         {{A, 0, 100, 10}, {B, 0, 50, 5}, {Near(A, 3), 0, 400, 30}, {Near(A, 5), 0, 200, 99}},
         {{2, 0, 3}}},
        {"equal pixels: the longer file", {{A, 0, 100, 10}, {Near(A, 2), 0, 100, 12}}, {{1, 0}}},
        {"equal in both: the first listed", {{Near(A, 2), 0, 100, 10}, {A, 0, 100, 10}}, {{0, 1}}},
        {"two groups, ordered by the one that stays",
         {{B, 0, 10, 1}, {A, 0, 10, 1}, {Near(A, 1), 0, 20, 1}, {Near(B, 1), 0, 5, 1}},
         {{0, 3}, {2, 1}}},
        {"within reach of a member, out of reach of the one that stays",
         {{A, 0, 300, 1},
          {Near(A, SimilarDistance), 0, 200, 1},
          {Near(A, 2 * SimilarDistance), 0, 100, 1}},
         {{0, 1, 2}}},
        {"just out of reach", {{A, 0, 300, 1}, {Near(A, SimilarDistance + 1), 0, 200, 1}}, {}},
        // One design in two colourings: the grey hash cannot tell them apart.
        {"alike in grey, apart in colour",
         {{A, 0x204080, 300, 1}, {A, 0x204080 + (SimilarColourReach + 1), 200, 1}},
         {}},
        {"colours near enough",
         {{A, 0x204080, 300, 1}, {A, 0x204080 + (SimilarColourReach << 8), 200, 1}},
         {{0, 1}}},
    };
    for (const auto& c : cases) {
        SimilarGroups groups;
        for (std::size_t i = 0; i < c.Pictures.size(); ++i)
            groups.Add(i, c.Pictures[i]);
        EXPECT_EQ(groups.Groups(), c.Groups) << c.Name;
        for (const std::vector<std::size_t>& group : c.Groups) {
            EXPECT_EQ(groups.StandsFor(group[0]),
                      std::vector<std::size_t>(group.begin() + 1, group.end()))
                << c.Name;
            for (const std::size_t member : group) {
                EXPECT_EQ(groups.Kept(member), group[0]) << c.Name;
                if (member != group[0]) {
                    EXPECT_TRUE(groups.StandsFor(member).empty()) << c.Name;
                }
            }
        }
    }
}

TEST(SimilarPictures, APictureThatArrivesLaterCanTakeOverItsGroup) {
    // The grid adds pictures as they arrive: the one that stays changes with them.
    SimilarGroups groups;
    groups.Add(4, {A, 0, 100, 10});
    groups.Add(1, {Near(A, 1), 0, 100, 10});
    EXPECT_EQ(groups.Kept(4), 1u);
    groups.Add(7, {Near(A, 2), 0, 900, 10});
    EXPECT_EQ(groups.Kept(4), 7u);
    EXPECT_EQ(groups.StandsFor(7), (std::vector<std::size_t>{1, 4}));
    groups.Add(7, {B, 0, 9000, 10}); // each index once: a second add changes nothing
    EXPECT_EQ(groups.Kept(1), 7u);
    EXPECT_EQ(groups.Kept(3), 3u) << "never added: itself";
}

} // namespace
