#pragma once

// A minimal PNG encoder for the skin generator: 8-bit RGB or RGBA, no interlace, no ancillary
// chunks, each row filtered with the filter that gives the smallest sum of absolute differences,
// deflated by zlib (level 6, filtered strategy). The output depends only on the pixels (and the
// zlib version), so regenerating the skins gives the same bytes.
//
// Threads: pure function, any thread.

#include <cstdint>
#include <vector>

namespace corvato::skins
{

// rows: height rows of width pixels, 3 (RGB) or 4 (RGBA) bytes each, top row first.
// Returns the PNG file bytes, or nothing when the buffer does not match the size or zlib fails.
std::vector<std::uint8_t> encodePng (const std::vector<std::uint8_t>& rows, int width, int height, bool withAlpha);

} // namespace corvato::skins
