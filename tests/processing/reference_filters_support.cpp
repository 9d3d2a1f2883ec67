// Reference filters: one pixel at a time, straight from the description.
#include "reference_filters.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zd::test {

namespace {
// Takes a long long so that weighted sums and window sums can be passed in before they are limited
// to 0..255.
int Clamp255(long long v) { return v < 0 ? 0 : (v > 255 ? 255 : static_cast<int>(v)); }
// Integer grey from a pixel stored blue, green, red, with weights 21 red, 71 green and 8 blue per
// hundred, truncated. For example, pure green 255 gives 18105 / 100 = 181.
int Grey(const uint8_t* p) { return (21 * p[2] + 71 * p[1] + 8 * p[0]) / 100; }
// Round half to even of an extended value, then limit to 0..255.
int RoundClamp(long double v) {
  // The steps round half to even, so 2.5 gives 2 and 3.5 gives 4, and 255.5 rounds to 256 and is
  // then limited to 255.
  long double fl = std::floor(v);
  long double frac = v - fl;
  long double r;
  if (frac > 0.5L) r = fl + 1;
  else if (frac < 0.5L) r = fl;
  else r = std::fmod(fl, 2.0L) == 0 ? fl : fl + 1;
  if (r < 0) return 0;
  if (r > 255) return 255;
  return static_cast<int>(r);
}
}  // namespace

// Takes the mean of truncated row means rather than the exact pixel mean: each row sum is divided
// by the width, and the row means are summed and divided by the height. Both w and h must be above
// zero.
MeanColour RefMeanColour(const RgbImage& img) {
  long long sr = 0, sg = 0, sb = 0;
  for (int y = 0; y < img.h; ++y) {
    long long rr = 0, rg = 0, rb = 0;
    for (int x = 0; x < img.w; ++x) {
      rb += img.At(x, y)[0];
      rg += img.At(x, y)[1];
      rr += img.At(x, y)[2];
    }
    sr += rr / img.w;
    sg += rg / img.w;
    sb += rb / img.w;
  }
  return {static_cast<int>(sr / img.h), static_cast<int>(sg / img.h), static_cast<int>(sb / img.h)};
}

RgbImage RefContrast(const RgbImage& img, double vv) {
  const MeanColour m = RefMeanColour(img);
  long double f;
  // Positive vv grows the factor linearly and negative vv shrinks it by a square root. For
  // example, vv 5 gives 1.5 and vv -4 gives 1 - 2/10 = 0.8.
  if (vv >= 0) f = static_cast<long double>(vv) / 10 + 1;
  else f = 1 - std::sqrt(-static_cast<long double>(vv)) / 10;
  RgbImage out = img;
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      uint8_t* p = out.At(x, y);
      p[2] = static_cast<uint8_t>(RoundClamp((p[2] - m.r) * f + m.r));
      p[1] = static_cast<uint8_t>(RoundClamp((p[1] - m.g) * f + m.g));
      p[0] = static_cast<uint8_t>(RoundClamp((p[0] - m.b) * f + m.b));
    }
  return out;
}

RgbImage RefAdjustBCS(const RgbImage& img, int brightness, int contrast, int saturation) {
  // Brightness and saturation become 256ths: 0 gives 256 and 50 gives 384.
  const long long b = static_cast<long long>(std::trunc((brightness / 100.0 + 1) * 256));
  const long long s = static_cast<long long>(std::trunc((saturation / 100.0 + 1) * 256));
  // Contrast 100 times the constant is a right angle, where the cosine is about zero and 1/cos
  // would blow up, so 99 is used instead.
  if (contrast == 100) contrast = 99;
  const double k = contrast > 0 ? 1 / std::cos(contrast * 0.015707963267948966) : std::cos(contrast * 0.015708);
  auto T1 = [&](int i) { return RoundClamp((i - 170) * k + 170); };
  // Brightness is applied first, then contrast around 170. With b = 256, ((j - 1) * 256 + 256) /
  // 256 is j, so j passes through unchanged.
  auto T2 = [&](int j) { return T1(Clamp255(((j - 1) * b + 256) / 256)); };
  auto W = [&](int i) { return ((i + 1) * s) / 256; };
  // D(t) + W(p) moves each channel away from the pixel's channel mean t/3 by the saturation
  // factor. With s = 256, W(i) is i + 1 and D is -1, so each channel stays the same.
  auto D = [&](int t) { return t / 3 - W(t / 3); };
  RgbImage out = img;
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      uint8_t* p = out.At(x, y);
      // The sum is taken before the channels are overwritten, so every channel uses the pixel's
      // original mean.
      const int t = p[0] + p[1] + p[2];
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(T2(Clamp255(D(t) + W(p[c]))));
    }
  return out;
}

