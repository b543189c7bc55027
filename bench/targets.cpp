// targets.cpp - the generated targets (see targets.h).
#include "targets.h"
#include "uchar.h"

#include <cmath>
#include <random>
#include <vector>

namespace pmbench {

using pmtest::Raster;
using pmtest::Rgb;

// Sums three octaves of value noise into acc, with lattice cells of 128, 32 and 8 pixels and an
// amplitude of half the cell. It then adds a per-channel linear ramp, a base of 30 and grain of
// -2..2, and clamps the result to 0..255. The fixed seed makes equal w and h always give the same
// pixels.
Raster photoLike(int w, int h) {
  std::mt19937 rng(20261212u);
  Raster im(w, h);
  std::vector<double> acc(size_t(w) * h * 3, 0.0);
  for (int cell : {128, 32, 8}) {
    // Two extra lattice points in each direction keep gx + 1 and gy + 1 inside the lattice: for w
    // = 100 and cell = 32, gx reaches 3 and gw is 5.
    const int gw = w / cell + 2, gh = h / cell + 2;
    std::vector<double> lattice(size_t(gw) * gh * 3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (double& v : lattice) v = u(rng);
    // Coarse cells swing more: a 128 cell adds up to ±64 per channel, an 8 cell only ±4.
    const double amp = cell / 2.0;
    for (int y = 0; y < h; ++y) {
      const int gy = y / cell;
      double fy = double(y % cell) / cell;
      // Smoothstep 3f² - 2f³ flattens the blend near lattice points: f = 0.5 stays 0.5, while f =
      // 0.25 becomes 0.15625.
      fy = fy * fy * (3 - 2 * fy);
      for (int x = 0; x < w; ++x) {
        const int gx = x / cell;
        double fx = double(x % cell) / cell;
        fx = fx * fx * (3 - 2 * fx);
        for (int c = 0; c < 3; ++c) {
          auto L = [&](int i, int j) { return lattice[(size_t(j) * gw + i) * 3 + c]; };
          const double top = L(gx, gy) * (1 - fx) + L(gx + 1, gy) * fx;
          const double bot = L(gx, gy + 1) * (1 - fx) + L(gx + 1, gy + 1) * fx;
          acc[(size_t(y) * w + x) * 3 + c] += amp * (top * (1 - fy) + bot * fy);
        }
      }
    }
  }
  std::uniform_int_distribution<int> grain(-2, 2);
  // n is the longer side, so a ramp reaches its full 200 (or 100) only along that side.
  const int n = w > h ? w : h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        const double gradient = c == 0   ? 200.0 * x / n
                                : c == 1 ? 200.0 * y / n
                                         : 100.0 * (x + y) / n;
        // The ramp is scaled by 0.6: at x = n, red gets 30 + 120 before noise and grain.
        double v = 30 + gradient * 0.6 + acc[(size_t(y) * w + x) * 3 + c] + grain(rng);
        v = v < 0 ? 0 : v > 255 ? 255 : v;
        im.px[(size_t(y) * w + x) * 3 + c] = uchar(std::lround(v));
      }
  return im;
}

namespace {

// Clips to the image, so a negative or overhanging origin draws only the visible part; zero or
// negative w or h draws nothing.
void fillRect(Raster& im, int x0, int y0, int w, int h, Rgb c) {
  for (int y = y0 < 0 ? 0 : y0; y < y0 + h && y < im.h; ++y)
    for (int x = x0 < 0 ? 0 : x0; x < x0 + w && x < im.w; ++x) im.set(x, y, c);
}

// Four one-pixel lines along the edges; each corner is painted twice.
void frameRect(Raster& im, int x0, int y0, int w, int h, Rgb c) {
  fillRect(im, x0, y0, w, 1, c);
  fillRect(im, x0, y0 + h - 1, w, 1, c);
  fillRect(im, x0, y0, 1, h, c);
  fillRect(im, x0 + w - 1, y0, 1, h, c);
}

// Left to right from a to b.
void gradientRect(Raster& im, int x0, int y0, int w, int h, Rgb a, Rgb b) {
  for (int x = 0; x < w; ++x) {
    Rgb c;
    // Integer interpolation: a = 0, b = 100 and w = 5 give the columns 0, 25, 50, 75 and 100; w =
    // 1 gives a alone.
    for (int k = 0; k < 3; ++k) c[k] = uchar(a[k] + (b[k] - a[k]) * x / (w > 1 ? w - 1 : 1));
    fillRect(im, x0 + x, y0, 1, h, c);
  }
}

const int kGlyphW = 6, kGlyphH = 9, kGlyphs = 48;

// Lines of words of glyphs in ink on the panel colour, inside the box.
void textBlock(Raster& im, std::mt19937& rng, const std::vector<unsigned>& glyphs, int x0, int y0,
               int w, int h, Rgb ink) {
  std::uniform_int_distribution<int> pick(0, kGlyphs - 1), wordLen(2, 9);
  // Lines are kGlyphH rows tall with 5 rows of gap; only lines that fit wholly in h are drawn, so
  // h below kGlyphH draws none.
  for (int y = y0; y + kGlyphH <= y0 + h; y += kGlyphH + 5) {
    int x = x0;
    while (true) {
      const int len = wordLen(rng);
      // A word is drawn only when all its glyphs, each kGlyphW + 1 wide, fit; the first word that
      // does not fit ends the line.
      if (x + len * (kGlyphW + 1) > x0 + w) break;
      for (int i = 0; i < len; ++i, x += kGlyphW + 1) {
        const unsigned bits = glyphs[size_t(pick(rng))];
        // A glyph's 9 x 5 cells read bits of its word, with the bit index taken modulo 32; the
        // sixth column stays blank as spacing.
        for (int s = 0; s < kGlyphH; ++s)
          for (int r = 0; r < kGlyphW - 1; ++r)
            if (bits >> ((s * (kGlyphW - 1) + r) % 32) & 1u) im.set(x + r, y + s, ink);
      }
      x += kGlyphW;  // the space between words
    }
  }
}

}  // namespace

Raster screenshotLike(int w, int h) {
  std::mt19937 rng(7031u);
  Raster im(w, h, Rgb{46, 92, 140});  // the desktop
  std::vector<unsigned> glyphs(kGlyphs);
  // These 48 random bit patterns serve as the font for every text block in the image.
  for (unsigned& g : glyphs) g = unsigned(rng());

  const Rgb panel{236, 236, 236}, border{120, 120, 120}, ink{30, 30, 30}, field{255, 255, 255};
  // A taskbar along the bottom, with a gradient.
  gradientRect(im, 0, h - 32, w, 32, Rgb{40, 40, 60}, Rgb{90, 90, 120});
  // Windows: a title bar with a gradient, a border, a flat panel with
  // buttons, a text field and text.
  const int windows = 6;
  for (int i = 0; i < windows; ++i) {
    // A window is a third of the image plus up to a quarter more. Its position keeps it inside the
    // right edge and above the 32-row taskbar, and falls back to 0 when it cannot fit.
    const int ww = w / 3 + int(rng() % unsigned(w / 4 + 1));
    const int wh = h / 3 + int(rng() % unsigned(h / 4 + 1));
    const int wx = int(rng() % unsigned(w - ww > 0 ? w - ww : 1));
    const int wy = int(rng() % unsigned(h - 32 - wh > 0 ? h - 32 - wh : 1));
    // Later windows paint over earlier ones.
    fillRect(im, wx, wy, ww, wh, panel);
    gradientRect(im, wx, wy, ww, 22, Rgb{20, 60, 140}, Rgb{110, 160, 220});
    frameRect(im, wx, wy, ww, wh, border);
    // A row of buttons under the title bar.
    for (int b = 0; b < 4 && wx + 8 + (b + 1) * 84 < wx + ww; ++b) {
      // Buttons are 76 wide at 84-pixel steps; at most four are drawn, and only while the next
      // step stays inside the window.
      const int bx = wx + 8 + b * 84, by = wy + 30;
      fillRect(im, bx, by, 76, 24, Rgb{224, 224, 224});
      frameRect(im, bx, by, 76, 24, border);
      fillRect(im, bx + 1, by + 1, 74, 1, field);
      textBlock(im, rng, glyphs, bx + 8, by + 8, 60, kGlyphH, ink);
    }
    // A text field, then text below it.
    fillRect(im, wx + 8, wy + 62, ww - 16, 20, field);
    frameRect(im, wx + 8, wy + 62, ww - 16, 20, border);
    textBlock(im, rng, glyphs, wx + 12, wy + 67, ww - 24, kGlyphH, ink);
    // Body text fills the rest of the window below the field.
    textBlock(im, rng, glyphs, wx + 12, wy + 92, ww - 24, wh - 100, ink);
  }
  return im;
}

// Gentle ramps with noise of -1..1 per channel, e.g. red stays within 59..110.
Raster smoothLike(int w, int h) {
  std::mt19937 rng(4242u);
  std::uniform_int_distribution<int> noise(-1, 1);
  Raster im(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      im.set(x, y,
             Rgb{uchar(60 + 50 * x / w + noise(rng)), uchar(110 + 40 * y / h + noise(rng)),
                 uchar(170 + 30 * (x + y) / (w + h) + noise(rng))});
  return im;
}

// Every pixel equals the one tw columns or th rows away; because the tile comes from photoLike, it
// depends only on tw and th.
Raster tiledLike(int w, int h, int tw, int th) {
  const Raster tile = photoLike(tw, th);
  Raster im(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) im.set(x, y, tile.get(x % tw, y % th));
  return im;
}

}  // namespace pmbench
