/*
 * Paints the six skin images from code on Canvas objects and encodes each one as a PNG; paintSkins
 * returns them. Each image is built from layers painted in call order, each blended over the ones
 * before it. fillBox, strokeBox, dashBox and shadowBox turn a rounded box's signed distance into
 * coverage, while ColourFn lambdas give the colour at each pixel centre. The background is painted
 * at 1.5 image pixels per window pixel, so layout coordinates go through windowBox or an explicit
 * multiply by scale. No time, file or random state is read; every input is a constant.
 */
#include "tools/skins/SkinPainter.h"

#include "tools/skins/PngEncoder.h"
#include "tools/skins/SkinCanvas.h"

#include <algorithm>
#include <cmath>

namespace corvato::skins
{
namespace
{
    using ColourFn = std::function<Rgba (double, double)>;

    // A rounded rectangle in image pixels, corners (x0, y0) and (x1, y1), with a corner radius.
    struct Box
    {
        double x0, y0, x1, y1, radius;
    };

    ColourFn solid (Rgba c)
    {
        return [c] (double, double) { return c; };
    }

    // t is 0 at y0 and 1 at y1; samples above or below the box, such as in anti-aliased fringes,
    // get t outside 0..1, which is passed to mix as is. y1 must differ from y0.
    ColourFn verticalGradient (Rgba top, Rgba bottom, double y0, double y1)
    {
        return [=] (double, double y) { return mix (top, bottom, (y - y0) / (y1 - y0)); };
    }

    double boxDistance (const Box& b, double x, double y) noexcept
    {
        return roundedRectDistance (x, y, b.x0, b.y0, b.x1, b.y1, b.radius);
    }

    // The paint region is grown 1 px on each side so the anti-aliased fringe, which reaches 0
    // coverage only at distance 0.5 outside the outline, is included.
    void fillBox (Canvas& canvas, const Box& b, const ColourFn& colour)
    {
        canvas.paint (b.x0 - 1, b.y0 - 1, b.x1 + 1, b.y1 + 1,
                      [&b] (double x, double y) { return Canvas::fillCoverage (boxDistance (b, x, y)); },
                      colour);
    }

    // A line of lineWidth whose centre runs inset pixels inside the box's outline.
    void strokeBox (Canvas& canvas, const Box& b, double inset, double lineWidth, const ColourFn& colour)
    {
        // Adding inset moves the line's centre inward. For example, inset 0.75 with width 1.5
        // fills the band from the outline to 1.5 px inside it; a negative inset, as in paintPanel,
        // puts the line outside.
        canvas.paint (b.x0 - 1, b.y0 - 1, b.x1 + 1, b.y1 + 1,
                      [&b, inset, lineWidth] (double x, double y)
                      { return Canvas::strokeCoverage (boxDistance (b, x, y) + inset, lineWidth); },
                      colour);
    }

    // A dashed line along the outline of the box shrunk by inset.
    void dashBox (Canvas& canvas, const Box& b, double inset, double lineWidth, double dash, double gap, Rgba colour)
    {
        // The inner radius shrinks by the inset and is floored at 0, so the inner corners stay
        // concentric with the outer ones.
        const Box inner { b.x0 + inset, b.y0 + inset, b.x1 - inset, b.y1 - inset, std::max (0.0, b.radius - inset) };
        canvas.paint (b.x0, b.y0, b.x1, b.y1,
                      [=] (double x, double y)
                      {
                          const double across = Canvas::strokeCoverage (boxDistance (inner, x, y), lineWidth);
                          // Pixels off the line skip the perimeter walk.
                          if (across <= 0.0)
                              return 0.0;
                          // s is the position within one dash period of dash + gap. With dash 14
                          // and gap 9 the period is 23, so a point 50 px along the outline has s =
                          // 4.
                          const double s = std::fmod (roundedRectPerimeterPosition (x, y, inner.x0, inner.y0, inner.x1, inner.y1, inner.radius), dash + gap);
                          // The dash ramps in over its first pixel and out after its length. For
                          // dash 14: s = 0 gives 0.5, s = 5 gives 1, s = 14 gives 0.5, and s = 20
                          // gives min (20.5, -5.5) clamped to 0.
                          const double along = clamp01 (std::min (s + 0.5, dash - s + 0.5));
                          return across * along;
                      },
                      solid (colour));
    }

