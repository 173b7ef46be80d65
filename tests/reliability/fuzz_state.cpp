// Any bytes as a state stream: never a crash; a refused stream changes no
// value; an accepted one leaves every slot at a valid position and saves
// back to a stream that loads to the same values.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../plugin/fixtures.h"

using namespace vesktest;

namespace {
Instance& instance() {
    static Instance* p = [] {
        auto* i = new Instance();
        i->plugin->initialize(nullptr);
        i->initialized = true;
        return i;
    }();
    return *p;
}

void check(bool condition) {
    if (!condition) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Instance& p = instance();
    double before[13];
    for (int i = 0; i < 13; ++i) before[i] = p->mailbox[i].load();

    ByteStream stream(std::vector<uint8_t>(data, data + size));
    const tresult result = p->setState(&stream);
    if (result != kResultOk) {
        check(result == kResultFalse);
        for (int i = 0; i < 13; ++i) {
            const double now = p->mailbox[i].load();
            check(std::memcmp(&before[i], &now, sizeof(double)) == 0);
        }
        return 0;
    }
    check(size == 104 || size == 112);
    for (int i = 0; i < 13; ++i) {
        const double v = p->mailbox[i].load();
        check(std::isfinite(v) && v >= 0.0 && v <= 1.0);
        check(zovador::valid(i, v) == v);
        check(p->getParameterObject(VeskTarrow::kIds[i])->getNormalized() == v);
    }
    ByteStream saved;
    check(p->getState(&saved) == kResultOk);
    double after[13];
    for (int i = 0; i < 13; ++i) after[i] = p->mailbox[i].load();
    saved.rewind();
    check(p->setState(&saved) == kResultOk);
    for (int i = 0; i < 13; ++i) check(p->mailbox[i].load() == after[i]);
    return 0;
}
