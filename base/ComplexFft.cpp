/*
 * Transforms in place: the values are first put in bit-reversed order, which the butterfly stages
 * after it rely on to combine blocks of doubling length.
 */
#include "base/ComplexFft.h"

#include <cmath>
#include <numbers>
#include <utility>

bool ComplexFft(int direction, int n, double* real, double* imag) {
  if (n < 2) return true;
  if ((n & (n - 1)) != 0) return false;
  // j is i with its bits reversed; for n = 8 it runs 0, 4, 2, 6, 1, 5, 3, 7. The test j > i swaps
  // each pair once, as a second swap would undo the first.
  for (int i = 0, j = 0; i < n; ++i) {
    if (j > i) {
      std::swap(real[i], real[j]);
      std::swap(imag[i], imag[j]);
    }
    int m = n >> 1;
    while (m >= 1 && j >= m) {
      j -= m;
      m >>= 1;
    }
    j += m;
  }
  const double sign = direction == 1 ? -1.0 : 1.0;
  for (int half = 1; half < n; half <<= 1) {
    // Twiddles by the half-angle recurrence: one sine pair per stage, not per butterfly.
    const double theta = sign * std::numbers::pi / half;
    const double s = std::sin(0.5 * theta);
    // Equals cos(theta) - 1, but loses no digits when theta is small.
    const double wpr = -2.0 * s * s;
    const double wpi = std::sin(theta);
    double wr = 1.0, wi = 0.0;
    for (int m = 0; m < half; ++m) {
      for (int i = m; i < n; i += 2 * half) {
        const int j = i + half;
        const double tr = wr * real[j] - wi * imag[j];
        const double ti = wr * imag[j] + wi * real[j];
        real[j] = real[i] - tr;
        imag[j] = imag[i] - ti;
        real[i] += tr;
        imag[i] += ti;
      }
      // The wi update still needs the old wr.
      const double t = wr;
      wr += t * wpr - wi * wpi;
      wi += wi * wpr + t * wpi;
    }
  }
  if (direction == 1) {
    const double scale = 1.0 / n;
    for (int i = 0; i < n; ++i) {
      real[i] *= scale;
      imag[i] *= scale;
    }
  }
  return true;
}

unsigned LargestPowerOfTwoAtMost(unsigned n) {
  if (n < 2) return n;
  // Comparing with n / 2 keeps the shift from overflowing; n = 100 stops at 64.
  unsigned p = 1;
  while (p <= n / 2) p <<= 1;
  return p;
}
