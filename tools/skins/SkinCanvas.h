#pragma once

// A small software canvas for painting the skin images: shapes are given as signed distance
// functions (negative inside, in pixels) and covered analytically over one pixel, so edges are
// anti-aliased without supersampling. Only basic IEEE arithmetic and sqrt are used, so the same
// program paints the same bytes on every run.
//
// Units: pixels of the image being painted; pixel (x, y) is sampled at its centre (x + 0.5, y + 0.5).
// Colours are 0..1 per channel, straight (not premultiplied) alpha.
// Threads: a canvas belongs to one thread; nothing here is shared.

#include <cstdint>
#include <functional>
#include <vector>

namespace corvato::skins
{

struct Rgba
{
    double r = 0, g = 0, b = 0, a = 0;
};

// 0xAARRGGBB, as the framework writes colours.
Rgba argb (std::uint32_t value) noexcept;
Rgba mix (Rgba from, Rgba to, double t) noexcept;
Rgba withAlpha (Rgba c, double alpha) noexcept;

double clamp01 (double v) noexcept;
double smoothstep (double edge0, double edge1, double v) noexcept;

// Signed distances (pixels; negative inside).
double roundedRectDistance (double px, double py, double x0, double y0, double x1, double y1, double radius) noexcept;
double segmentDistance (double px, double py, double ax, double ay, double bx, double by) noexcept;

// Arc-length position of the point of a rounded rectangle's outline nearest to (px, py), measured
// clockwise from the left end of the top edge; used for dashed outlines.
double roundedRectPerimeterPosition (double px, double py, double x0, double y0, double x1, double y1, double radius) noexcept;

class Canvas
{
public:
    Canvas (int width, int height);

    int getWidth() const noexcept  { return width; }
    int getHeight() const noexcept { return height; }

    // Paints every pixel of the box [x0, x1) x [y0, y1) (clipped to the canvas) with the colour that
    // paint gives at its centre, weighted by coverage at its centre (0..1), source-over.
    void paint (double x0, double y0, double x1, double y1,
                const std::function<double (double, double)>& coverage,
                const std::function<Rgba (double, double)>& colour);

    // Coverage of a shape with this signed distance over one pixel.
    static double fillCoverage (double distance) noexcept  { return clamp01 (0.5 - distance); }
    // Coverage of a line of this width centred on the shape's outline.
    static double strokeCoverage (double distance, double lineWidth) noexcept;

    // The pixels as 8-bit rows, RGB (alpha dropped; the canvas must be opaque) or RGBA straight.
    // ditherAmount > 0 adds a fixed pseudo-random offset of up to +-ditherAmount / 2 levels before
    // rounding, which breaks the banding of slow gradients.
    std::vector<std::uint8_t> toBytes (bool withAlpha, double ditherAmount) const;

private:
    int width = 0, height = 0;
    std::vector<double> pixels;  // premultiplied r, g, b, a per pixel
};

} // namespace corvato::skins