    // A soft shadow of the box, moved by (dx, dy) and blurred over blur pixels, drawn only outside
    // the box itself so a translucent fill over it is not darkened.
    void shadowBox (Canvas& canvas, const Box& b, double dx, double dy, double blur, Rgba colour)
    {
        const Box moved { b.x0 + dx, b.y0 + dy, b.x1 + dx, b.y1 + dy, b.radius };
        // The region is the box grown by blur on all sides and stretched by the offset in its
        // direction, plus 1 px for the fringe.
        canvas.paint (b.x0 - blur + std::min (dx, 0.0) - 1, b.y0 - blur + std::min (dy, 0.0) - 1,
                      b.x1 + blur + std::max (dx, 0.0) + 1, b.y1 + blur + std::max (dy, 0.0) + 1,
                      [&] (double x, double y)
                      {
                          // 0 inside the box, 0.5 on its outline and 1 from half a pixel outside,
                          // which keeps the shadow off the box itself.
                          const double outside = clamp01 (boxDistance (b, x, y) + 0.5);
                          // Full strength up to blur / 2 inside the moved box, fading smoothly to
                          // 0 at blur outside it. With blur 22, that is full at distance -11 and
                          // nothing at 22.
                          const double falloff = 1.0 - smoothstep (-blur * 0.5, blur, boxDistance (moved, x, y));
                          return outside * falloff;
                      },
                      solid (colour));
    }

    // Signed distance to a circle outline of radius r around (cx, cy), optionally with a gap on the
    // right whose half-angle has the given cosine and sine (a "C").
    double ringDistance (double x, double y, double cx, double cy, double r, bool withGap, double gapCos, double gapSin) noexcept
    {
        // Unsigned distance to the centre line of the ring; callers subtract half the stroke width
        // to get a filled stroke.
        const double dx = x - cx, dy = y - cy;
        const double length = std::sqrt (dx * dx + dy * dy);

        // dx / length is the cosine of the point's angle from the +x axis, so a larger value means
        // nearer the right-hand side; the length > 0 test avoids dividing by zero at the centre.
        if (withGap && length > 0.0 && dx / length > gapCos)
        {
            // (ex, cy - ey) and (ex, cy + ey) are the arc's ends at the gap edges; inside the gap,
            // the distance to the nearer end gives the stroke round caps.
            const double ex = cx + r * gapCos, ey = r * gapSin;
            const double ax = x - ex, ay1 = y - (cy - ey), ay2 = y - (cy + ey);
            return std::min (std::sqrt (ax * ax + ay1 * ay1), std::sqrt (ax * ax + ay2 * ay2));
        }

        return std::abs (length - r);
    }

    //==============================================================================================
    // The window background.

    constexpr double scale = 1.5;  // image pixels per window pixel

    // Converts a window rectangle to image pixels. For example, (24, 84, 479, 156, 14) becomes
    // (36, 126) to (754.5, 360) with radius 21.
    Box windowBox (double x, double y, double w, double h, double radius)
    {
        return { x * scale, y * scale, (x + w) * scale, (y + h) * scale, radius * scale };
    }

