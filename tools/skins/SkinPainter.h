#pragma once

// Paints Cantivo's six skin images: the window background (1530 x 681 RGB, shown at two thirds in
// the 1020 x 454 window), the on and off button faces (164 x 63), the chord-cell frame (108 x 78)
// and the green and grey drag tiles (669 x 141), all RGBA but the background.
//
// The background's panels sit where the window lays out its button column, its style panel and its
// result panel; the faces are light so the buttons' dark text reads on them, the frame and the
// tiles are dark so the white texts drawn over them read.
//
// The output is a pure function of this code: the same program writes the same bytes every time.
// Threads: pure functions, any thread.

#include <cstdint>
#include <vector>

namespace corvato::skins
{

struct SkinImage
{
    const char* fileName = "";
    int width = 0;
    int height = 0;
    bool withAlpha = false;
    std::vector<std::uint8_t> png;   // the PNG file; empty when encoding failed
};

// The six images in the order of the resource table: "hatter4.png", "on.png", "off.png",
// "keret.png", "zold.png", "szurke.png".
std::vector<SkinImage> paintSkins();

// Window geometry the background is drawn for (window pixels; the image is 1.5 times larger).
inline constexpr int windowWidth = 1020;
inline constexpr int windowHeight = 454;

} // namespace corvato::skins
