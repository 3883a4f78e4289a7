#pragma once
// The width and height of a picture read from the first bytes of its body, before the rest has
// arrived: JPEG (the frame header may follow any number of APP and COM segments; baseline,
// extended and progressive frames), PNG, GIF, WebP (VP8, VP8L, VP8X), BMP, AVIF (the primary
// item's `ispe` property, turned by its `irot`), ICO (its largest entry; a PNG entry by its own
// header) and SVG (the root's `width` and `height` in px or without a unit, else its `viewBox`).
// A body that begins with none of these is not a picture. Nothing is decoded; the bytes are only
// looked at, and every length a file states is checked against the bytes at hand.
#include <optional>
#include <string>
#include <string_view>

struct PixelSize {
    int Width = 0;
    int Height = 0;
    bool operator==(const PixelSize&) const = default;
};

struct PictureHeader {
    enum class State {
        NeedMore,    // the bytes so far begin like a picture whose size lies further on
        Known,       // Type and Size are read
        Unsized,     // a picture of Type that states no size (an SVG without width, height or
                     // viewBox): drawn at whatever size it is shown
        NotAPicture, // no picture begins like this (or the body ended before its size)
    };
    State Status = State::NeedMore;
    // "jpeg", "png", "gif", "webp", "bmp", "avif", "ico" or "svg" once recognised
    std::string Type;
    PixelSize Size;
    // Of a file that holds several pictures (the sizes of an icon), the one Size is of; 0 for
    // the first, and for every other type.
    int Image = 0;
};

// Reads what FirstBytes (the body from its first byte) tell. Whole: they are the entire body,
// so a header that would need more is cut and the body is not a picture.
PictureHeader ReadPictureHeader(std::string_view FirstBytes, bool Whole);

// "200x200" (also "200X200"): both sides positive decimal numbers; nullopt otherwise.
std::optional<PixelSize> ParsePixelSize(std::string_view Text);

// "16x16"
std::string PixelSizeText(PixelSize Size);

// What a minimum size makes of the first bytes of a body: go on reading, keep, or skip with
// the reason a user reads ("16x16 is smaller than 200x200", "not a picture"). A picture that
// states no size is kept: it is drawn at the size it is shown.
struct SizeVerdict {
    enum class Decision { NeedMore, Keep, Skip };
    Decision Is = Decision::NeedMore;
    std::string Reason; // for Skip
};
SizeVerdict JudgeFirstBytes(std::string_view FirstBytes, bool Whole, PixelSize Minimum);