    void paintBackdrop (Canvas& canvas)
    {
        const double w = canvas.getWidth(), h = canvas.getHeight();
        const Rgba top = argb (0xff1d2432), bottom = argb (0xff0f131a);
        const Rgba glow = argb (0xff2c3a55), warm = argb (0xff3b2b24);

        // Coverage 1 everywhere with alpha forced to 1 below fills every pixel opaquely, as the
        // RGB encoding of the background needs.
        canvas.paint (0, 0, w, h, [] (double, double) { return 1.0; },
                      [=] (double x, double y)
                      {
                          Rgba c = mix (top, bottom, y / h);

                          // A cool glow from the upper left and a faint warm one from the lower right.
                          const double gx = (x - w * 0.22) / (w * 0.75), gy = (y + h * 0.15) / (h * 1.1);
                          // g is 1 at the point (0.22 w, -0.15 h) above the image and falls to 0
                          // on an ellipse with radii 0.75 w by 1.1 h; squaring it softens the
                          // fade.
                          const double g = clamp01 (1.0 - std::sqrt (gx * gx + gy * gy));
                          c = mix (c, glow, 0.55 * g * g);

                          const double wx = (x - w * 0.92) / (w * 0.45), wy = (y - h * 1.05) / (h * 0.8);
                          // Same shape, centred at (0.92 w, 1.05 h) below the bottom edge.
                          const double wg = clamp01 (1.0 - std::sqrt (wx * wx + wy * wy));
                          c = mix (c, warm, 0.45 * wg * wg);

                          // Darker corners.
                          const double vx = (x - w * 0.5) / (w * 0.5), vy = (y - h * 0.5) / (h * 0.5);
                          // Radius is measured in half-sizes, so the edge midpoints are at 1 and
                          // the corners at about 1.414; darkening starts at 0.75 and is at most
                          // half strength.
                          const double v = smoothstep (0.75, 1.45, std::sqrt (vx * vx + vy * vy));
                          c = mix (c, argb (0xff05070a), 0.5 * v);
                          c.a = 1.0;
                          return c;
                      });
    }

    void paintPanel (Canvas& canvas, const Box& b)
    {
        // The shadow goes first, offset 4 px down with a 22 px blur, and is kept outside the box
        // so the translucent fill above stays clear.
        shadowBox (canvas, b, 0.0, 4.0, 22.0, argb (0x73000000));
        fillBox (canvas, b, verticalGradient (argb (0x17b4c8e6), argb (0x0c8ca0be), b.y0, b.y1));
        // Rim: brighter along the top, fading down the sides.
        strokeBox (canvas, b, 0.75, 1.5, [b] (double, double y)
                   { return mix (argb (0x33ffffff), argb (0x12ffffff), (y - b.y0) / (b.y1 - b.y0)); });
        // Inset -0.75 puts this dark line from the outline to 1.5 px outside it, framing the
        // lighter inner rim.
        strokeBox (canvas, b, -0.75, 1.5, solid (argb (0x40000000)));
    }

    void paintRecess (Canvas& canvas, const Box& b)
    {
        fillBox (canvas, b, verticalGradient (argb (0x4a05080d), argb (0x2e05080d), b.y0, b.y1));
        // Inner shadow along the top edge and a faint light rim along the bottom.
        canvas.paint (b.x0, b.y0, b.x1, b.y1,
                      [&b] (double x, double y)
                      {
                          const double inside = Canvas::fillCoverage (boxDistance (b, x, y));
                          // Multiplying by fillCoverage keeps the inner shadow inside the rounded
                          // corners; it is strongest at the top edge and gone 7 px down.
                          return inside * (1.0 - smoothstep (0.0, 7.0, y - b.y0));
                      },
                      solid (argb (0x38000000)));
        // The rim runs from fully transparent at the top to faint white at the bottom, centred
        // half a pixel outside the outline.
        strokeBox (canvas, b, -0.5, 1.2, [b] (double, double y)
                   { return mix (argb (0x00ffffff), argb (0x14ffffff), (y - b.y0) / (b.y1 - b.y0)); });
    }

    void paintDivider (Canvas& canvas, double x0, double x1, double y)
    {
        // The band y - 1 to y + 1 holds the 1.2 px line plus its fringe; the line fades in over
        // its first 60 px and out over its last 60.
        canvas.paint (x0, y - 1, x1, y + 1,
                      [=] (double x, double py)
                      {
                          const double fade = smoothstep (x0, x0 + 60, x) * (1.0 - smoothstep (x1 - 60, x1, x));
                          return Canvas::strokeCoverage (py - y, 1.2) * fade;
                      },
                      solid (argb (0x1cffffff)));
    }

