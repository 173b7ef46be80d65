/*
 * Packs the parameter values into a flat byte stream and reads them back, handling integers and
 * doubles byte by byte with shifts so that the result does not depend on the machine's byte order.
 * The last value decides which version encodeState writes; decodeState checks the header and the
 * exact length before it reads a value.
 */
#include "params/state_codec.h"

#include <cmath>
#include <cstring>

namespace zovador {

namespace {

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t get32(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

void putDouble(uint8_t* p, double d) {
    uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(bits >> (8 * i));
}

double getDouble(const uint8_t* p) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(p[i]) << (8 * i);
    double d = 0.0;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

}  // namespace

size_t encodeState(const double (&values)[kParamCount], uint8_t* out) {
    // At 0.0 the last value is left out, giving 8 + 8 * 12 = 104 bytes; otherwise 8 + 8 * 13 =
    // 112.
    const int32_t version = values[kParamCount - 1] == 0.0 ? 1 : 2;
    const int count = version == 1 ? kParamCount - 1 : kParamCount;
    put32(out, kStateMagic);
    put32(out + 4, static_cast<uint32_t>(version));
    for (int i = 0; i < count; ++i) putDouble(out + 8 + 8 * i, values[i]);
    return 8 + 8 * static_cast<size_t>(count);
}

bool decodeState(const uint8_t* data, size_t size, double (&values)[kParamCount]) {
    if (!data || size < 8) return false;
    if (get32(data) != kStateMagic) return false;
    const int32_t version = static_cast<int32_t>(get32(data + 4));
    if (version != 1 && version != 2) return false;
    const int count = version == 1 ? kParamCount - 1 : kParamCount;
    if (size != 8 + 8 * static_cast<size_t>(count)) return false;
    // Values gather here first, so a bad one midway cannot leave the caller's array half filled.
    // The zero fill supplies the value a version-1 stream lacks.
    double read[kParamCount] = {};
    for (int i = 0; i < count; ++i) {
        const double v = getDouble(data + 8 + 8 * i);
        if (!std::isfinite(v) || v < 0.0 || v > 1.0) return false;
        read[i] = v;
    }
    for (int i = 0; i < kParamCount; ++i) values[i] = read[i];
    return true;
}

}  // namespace zovador
