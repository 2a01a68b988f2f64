// The in-place radix-2 complex transform and the power-of-two helper that the
// spectral array components, the wave tables and the mipmap filter share.
#pragma once

// direction 1: forward, X[k] = (1/n) sum x[j] e^(-2 pi i jk/n), scaled by 1/n at the
// end; any other direction: inverse, x[j] = sum X[k] e^(+2 pi i jk/n), not scaled.
// n must be a power of two: any other n would reach past both arrays, so it is
// refused (false) and nothing changes. n of 1 or less changes nothing either.
bool ComplexFft(int direction, int n, double* real, double* imag);

// The largest power of two not above n; 0 and 1 come back unchanged.
unsigned LargestPowerOfTwoAtMost(unsigned n);