    // The product mark in the top band: three stacked pills, like the tones of a chord, and the name
    // in thin geometric capitals.
    void paintWordmark (Canvas& canvas)
    {
        // In image pixels: top 70.5, cap height 33, strokes 3.4 wide. The pills' x positions are
        // also image pixels and are not multiplied by scale.
        const double top = 47 * scale, capHeight = 22 * scale, stroke = 3.4;
        const double bottom = top + capHeight, middle = top + capHeight * 0.5;

        struct Pill { double x0, x1, y; std::uint32_t colour; };
        const Pill pills[] = { { 36.0, 70.0, top + 4.5,          0xffef7a36 },
                               { 44.0, 72.0, middle,             0xfff4a261 },
                               { 36.0, 62.0, bottom - 4.5,       0xfff7d3a8 } };
        // The segment distance minus 3 gives a capsule 6 px thick with round ends; the region adds
        // 5 px for its radius and fringe.
        for (const auto& p : pills)
            canvas.paint (p.x0 - 5, p.y - 5, p.x1 + 5, p.y + 5,
                          [p] (double x, double y) { return Canvas::fillCoverage (segmentDistance (x, y, p.x0, p.y, p.x1, p.y) - 3.0); },
                          solid (argb (p.colour)));

        // Letters C A N T I V O: strokes in a box of capHeight, advancing left to right.
        const double gap = 14.0;
        // Chosen so the ring's outer stroke edge touches the cap box: 14.8 + 1.7 = 16.5, half of
        // 33. The 1.7 offsets used below are likewise half the stroke, keeping stroke ends inside
        // the box.
        const double r = (capHeight - stroke) * 0.5;
        double x = 92.0;
        std::vector<std::function<double (double, double)>> glyphs;

        const double cX = x + capHeight * 0.5;
        glyphs.push_back ([=] (double px, double py) { return ringDistance (px, py, cX, middle, r, true, 0.6428, 0.7660); });
        x += capHeight * 0.92 + gap;

        const double aW = capHeight * 0.92, aL = x, aR = x + aW, aM = x + aW * 0.5;
        glyphs.push_back ([=] (double px, double py)
                          {
                              // Two diagonals meeting at the top centre, with a crossbar at 64 %
                              // of the height set in 24 % of the width from each side.
                              return std::min ({ segmentDistance (px, py, aL, bottom - 1.7, aM, top + 1.7),
                                                 segmentDistance (px, py, aM, top + 1.7, aR, bottom - 1.7),
                                                 segmentDistance (px, py, aL + aW * 0.24, top + capHeight * 0.64,
                                                                  aR - aW * 0.24, top + capHeight * 0.64) });
                          });
        x += aW + gap;

        const double nW = capHeight * 0.78, nL = x + 1.7, nR = x + nW - 1.7;
        glyphs.push_back ([=] (double px, double py)
                          {
                              return std::min ({ segmentDistance (px, py, nL, bottom - 1.7, nL, top + 1.7),
                                                 segmentDistance (px, py, nL, top + 1.7, nR, bottom - 1.7),
                                                 segmentDistance (px, py, nR, bottom - 1.7, nR, top + 1.7) });
                          });
        x += nW + gap;

        const double tW = capHeight * 0.82, tL = x, tR = x + tW, tM = x + tW * 0.5;
        glyphs.push_back ([=] (double px, double py)
                          {
                              return std::min (segmentDistance (px, py, tL + 1.7, top + 1.7, tR - 1.7, top + 1.7),
                                               segmentDistance (px, py, tM, top + 1.7, tM, bottom - 1.7));
                          });
        x += tW + gap;

        const double iX = x + 1.7;
        glyphs.push_back ([=] (double px, double py) { return segmentDistance (px, py, iX, top + 1.7, iX, bottom - 1.7); });
        x += 3.4 + gap;

        const double vW = capHeight * 0.92, vL = x, vR = x + vW, vM = x + vW * 0.5;
        glyphs.push_back ([=] (double px, double py)
                          {
                              return std::min (segmentDistance (px, py, vL, top + 1.7, vM, bottom - 1.7),
                                               segmentDistance (px, py, vM, bottom - 1.7, vR, top + 1.7));
                          });
        x += vW + gap;

        const double oX = x + capHeight * 0.5;
        glyphs.push_back ([=] (double px, double py) { return ringDistance (px, py, oX, middle, r, false, 0, 0); });
        x += capHeight;

        const double textRight = x;
        // All glyphs are painted in one pass through the minimum of their distances, so crossing
        // strokes, as in the A and N, form one shape instead of being blended twice.
        canvas.paint (80.0, top - 4, textRight + 4, bottom + 4,
                      [&glyphs, stroke] (double px, double py)
                      {
                          double d = 1.0e9;
                          for (const auto& g : glyphs)
                              d = std::min (d, g (px, py));
                          // Subtracting half the stroke turns centre-line distance into a filled
                          // 3.4 px stroke.
                          return Canvas::fillCoverage (d - stroke * 0.5);
                      },
                      solid (argb (0xf0ece6dc)));

        // A short accent line under the name.
        canvas.paint (92.0 - 2, bottom + 6, textRight + 2, bottom + 12,
                      [=] (double px, double py)
                      {
                          // Full strength at x = 92, fading to nothing at the right edge of the
                          // name.
                          const double fade = 1.0 - smoothstep (92.0, textRight, px);
                          return Canvas::strokeCoverage (py - (bottom + 9.0), 1.6) * fade;
                      },
                      solid (argb (0xccef7a36)));
    }

