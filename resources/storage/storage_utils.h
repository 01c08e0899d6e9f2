#pragma once

// The greatest common divisor by Euclid's algorithm with the signed
// remainder: compute_gcd(a, 0) is a and compute_gcd(0, b) is b. The storage
// and NVMe managers take their wake-up step from it.
long compute_gcd(long a, long b);
