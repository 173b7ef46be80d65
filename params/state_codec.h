// The state stream's bytes: magic "TRW1", a version (1 or 2) and 12 or 13
// little-endian normalized values in parameter-index order. Version 1 is
// written when the Makeup Extension is zero and has no value for it. Both
// plug-in formats store this same stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "params/params.h"

namespace zovador {

constexpr uint32_t kStateMagic = 0x54525731;
constexpr size_t kStateMaxBytes = 8 + 8 * kParamCount;

// Writes the stream of `values` (all thirteen, by index) into `out`, which
// holds at least kStateMaxBytes; returns the number of bytes written (104
// or 112).
size_t encodeState(const double (&values)[kParamCount], uint8_t* out);

// Reads a whole stream. On success fills all thirteen `values` (a version-1
// stream gives 0.0 for the Makeup Extension) and returns true. A short or
// over-long stream, a wrong magic or version, or a value that is not finite
// or outside 0..1 returns false and leaves `values` untouched.
bool decodeState(const uint8_t* data, size_t size, double (&values)[kParamCount]);

}  // namespace zovador