    Canvas paintBackground()
    {
        // Integer 3 / 2 matches scale; for example, a 1020 x 454 window gives 1530 x 681.
        Canvas canvas (windowWidth * 3 / 2, windowHeight * 3 / 2);
        // The opaque backdrop must come first; every later layer blends over it.
        paintBackdrop (canvas);
        paintWordmark (canvas);

        // The command column (buttons and drag tile), the style panel and the result panel.
        paintPanel (canvas, windowBox (24, 84, 479, 156, 14));
        paintPanel (canvas, windowBox (517, 84, 479, 156, 14));
        paintPanel (canvas, windowBox (24, 250, 972, 184, 14));

        // Style panel: a rule under the header row and a track for the scrolling help text.
        paintDivider (canvas, 531 * scale, 982 * scale, 142 * scale);
        // Surrounds the mock-up's help-text track, which is at window (540, 175) with size 433 x
        // 22; the recess spans 533..980 by 172..200.
        paintRecess (canvas, windowBox (533, 172, 447, 28, 10));

        // Result panel: a rule under the title and variant buttons, and the track of the chord cells.
        paintDivider (canvas, 38 * scale, 982 * scale, 337 * scale);
        // Surrounds the chord cells, which the mock-up draws at window y 360..412 from x 66,
        // inside 351..423.
        paintRecess (canvas, windowBox (44, 351, 932, 72, 12));
        return canvas;
    }

    //==============================================================================================
    // Button faces, frame and tiles.

    Canvas paintButtonFace (bool on)
    {
        Canvas canvas (164, 63);
        // The body is inset in the 164 x 63 canvas so the shadow, offset 2.5 px down, has room
        // below it.
        const Box body { 3.0, 2.0, 161.0, 58.0, 14.0 };
        shadowBox (canvas, body, 0.0, 2.5, 4.5, argb (0x80000000));

        if (on)
        {
            fillBox (canvas, body, verticalGradient (argb (0xffffc994), argb (0xffee7f3a), body.y0, body.y1));
            // The highlight fades to transparent by 1 / 1.6 = 62.5 % of the height; further down,
            // t exceeds 1 and goes unclamped to mix.
            strokeBox (canvas, body, 2.2, 1.4, [body] (double, double y)
                       { return mix (argb (0xb3fff3e6), argb (0x00fff3e6), (y - body.y0) / (body.y1 - body.y0) * 1.6); });
            // A darker outline from the edge to 1.2 px inside, drawn after the highlight so it
            // stays on top.
            strokeBox (canvas, body, 0.6, 1.2, solid (argb (0xffa94a17)));
        }
        else
        {
            fillBox (canvas, body, verticalGradient (argb (0xfff1f3f6), argb (0xffc2c9d3), body.y0, body.y1));
            strokeBox (canvas, body, 2.2, 1.4, [body] (double, double y)
                       { return mix (argb (0xccffffff), argb (0x00ffffff), (y - body.y0) / (body.y1 - body.y0) * 1.6); });
            strokeBox (canvas, body, 0.6, 1.2, solid (argb (0xff6f7a88)));
        }

        return canvas;
    }

