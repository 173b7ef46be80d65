// The engine's own expm1, so that no platform's math library decides the
// output: the same bits on Linux and Windows. It follows the argument
// reduction x = k ln2 + r and the rational approximation of expm1(r) on
// |r| <= ln2 / 2 of the fdlibm family, evaluated in the order glibc's
// x86-64 expm1 uses, and like glibc it takes a build with fused
// multiply-adds on a CPU with FMA and AVX2 and a plain one elsewhere: so it
// gives glibc's bits on either kind of CPU, and those bits on Windows too.
#pragma once

namespace zovador::own {

double expm1(double x);

}  // namespace zovador::own