BitImage RefThreshold(const RgbImage& img, int threshold) {
  int t = threshold;
  // A threshold of -1 means an automatic threshold: the grey of the image's mean colour.
  if (threshold == -1) {
    const MeanColour m = RefMeanColour(img);
    t = (21 * m.r + 71 * m.g + 8 * m.b) / 100;
  }
  BitImage out(img.w, img.h);
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) out.At(x, y) = Grey(img.At(x, y)) >= t;
  return out;
}

RgbImage RefConvertTo24Bit(const BitImage& img) {
  RgbImage out(img.w, img.h);
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      const int v = img.At(x, y) ? 255 : 0;
      out.Set(x, y, v, v, v);
    }
  return out;
}

BitImage RefLocalThreshold(const RgbImage& img, int winSize, int offset) {
  if (winSize < 2) winSize = 2;
  const int half = winSize / 2;
  BitImage out(img.w, img.h);
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      long long sum = 0, count = 0;
      // The window's pixels that lie inside the image.
      const long long top = std::max<long long>(0, static_cast<long long>(y) - half + 1);
      const long long bottom = std::min<long long>(img.h - 1, static_cast<long long>(y) + half);
      const long long left = std::max<long long>(0, static_cast<long long>(x) - half + 1);
      const long long right = std::min<long long>(img.w - 1, static_cast<long long>(x) + half);
      for (long long wy = top; wy <= bottom; ++wy)
        for (long long wx = left; wx <= right; ++wx) {
          sum += Grey(img.At(static_cast<int>(wx), static_cast<int>(wy)));
          ++count;
        }
      const long long t = sum / count - offset;
      out.At(x, y) = Grey(img.At(x, y)) >= t;
    }
  return out;
}

namespace {

// The eight neighbours clockwise from the top-left: offsets (dx, dy).
const int kRingDx[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
const int kRingDy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};

// Decides a fill from which neighbours are white; `blackFill` selects the kind.
bool FillDecision(const bool white[8], bool blackFill) {
  int groups = 0;
  // An edge neighbour that is white after a black edge neighbour starts a group.
  const int edges[4] = {1, 3, 5, 7};
  for (int e = 0; e < 4; ++e) {
    const int cur = edges[e], prev = edges[(e + 3) % 4];
    if (white[cur] && !white[prev]) ++groups;
  }
  // A white corner between two black edge neighbours is a group of its own.
  for (int c = 0; c < 8; c += 2) {
    const int before = (c + 7) % 8, after = c + 1;
    if (white[c] && !white[before] && !white[after]) ++groups;
  }
  int corners = 0, whites = 0;
  for (int i = 0; i < 8; ++i) {
    whites += white[i];
    if (i % 2 == 0) corners += white[i];
  }
  if (groups > 1) return false;
  if (blackFill) {
    const int n = 8 - whites;
    // A black fill happens when all 8 neighbours are black, or when 5 are black and the 3 white
    // ones include exactly two corners.
    return n == 8 || (n == 5 && corners == 2);
  }
  const int n = whites;
  return n > 5 || (n == 5 && corners == 2);
}

}  // namespace

