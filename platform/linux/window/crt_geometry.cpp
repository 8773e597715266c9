#include "crt_geometry.h"

#include <math.h>

#include <algorithm>

namespace vpc {
namespace {

constexpr double strength = 0.85;  // how far the gaps between lines darken: 1 is fully black
// The beam's width (four standard deviations, in lines) for a channel at 0 and at full drive;
// the shader mixes the two profiles by the channel's drive.
constexpr double dark_width = 0.95;
constexpr double bright_width = 1.3;
constexpr double dim = 0.6;  // a mask stripe's light for the colours it holds back
// A row shows no beam much narrower than itself: each beam's spread is widened by this much
// of a row (as a standard deviation, added in quadrature). Near 2 rows a line a narrow beam
// would otherwise light one row of a line and leave the next dark, and which row that is
// shifts with the line's phase.
constexpr double row_spread = 0.6;

// Abramowitz and Stegun 7.1.26, within 1.5e-7.
double erf_approx(double x) {
  const double sign = x < 0 ? -1.0 : 1.0;
  x = fabs(x);
  const double t = 1.0 / (1.0 + 0.3275911 * x);
  const double poly =
      ((((1.061405429 * t - 1.453152027) * t + 1.421413741) * t - 0.284496736) * t + 0.254829592) *
      t;
  return sign * (1.0 - poly * exp(-x * x));
}

// The mean over [a, b] (in lines) of a beam of standard deviation `sigma` centred at c, 1 at
// its peak.
double beam_mean(double a, double b, double c, double sigma) {
  const double k = sigma * sqrt(2.0);
  return sigma * sqrt(M_PI / 2.0) * (erf_approx((b - c) / k) - erf_approx((a - c) / k)) / (b - a);
}

double overlap(double a0, double a1, double b0, double b1) {
  return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

// How much of stripe `c` (of three a pixel) lies in [0, x], x in source pixels.
double stripe_to(double x, int c) {
  const double whole = floor(x);
  return whole / 3.0 + std::clamp(x - whole - c / 3.0, 0.0, 1.0 / 3.0);
}

}  // namespace

CrtTables crt_tables(int w, int h) {
  CrtTables t;
  t.w = w;
  t.h = h;
  t.rows.assign(static_cast<size_t>(h) * 8, 0.0f);
  std::vector<double> weights(static_cast<size_t>(h) * 4);
  double bright_sum = 0;
  // Where a line is an even number of rows, the line's centre would fall between two rows and
  // its two middle rows would be alike (at two rows a line, every row alike: no lines at all);
  // there the lines sit half a row lower, each centred on a row. A whole odd number of rows
  // centres them already.
  const int lines_rounded = (2 * h + crt_lines) / (2 * crt_lines);
  const int half_rows_down = lines_rounded % 2 == 0 ? 1 : 0;
  const double shift = half_rows_down * 0.5 * crt_lines / h;  // in lines
  const double row = static_cast<double>(crt_lines) / h;      // in lines
  const double spread = row_spread * row;
  const double dark_sigma = sqrt(dark_width * dark_width / 16 + spread * spread);
  const double bright_sigma = sqrt(bright_width * bright_width / 16 + spread * spread);
  for (int j = 0; j < h; ++j) {
    const double s0 = static_cast<double>(j) * crt_lines / h - shift;
    const double s1 = static_cast<double>(j + 1) * crt_lines / h - shift;
    // The one the row's centre is on.
    const int line = (2 * j + 1 - half_rows_down) * crt_lines / (2 * h);
    // Three lines reach the row: its own and those either side, from two source rows at most.
    // Beyond the first and last lines the beam is that line's own: edges stay even.
    const int a = std::clamp(line - 1, 0, crt_lines - 1) / 2;
    double* wt = &weights[static_cast<size_t>(j) * 4];
    for (int l = line - 1; l <= line + 1; ++l) {
      const int source = std::clamp(l, 0, crt_lines - 1) / 2;
      // Its own stretch of the row carries a floor of unshaped light; the profile adds the rest.
      const double floor_share = (1.0 - strength) * overlap(s0, s1, l, l + 1) / (s1 - s0);
      const double dark = floor_share + strength * beam_mean(s0, s1, l + 0.5, dark_sigma);
      const double bright = floor_share + strength * beam_mean(s0, s1, l + 0.5, bright_sigma);
      double* into = source == a ? wt : wt + 2;
      into[0] += dark;
      into[1] += bright;
    }
    bright_sum += wt[1] + wt[3];
    t.rows[static_cast<size_t>(h) * 4 + static_cast<size_t>(j) * 4] = static_cast<float>(a);
  }
  // A white field's light is 1 on average, the gaps' darkness given back to the lines.
  const double rows_mean = bright_sum / h;
  for (size_t i = 0; i < weights.size(); ++i)
    t.rows[i] = static_cast<float>(weights[i] / rows_mean);

  t.columns.assign(static_cast<size_t>(w) * 4, 0.0f);
  std::vector<double> mask(static_cast<size_t>(w) * 3);
  double mask_sum[3] = {};
  for (int x = 0; x < w; ++x) {
    const double a = static_cast<double>(x) * 320 / w, b = static_cast<double>(x + 1) * 320 / w;
    for (int c = 0; c < 3; ++c) {
      const double covered = (stripe_to(b, c) - stripe_to(a, c)) / (b - a);
      mask[static_cast<size_t>(x) * 3 + c] = dim + (1.0 - dim) * covered;
      mask_sum[c] += mask[static_cast<size_t>(x) * 3 + c];
    }
    // The signal is continuous along the line: neighbouring pixels meet in a short ramp.
    const double v = (x + 0.5) * 320 / w - 0.5;
    double left = floor(v);
    double f = std::clamp((v - left - 0.25) / 0.5, 0.0, 1.0);
    f = f * f * (3.0 - 2.0 * f);
    if (left < 0) left = 0, f = 0;
    if (left >= 319) left = 319, f = 0;
    if (f >= 1) left += 1, f = 0;
    t.columns[static_cast<size_t>(x) * 4 + 3] = static_cast<float>(left + f);
  }
  for (int x = 0; x < w; ++x)
    for (int c = 0; c < 3; ++c)
      t.columns[static_cast<size_t>(x) * 4 + c] =
          static_cast<float>(mask[static_cast<size_t>(x) * 3 + c] / (mask_sum[c] / w));
  return t;
}

}  // namespace vpc
