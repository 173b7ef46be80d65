// Latency restart requests: each instance owns a hidden message-only window
// of the bridge. The thread that finds a latency change posts one message to
// it; the bridge delivers it on the main thread, where dispatchProc tells the
// host through restartComponent(kLatencyChanged).
#include "bridge/native_bridge.h"
#include "plugin/tarrow.h"

namespace VeskTarrow {

namespace {
const wchar_t kDispatchClass[] = L"Vesk_ZovAdor_Dispatch_010";
constexpr uint32_t kRestartMessage = 0x8408;
void* const kInstance = reinterpret_cast<void*>(static_cast<intptr_t>(1));
}  // namespace

bool Tarrow::createDispatchWindow() {
    // initialize runs on the host's UI thread: the bridge's windows and
    // timers belong to it.
    vesk::bridge::recordUiThread();
    WNDCLASSW cls{};
    cls.style = 0;
    cls.lpfnWndProc = &Tarrow::dispatchProc;
    cls.hInstance = kInstance;
    cls.lpszClassName = kDispatchClass;
    RegisterClassW(&cls);  // later instances reuse the first registration

    VeskWindow* window = CreateWindowExW(0, kDispatchClass, L"", 0, 0, 0, 0, 0, VESK_HWND_MESSAGE, nullptr,
                                         kInstance, static_cast<void*>(this));
    dispatchWindow.store(window);
    return window != nullptr;
}

void Tarrow::teardownDispatch() {
    closing.store(1);
    if (VeskWindow* window = dispatchWindow.exchange(nullptr)) DestroyWindow(window);
}

void Tarrow::unregisterDispatchClass() { UnregisterClassW(kDispatchClass, kInstance); }

// Any thread; never blocks or allocates.
void Tarrow::postRestart() {
    if (closing.load()) return;
    if (restartPending.load() != 1) return;
    VeskWindow* window = dispatchWindow.load();
    if (!window) return;
    uint8_t expected = 0;
    if (!restartPosted.compare_exchange_strong(expected, 1)) return;  // already on its way
    if (!PostMessageW(window, kRestartMessage, 0, 0)) restartPosted.store(0);
}

intptr_t Tarrow::dispatchProc(VeskWindow* window, uint32_t message, uintptr_t, intptr_t longParam) {
    switch (message) {
        case kVeskCreate: {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(longParam);
            SetWindowLongPtrW(window, 1, create ? reinterpret_cast<intptr_t>(create->lpCreateParams) : 0);
            break;
        }
        case kVeskDestroy:
            SetWindowLongPtrW(window, 1, 0);
            break;
        case kRestartMessage: {
            auto* self = reinterpret_cast<Tarrow*>(GetWindowLongPtrW(window, 1));
            if (!self) break;
            self->addRef();
            self->restartPosted.store(0);
            if (!self->closing.load() && self->restartPending.exchange(0) == 1) {
                if (self->componentHandler)
                    self->componentHandler->restartComponent(kLatencyChanged);
                else
                    self->restartPending.store(1);  // asked again after the next block or frame
            }
            self->release();
            break;
        }
        case kVeskKeyDown:
            VeskUnhandledNativeKey();
            break;
        default:
            break;
    }
    return 0;
}

}  // namespace VeskTarrow