BitImage RefRemoveNoise(const BitImage& input, int iterations, bool invert) {
  if (iterations <= 0) return input;
  if (iterations > 252) iterations = 252;
  BitImage img = input;
  const int w = img.w, h = img.h;
  if (invert)
    for (auto& v : img.v) v ^= 1;
  // Each interior pixel holds a level, 255 for white and 0 for black. Frame pixels are 0, so they
  // never count as white and are never filled.
  std::vector<std::vector<int>> r(h, std::vector<int>(w, 0));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool border = x == 0 || y == 0 || x == w - 1 || y == h - 1;
      r[y][x] = border ? 0 : (img.At(x, y) ? 255 : 0);
    }
  // Fills set a pixel to m0 or m1. A black fill's m0 still passes the >= m0 test, and a white
  // fill's m1 still fails the > m1 test, so a pass's own fills keep their old colour until the
  // level moves after the pass.
  int m0 = 1, m1 = 254;

  // Runs of each row: (first, last) pairs.
  std::vector<std::vector<std::pair<int, int>>> runs(h);

  auto blackFillAt = [&](int x, int y) {
    if (r[y][x] <= m0) return 0;
    bool white[8];
    for (int i = 0; i < 8; ++i) white[i] = r[y + kRingDy[i]][x + kRingDx[i]] >= m0;
    if (!FillDecision(white, true)) return 0;
    r[y][x] = m0;
    return 1;
  };
  auto whiteFillAt = [&](int x, int y) {
    if (r[y][x] >= m1) return 0;
    bool white[8];
    for (int i = 0; i < 8; ++i) white[i] = r[y + kRingDy[i]][x + kRingDx[i]] > m1;
    if (!FillDecision(white, false)) return 0;
    r[y][x] = m1;
    return 1;
  };

  long last = 0;
  for (int y = 1; y < h - 1; ++y) {
    auto& list = runs[y];
    bool open = false;
    for (int x = 1; x < w - 1; ++x) {
      const bool white = r[y][x] > m0;
      if (white && !open) {
        // A gap of at most three black pixels merges the runs. For example, a run ending at 2 and
        // white at 6 gives 6 - 2 = 4 < 5.
        if (!list.empty() && x - list.back().second < 5) {
          open = true;  // reopens the previous run
        } else {
          list.push_back({x, -1});
          open = true;
        }
      } else if (!white && open) {
        list.back().second = x - 1;
        open = false;
      }
      last += blackFillAt(x, y);
    }
    // The row's last run always extends to the right end.
    if (!list.empty()) list.back().second = w - 1;
  }

  bool whiteKind = true;
  m1 = 253;
  long before = 1;
  int t = 1;
  // Passes continue while either of the last two passes changed something. The kind switches only
  // when the pass before changed pixels, so a kind can repeat.
  while (t < iterations && (last > 0 || before > 0)) {
    before = last;
    long changes = 0;
    for (int y = 1; y < h - 1; ++y) {
      // The runs widened by one column can overlap, and this keeps any column from being visited
      // twice in a row's pass.
      int furthest = 0;  // no column at or before it is visited again
      for (auto [first, lastCol] : runs[y])
        for (int x = first - 1; x <= lastCol + 1; ++x) {
          if (x < 1 || x > w - 2 || x <= furthest) continue;
          furthest = x;
          changes += whiteKind ? whiteFillAt(x, y) : blackFillAt(x, y);
        }
    }
    last = changes;
    if (whiteKind) {
      ++m0;
      if (before > 0) whiteKind = false;
    } else {
      --m1;
      if (before > 0) whiteKind = true;
    }
    ++t;
  }

  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x) {
      int v = r[y][x];
      // Levels at or below m0 become black and levels at or above m1 become white.
      if (v <= m0) v = 0;
      else if (v >= m1) v = 255;
      img.At(x, y) = v != 0;
    }
  if (invert)
    for (auto& v : img.v) v ^= 1;
  return img;
}

}  // namespace zd::test
