// Latency restart requests. The dispatch window comes with the window
// bridge; until then a request stays pending.
#include "plugin/tarrow.h"

namespace VeskTarrow {

bool Tarrow::createDispatchWindow() { return true; }

void Tarrow::teardownDispatch() {
    closing.store(1);
    dispatchWindow.exchange(nullptr);
}

void Tarrow::unregisterDispatchClass() {}

void Tarrow::postRestart() {}

intptr_t Tarrow::dispatchProc(VeskWindow*, uint32_t, uintptr_t, intptr_t) { return 0; }

}  // namespace VeskTarrow
