/*
 * Canvas keeps premultiplied RGBA as doubles, all zero at the start. paint composites a colour
 * over each pixel centre inside a box, weighted by a coverage function, using source-over. toBytes
 * converts the result to 8-bit rows with an optional per-pixel dither. The free functions supply
 * colours and distances for coverage and dash functions: signed distance to a rounded rectangle or
 * a segment, and a position along a rounded rectangle's outline. The noise is a pure hash of pixel
 * and channel, so the same painting always gives the same bytes.
 */
#include "tools/skins/SkinCanvas.h"

#include <algorithm>
#include <cmath>

namespace corvato::skins
{

Rgba argb (std::uint32_t value) noexcept
{
    // 0xAARRGGBB to components in 0..1; 0x80FF0000 gives red 1 with alpha 128/255, about 0.502.
    return { ((value >> 16) & 0xff) / 255.0, ((value >> 8) & 0xff) / 255.0,
             (value & 0xff) / 255.0, ((value >> 24) & 0xff) / 255.0 };
}

Rgba mix (Rgba from, Rgba to, double t) noexcept
{
    // t is clamped, so the result never leaves the span between the two colours.
    t = clamp01 (t);
    return { from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t,
             from.b + (to.b - from.b) * t, from.a + (to.a - from.a) * t };
}

Rgba withAlpha (Rgba c, double alpha) noexcept
{
    c.a = alpha;
    return c;
}

double clamp01 (double v) noexcept
{
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

double smoothstep (double edge0, double edge1, double v) noexcept
{
    const double t = clamp01 ((v - edge0) / (edge1 - edge0));
    // Clamped Hermite ease: v halfway between the edges gives 0.5, and values beyond an edge give
    // 0 or 1.
    return t * t * (3.0 - 2.0 * t);
}

double roundedRectDistance (double px, double py, double x0, double y0, double x1, double y1, double radius) noexcept
{
    const double cx = (x0 + x1) * 0.5, cy = (y0 + y1) * 0.5;
    const double hx = (x1 - x0) * 0.5 - radius, hy = (y1 - y0) * 0.5 - radius;
    const double qx = std::abs (px - cx) - hx, qy = std::abs (py - cy) - hy;
    const double ox = std::max (qx, 0.0), oy = std::max (qy, 0.0);
    // Negative inside, zero on the outline. For a 10×10 box with radius 2, the centre gives hx =
    // -3 + ... ending at -3 - 2 = -5, its distance to the edge.
    return std::sqrt (ox * ox + oy * oy) + std::min (std::max (qx, qy), 0.0) - radius;
}

double segmentDistance (double px, double py, double ax, double ay, double bx, double by) noexcept
{
    const double dx = bx - ax, dy = by - ay;
    const double lengthSquared = dx * dx + dy * dy;
    // Projects onto the segment and clamps to its ends; a zero-length segment measures to a.
    const double t = lengthSquared > 0.0 ? clamp01 (((px - ax) * dx + (py - ay) * dy) / lengthSquared) : 0.0;
    const double ex = px - (ax + t * dx), ey = py - (ay + t * dy);
    return std::sqrt (ex * ex + ey * ey);
}

namespace
{
    // Approximate arc length along a quarter circle of the given radius, from its start to the
    // direction (along, across) seen from its centre (along: component on the start direction,
    // across: on the end direction, both >= 0). A pseudo-angle instead of atan keeps library
    // trigonometry out of the pixels; it is close enough for a dash pattern.
    double quarterArc (double along, double across, double radius) noexcept
    {
        const double a = std::abs (along), b = std::abs (across);
        if (a + b <= 0.0)
            return 0.0;
        // 0 on the start direction, 1 on the end direction, and exactly 0.5 at 45°; other angles
        // are approximate.
        const double t = b / (a + b);
        return radius * 1.5707963267948966 * t;
    }
}

double roundedRectPerimeterPosition (double px, double py, double x0, double y0, double x1, double y1, double radius) noexcept
{
    const double w = (x1 - x0) - 2.0 * radius, h = (y1 - y0) - 2.0 * radius;
    const double arc = radius * 1.5707963267948966;
    const double lx = x0 + radius, rx = x1 - radius, ty = y0 + radius, by = y1 - radius;

    // Runs clockwise from the top-left end of the top edge: top, top-right arc, right,
    // bottom-right arc, bottom (leftwards), bottom-left arc, left (upwards), top-left arc. The
    // total is 2w+2h+4·arc. Points between the straight edges take the nearer side of the centre
    // line.
    if (px >= lx && px <= rx)
        return py < (y0 + y1) * 0.5 ? (px - lx) : (w + arc + h + arc + (rx - px));
    if (py >= ty && py <= by)
        return px > (x0 + x1) * 0.5 ? (w + arc + (py - ty)) : (2.0 * w + 3.0 * arc + h + (by - py));
    if (px > rx && py < ty)  return w + quarterArc (ty - py, px - rx, radius);
    if (px > rx && py > by)  return w + arc + h + quarterArc (px - rx, py - by, radius);
    if (px < lx && py > by)  return 2.0 * w + 2.0 * arc + h + quarterArc (py - by, lx - px, radius);
    return 2.0 * w + 3.0 * arc + 2.0 * h + quarterArc (lx - px, ty - py, radius);
}

Canvas::Canvas (int w, int h)
    : width (w), height (h), pixels (static_cast<size_t> (w) * static_cast<size_t> (h) * 4, 0.0)
{
}

double Canvas::strokeCoverage (double distance, double lineWidth) noexcept
{
    // Full coverage within lineWidth/2 - 0.5 of the line and none beyond lineWidth/2 + 0.5. For
    // lineWidth 2, distance 1 gives 0.5.
    return clamp01 (0.5 - (std::abs (distance) - lineWidth * 0.5));
}

void Canvas::paint (double x0, double y0, double x1, double y1,
                    const std::function<double (double, double)>& coverage,
                    const std::function<Rgba (double, double)>& colour)
{
    const int ix0 = std::max (0, static_cast<int> (std::floor (x0)));
    const int iy0 = std::max (0, static_cast<int> (std::floor (y0)));
    // The box is clipped to the canvas and treated as half-open after rounding outwards.
    const int ix1 = std::min (width, static_cast<int> (std::ceil (x1)));
    const int iy1 = std::min (height, static_cast<int> (std::ceil (y1)));

    for (int y = iy0; y < iy1; ++y)
    {
        for (int x = ix0; x < ix1; ++x)
        {
            const double cx = x + 0.5, cy = y + 0.5;
            const double cover = coverage (cx, cy);
            if (cover <= 0.0)
                continue;

            const Rgba c = colour (cx, cy);
            // Coverage scales the colour's own alpha, and the clamp keeps out-of-range products
            // within 0..1.
            const double a = clamp01 (c.a * cover);
            double* p = &pixels[(static_cast<size_t> (y) * static_cast<size_t> (width) + static_cast<size_t> (x)) * 4];
            p[0] = c.r * a + p[0] * (1.0 - a);
            p[1] = c.g * a + p[1] * (1.0 - a);
            p[2] = c.b * a + p[2] * (1.0 - a);
            // Source-over on premultiplied values, so pixel channels never exceed their alpha.
            p[3] = a + p[3] * (1.0 - a);
        }
    }
}

namespace
{
    // A fixed pseudo-random number in 0..1 for a pixel and a channel.
    double hashNoise (int x, int y, int channel) noexcept
    {
        std::uint32_t h = static_cast<std::uint32_t> (x) * 0x8da6b343u
                        ^ static_cast<std::uint32_t> (y) * 0xd8163841u
                        ^ static_cast<std::uint32_t> (channel) * 0xcb1ab31fu;
        h ^= h >> 15;
        h *= 0x2c1b3c6du;
        h ^= h >> 12;
        h *= 0x297a2d39u;
        h ^= h >> 15;
        // Keeps 24 bits and divides by 2^24, so the value lies in [0, 1).
        return (h & 0xffffffu) / 16777216.0;
    }

    std::uint8_t toByte (double v, double offset) noexcept
    {
        // Rounds to the nearest level after adding the offset; a ditherAmount of 1 moves values by
        // up to half a level either way.
        const double scaled = std::floor (clamp01 (v) * 255.0 + 0.5 + offset);
        return static_cast<std::uint8_t> (scaled < 0.0 ? 0.0 : (scaled > 255.0 ? 255.0 : scaled));
    }
}

std::vector<std::uint8_t> Canvas::toBytes (bool withAlphaChannel, double ditherAmount) const
{
    const int channels = withAlphaChannel ? 4 : 3;
    std::vector<std::uint8_t> out (static_cast<size_t> (width) * static_cast<size_t> (height) * static_cast<size_t> (channels));
    size_t o = 0;

    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const double* p = &pixels[(static_cast<size_t> (y) * static_cast<size_t> (width) + static_cast<size_t> (x)) * 4];
            const double a = p[3];

            for (int c = 0; c < 3; ++c)
            {
                // RGBA output un-premultiplies the colour. RGB output keeps the premultiplied
                // value, which is the colour composited over black.
                const double straight = a > 0.0 ? p[c] / a : 0.0;
                const double offset = ditherAmount > 0.0 ? (hashNoise (x, y, c) - 0.5) * ditherAmount : 0.0;
                // Fully transparent pixels write 0 whatever the dither.
                out[o++] = a > 0.0 ? toByte (withAlphaChannel ? straight : p[c], offset) : 0;
            }

            if (withAlphaChannel)
                out[o++] = toByte (a, 0.0);
        }
    }

    return out;
}

} // namespace corvato::skins