    Canvas paintFrame()
    {
        Canvas canvas (108, 78);
        // A 1.5 px margin on each side holds the anti-aliased rim of the 2 px outline at inset 1.
        const Box cell { 1.5, 1.5, 106.5, 76.5, 13.0 };
        fillBox (canvas, cell, verticalGradient (argb (0xeb2a3444), argb (0xeb18202b), cell.y0, cell.y1));
        strokeBox (canvas, cell, 4.0, 1.0, solid (argb (0x14ffffff)));
        strokeBox (canvas, cell, 1.0, 2.0, [cell] (double, double y)
                   { return mix (argb (0xb3dfe7f2), argb (0x80aeb9c8), (y - cell.y0) / (cell.y1 - cell.y0)); });
        return canvas;
    }

    Canvas paintTile (bool green)
    {
        Canvas canvas (669, 141);
        // Both tiles share this geometry and layer order; only the colours differ.
        const Box tile { 4.0, 3.0, 665.0, 134.0, 26.0 };
        shadowBox (canvas, tile, 0.0, 3.0, 5.0, argb (0x8c000000));

        const Rgba top = green ? argb (0xff2a8354) : argb (0xff4c525c);
        const Rgba bottom = green ? argb (0xff175538) : argb (0xff34383f);
        const Rgba sheen = green ? argb (0xff3a9c68) : argb (0xff5d636d);
        fillBox (canvas, tile, [=] (double x, double y)
                 {
                     const Rgba base = mix (top, bottom, (y - tile.y0) / (tile.y1 - tile.y0));
                     // A soft diagonal sheen from the upper left.
                     const double s = clamp01 (1.0 - (x * 0.35 + y * 2.2) / 420.0);
                     return mix (base, sheen, 0.8 * s * s);
                 });
        strokeBox (canvas, tile, 1.0, 2.0, solid (green ? argb (0xd980dca8) : argb (0x99a0a7b1)));
        // Dashes 14 px long with 9 px gaps, following the outline 9 px inside the tile.
        dashBox (canvas, tile, 9.0, 2.0, 14.0, 9.0, green ? argb (0x61ffffff) : argb (0x2effffff));
        return canvas;
    }

    SkinImage encode (const char* fileName, const Canvas& canvas, bool withAlpha, double dither)
    {
        SkinImage image;
        image.fileName = fileName;
        image.width = canvas.getWidth();
        image.height = canvas.getHeight();
        image.withAlpha = withAlpha;
        // The canvas bytes and the size stored in image come from the same canvas, so the PNG
        // header and the pixel rows agree.
        image.png = encodePng (canvas.toBytes (withAlpha, dither), image.width, image.height, withAlpha);
        return image;
    }
} // namespace

std::vector<SkinImage> paintSkins()
{
    std::vector<SkinImage> images;
    // Only the opaque background is written without alpha and dithered, which breaks up banding in
    // its slow gradients; the faces, frame and tiles keep alpha and are not dithered.
    images.push_back (encode ("hatter4.png", paintBackground(), false, 1.0));
    images.push_back (encode ("on.png", paintButtonFace (true), true, 0.0));
    images.push_back (encode ("off.png", paintButtonFace (false), true, 0.0));
    images.push_back (encode ("keret.png", paintFrame(), true, 0.0));
    images.push_back (encode ("zold.png", paintTile (true), true, 0.0));
    images.push_back (encode ("szurke.png", paintTile (false), true, 0.0));
    return images;
}

} // namespace corvato::skins
