// Platform-neutral core of the window bridge: class and window registries,
// creation and destruction, message delivery, the posted-message pump of
// message-only windows, timers, focus, capture, modifiers, and device
// contexts and bitmaps on Cairo. Everything here runs on the UI thread except
// PostMessageW.
#include "bridge/native_bridge.h"

#include <cairo.h>
#ifndef _WIN32
#include <dlfcn.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "bridge/platform.h"

namespace vesk::bridge {

// The one timer a window may have: its posted-message pump, a SetTimer
// timer or a frame timer.
struct WindowTimer {
    // Null until startTimer returns. deliverPostedWithoutLoop treats a pump with a null handle as
    // one that is not running.
    PlatformTimer* handle = nullptr;
    VeskWindow* window = nullptr;
    // What fireTimer sends when this is no pump: kVeskTimer with the timer's id, or a frame
    // timer's own message with 0. A pump sends what PostMessageW left in the window's pending
    // slot.
    uint32_t message = 0;
    uint32_t wParam = 0;
    bool pump = false;
};

namespace {

// State shared by all windows. The focused, foreground and captured pointers own nothing, and
// DestroyWindow clears those that name the window before deleting it.
struct Registry {
    std::map<std::wstring, VESKWNDPROC> classes;
    // Membership here is what makes a window pointer valid for the calls below; see registered.
    std::set<VeskWindow*> windows;
    VeskWindow* focused = nullptr;
    VeskWindow* foreground = nullptr;
    VeskWindow* captured = nullptr;
    // Taken from the latest mouse, wheel or key event, and the source of GetKeyState's answers.
    uint64_t modifiers = 0;
    bool unhandledNativeKey = false;
    bool failCreation = false;
};

// Made at first use and freed at module exit (releaseModuleState), never by
// a static destructor: a host may release the module from a static object of
// its own while the process ends, after the runtime has destroyed this
// module's statics, and module exit still unregisters classes here.
// Atomic, so that instances initialized on two threads at once make one.
std::atomic<Registry*> theRegistry{nullptr};

Registry& reg() {
    Registry* r = theRegistry.load(std::memory_order_acquire);
    if (r) return *r;
    auto* made = new Registry;
    // Only one thread's exchange succeeds. On failure the call loads the winner's pointer into r,
    // which is why r can be returned after the spare registry is deleted.
    if (theRegistry.compare_exchange_strong(r, made, std::memory_order_acq_rel)) return *made;
    delete made;  // another thread was first
    return *r;
}

// Cairo and pixman keep per-process tables (caches of the image back end,
// pixman's implementations) that they never free. Unloaded together with
// the module, they would leak those tables at every unload. Cairo's could be
// freed with cairo_debug_reset_static_data(), but that is safe only while no
// Cairo object is alive anywhere in the process, which a plug-in cannot know
// of its host (hosts draw with Cairo themselves, and so do other plug-ins),
// and pixman has no such call. So Cairo, and pixman with it, stay loaded
// once the module has brought them in; a later load reuses their tables.
// (On Windows they are linked into the module itself.)
void keepGraphicsLoaded() {
#ifndef _WIN32
    Dl_info info{};
    // Finds the path of the library that holds cairo_create, so no file name has to be assumed.
    if (::dladdr(reinterpret_cast<void*>(&cairo_create), &info) == 0 || !info.dli_fname) return;
    // RTLD_NOLOAD opens nothing new but returns a handle to the library already in memory, and
    // RTLD_NODELETE marks it to stay. The mark outlasts the handle, which can be closed at once.
    if (void* cairo = ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) ::dlclose(cairo);
#endif
}

// Must stay above recordedAtLoad, whose initializer writes to it: statics of one file are
// initialized in order.
std::atomic<std::thread::id> uiThread{};
Platform* current = nullptr;

// The module is loaded on the host's UI thread: record it.
[[maybe_unused]] const bool recordedAtLoad = (recordUiThread(), true);

// Looks the pointer up by value without reading through it, so null, a host's own view or a
// deleted window simply gives false.
bool registered(VeskWindow* w) { return w && reg().windows.count(w) != 0; }

// The procedure may destroy the window, so nothing here touches it afterwards, and a caller that
// goes on using it must ask registered again.
intptr_t send(VeskWindow* w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (!registered(w) || !w->proc) return 0;
    return w->proc(w, message, wParam, lParam);
}

// Option counts as control, as it does in GetKeyState.
uintptr_t modifierFlags(uint64_t modifiers) {
    uintptr_t flags = 0;
    if (modifiers & kModShift) flags |= kVeskFlagShift;
    if (modifiers & (kModControl | kModOption)) flags |= kVeskFlagControl;
    return flags;
}

void fireTimer(void* context) {
    // Everything needed is copied out first: the procedure may kill or
    // replace this timer, or destroy the window.
    auto* t = static_cast<WindowTimer*>(context);
    VeskWindow* w = t->window;
    if (!registered(w)) return;
    if (t->pump) {
        // Taking the message and emptying the slot is one atomic step: a message posted at the
        // same moment is either taken now or left for the next tick. 0 means an empty slot.
        const uint32_t message = w->pending.exchange(0, std::memory_order_acq_rel);
        if (message != 0) send(w, message, 0, 0);
    } else {
        send(w, t->message, t->wParam, 0);
    }
}

void stopWindowTimer(VeskWindow* w) {
    if (!w->timer) return;
    WindowTimer* t = w->timer;
    w->timer = nullptr;
    // The platform holds t as its callback context, so its timer has to be stopped before t is
    // freed.
    if (t->handle) platform().stopTimer(t->handle);
    delete t;
}

WindowTimer* startWindowTimer(VeskWindow* w, uint32_t milliseconds, uint32_t message, uint32_t wParam,
                              bool pump) {
    // Whatever timer the window had is replaced, a running pump included.
    stopWindowTimer(w);
    auto* t = new WindowTimer;
    t->window = w;
    t->message = message;
    t->wParam = wParam;
    t->pump = pump;
    w->timer = t;
    t->handle = platform().startTimer(milliseconds, fireTimer, t);
    return t;
}

}  // namespace

Platform& platform() { return current ? *current : runLoopPlatform(); }
// Takes no ownership, so the platform must outlive its installation. Windows keep handles made by
// the platform in use at the time, so switch only while none exist.
void setPlatform(Platform* p) { current = p; }
ViewType activeViewType() { return platform().viewType(); }

void recordUiThread() { uiThread.store(std::this_thread::get_id()); }
void setUiThread(std::thread::id id) { uiThread.store(id); }
bool onUiThread() { return uiThread.load() == std::this_thread::get_id(); }

void setCreationFailure(bool fail) { reg().failCreation = fail; }
size_t classCount() { return reg().classes.size(); }
size_t windowCount() { return reg().windows.size(); }

void releaseModuleState() {
    keepGraphicsLoaded();
    Registry* r = theRegistry.load(std::memory_order_acquire);
    // With windows left the registry is kept, because their later calls still look themselves up
    // in it. Otherwise the class registrations go with it, and the next reg() makes an empty one.
    if (r && r->windows.empty()) {
        theRegistry.store(nullptr, std::memory_order_release);
        delete r;
    }
}

// Does the pump's job for windows whose pump timer is missing or not live, and returns the number
// of messages delivered. Off the UI thread it does nothing.
int deliverPostedWithoutLoop() {
    if (!onUiThread()) return 0;
    // A copy, because the procedures may create or destroy windows; each entry is checked again
    // before use.
    std::vector<VeskWindow*> all(reg().windows.begin(), reg().windows.end());
    int delivered = 0;
    for (VeskWindow* w : all) {
        if (!registered(w) || !w->timer || !w->timer->pump) continue;
        if (w->timer->handle && platform().timerIsLive(w->timer->handle)) continue;
        const uint32_t message = w->pending.exchange(0, std::memory_order_acq_rel);
        if (message == 0) continue;
        send(w, message, 0, 0);
        ++delivered;
    }
    return delivered;
}

// --- native events ------------------------------------------------------------------------

intptr_t packPosition(double x, double y) {
    // The clamp keeps lround within a long of 32 bits, as on Windows; NaN and infinity become 0.
    const long xi = std::isfinite(x) ? std::lround(std::clamp(x, -1e9, 1e9)) : 0;
    const long yi = std::isfinite(y) ? std::lround(std::clamp(y, -1e9, 1e9)) : 0;
    // x is cut to the low 16 bits and y sits above them, so (-1, 2) gives 0x2FFFF. The unsigned
    // casts keep negative values from being shifted as signed ones.
    return static_cast<intptr_t>((static_cast<uintptr_t>(yi) << 16) | (static_cast<uintptr_t>(xi) & 0xFFFFu));
}

void viewDraw(VeskWindow* handle, cairo_t* context) {
    if (!registered(handle)) return;
    cairo_matrix_t m;
    cairo_get_matrix(context, &m);
    // Lent for the length of the paint message: BeginPaint hands out this dc, and drawing goes to
    // the caller's context.
    handle->dc.context = context;
    // A mirrored matrix has a negative xx, hence the absolute value, and a scale below 1 counts as
    // 1. CreateCompatibleDC passes the scale on, so that bitmaps match device pixels.
    handle->dc.scale = std::max(std::fabs(m.xx), 1.0);
    send(handle, kVeskPaint, 0, 0);
    // The dc lives inside the window, which the paint handler may have destroyed. Otherwise the
    // pointer is dropped, since the caller may free its context next.
    if (registered(handle)) handle->dc.context = nullptr;
}

void viewMouseDown(VeskWindow* handle, double x, double y, int clickCount, uint64_t modifiers) {
    if (!registered(handle)) return;
    Registry& r = reg();
    r.foreground = GetAncestor(handle, 2);
    r.modifiers = modifiers;
    // A second or later click arrives as a double click in place of the button-down message, not
    // after it.
    send(handle, clickCount >= 2 ? kVeskDoubleClick : kVeskButtonDown,
         kVeskFlagButton | modifierFlags(modifiers), packPosition(x, y));
}

static void dragOrUp(VeskWindow* handle, PlatformView* view, double x, double y, uint64_t modifiers,
                     bool up) {
    Registry& r = reg();
    // The capturing window gets drags and releases wherever they happen, even when the view has no
    // window of its own.
    VeskWindow* target = r.captured ? r.captured : handle;
    if (!registered(target)) return;
    r.modifiers = modifiers;
    // The point is in the coordinates of the view that got the event, while the capturing window
    // expects its own.
    if (target != handle && target->view && view) platform().mapPoint(view, target->view, x, y);
    // The button flag is left out on release, when the button is no longer down.
    const uintptr_t flags = modifierFlags(modifiers) | (up ? 0u : static_cast<uintptr_t>(kVeskFlagButton));
    send(target, up ? kVeskButtonUp : kVeskDrag, flags, packPosition(x, y));
}

void viewMouseDragged(VeskWindow* handle, PlatformView* view, double x, double y, uint64_t modifiers) {
    dragOrUp(handle, view, x, y, modifiers, false);
}

void viewMouseUp(VeskWindow* handle, PlatformView* view, double x, double y, uint64_t modifiers) {
    dragOrUp(handle, view, x, y, modifiers, true);
}

void viewScroll(VeskWindow* handle, double x, double y, double delta, bool precise, uint64_t modifiers) {
    if (!registered(handle)) return;
    double scaled = std::isfinite(delta) ? delta * (precise ? 12.0 : 120.0) : 0.0;
    // The wheel value has to fit a signed 16-bit half-word.
    scaled = std::clamp(scaled, -32768.0, 32767.0);
    const long d = std::lround(scaled);
    reg().modifiers = modifiers;
    // Multiplying is well defined for negative values, and leaves the low 16 bits zero for the
    // flags. A coarse delta of -1 gives -120, so the low 32 bits are 0xFF880000 before the flags
    // go in.
    const uintptr_t wParam =
        static_cast<uintptr_t>(static_cast<intptr_t>(d) * 65536) | modifierFlags(modifiers);
    send(handle, kVeskWheel, wParam, packPosition(x, y));
}

// Turns X11 keysyms into Windows virtual-key codes. With 0 viewKeyDown sends no message and
// reports the key as not consumed.
uint32_t translateKeysym(uint32_t keysym) {
    switch (keysym) {
        case 0xff0d:
            return 0x0D;  // Return
        case 0xff09:
            return 0x09;  // Tab
        case 0x0020:
            return 0x20;  // space
        case 0xff08:
            return 0x08;  // BackSpace
        case 0xff1b:
            return 0x1B;  // Escape
        case 0xff50:
            return 0x24;  // Home
        case 0xff55:
            return 0x21;  // Prior (Page Up)
        case 0xffff:
            return 0x2E;  // Delete (forward)
        case 0xff57:
            return 0x23;  // End
        case 0xff56:
            return 0x22;  // Next (Page Down)
        case 0xff51:
            return 0x25;  // Left
        case 0xff53:
            return 0x27;  // Right
        case 0xff54:
            return 0x28;  // Down
        case 0xff52:
            return 0x26;  // Up
        default:
            return 0;  // everything else, the keypad Enter included
    }
}

bool viewKeyDown(VeskWindow* handle, uint32_t keysym, bool repeat, uint64_t modifiers) {
    if (!registered(handle)) return false;
    Registry& r = reg();
    // Stored before the key is translated, so GetKeyState is up to date even after a key the
    // window never sees.
    r.modifiers = modifiers;
    const uint32_t code = translateKeysym(keysym);
    if (code == 0) return false;
    // A key counts as consumed unless the procedure calls VeskUnhandledNativeKey during the
    // message, so a mark left from earlier has to be cleared.
    r.unhandledNativeKey = false;
    send(handle, kVeskKeyDown, code, repeat ? kVeskKeyRepeat : 0);
    return !r.unhandledNativeKey;
}

void viewBecameFirstResponder(VeskWindow* handle) {
    if (!registered(handle)) return;
    Registry& r = reg();
    VeskWindow* previous = r.focused;
    // Set before the messages, so that both handlers already see the new window in GetFocus. The
    // previous window still needs telling when it sits in another view tree, which the back end's
    // own hand-over does not cover.
    r.focused = handle;
    if (previous && previous != handle) send(previous, kVeskFocusLost, 0, 0);
    send(handle, kVeskFocusGained, 0, 0);
}

void viewResignedFirstResponder(VeskWindow* handle) {
    if (!registered(handle)) return;
    send(handle, kVeskFocusLost, 0, 0);
    // The window still counts as focused while it handles the loss. The check keeps a focus that
    // its handler has moved elsewhere.
    if (reg().focused == handle) reg().focused = nullptr;
}

// Reaches this one window; the back end walks the views itself, unlike cancelTree, which walks the
// windows.
void viewLeftWindow(VeskWindow* handle) { send(handle, kVeskCancelMode, 0, 0); }

void viewDpiChanged(VeskWindow* handle, int dpi) {
    if (dpi > 0) send(handle, kVeskDpiChanged, static_cast<uintptr_t>(dpi), 0);
}

void cancelTree(VeskWindow* w) {
    if (!registered(w)) return;
    send(w, kVeskCancelMode, 0, 0);
    // The procedure may have destroyed the window, so its child list is read only after this
    // check, and then copied, since children may go too.
    if (!registered(w)) return;
    const std::vector<VeskWindow*> children = w->children;
    for (VeskWindow* child : children) cancelTree(child);
}

}  // namespace vesk::bridge

using namespace vesk::bridge;

// --- windows, classes and messages ----------------------------------------------------------

bool RegisterClassW(const WNDCLASSW* cls) {
    if (!cls || !cls->lpszClassName) return false;
    // emplace does not overwrite: a name already taken keeps its first procedure, and the call
    // returns false.
    return reg().classes.emplace(cls->lpszClassName, cls->lpfnWndProc).second;
}

// Existing windows of the class go on working, as each copied the procedure when it was created.
bool UnregisterClassW(const wchar_t* name, void*) {
    if (name) reg().classes.erase(name);
    return true;
}

// Makes a message-only window when parent is VESK_HWND_MESSAGE, and otherwise a window with a
// view, placed under a bridge window or a host's native view. The procedure gets its create
// message before the window is attached, and null is returned if it destroys the window there.
VeskWindow* CreateWindowExW(uint32_t exStyle, const wchar_t* className, const wchar_t* title, uint32_t style,
                            int x, int y, int width, int height, VeskWindow* parent, void* menu,
                            void* instance, void* param) {
    Registry& r = reg();
    if (!className) return nullptr;
    const auto cls = r.classes.find(className);
    if (cls == r.classes.end()) return nullptr;
    if (!onUiThread() || r.failCreation) return nullptr;

    auto* w = new VeskWindow;
    w->proc = cls->second;
    // Filled by position, in an order that runs against the parameters: height comes before width,
    // and y before x.
    CREATESTRUCTW create{param, instance, menu,  parent, height,    width,
                         y,     x,        style, title,  className, exStyle};

    if (parent == VESK_HWND_MESSAGE) {
        // Registered before the create message, because send drops messages to windows not in the
        // set.
        r.windows.insert(w);
        send(w, kVeskCreate, 0, reinterpret_cast<intptr_t>(&create));
        if (!registered(w)) return nullptr;  // destroyed from its own create message
        // The pump takes the window's one timer slot, so a later SetTimer on this window would end
        // the delivery of posted messages.
        startWindowTimer(w, 12, 0, 0, true);
        return w;
    }

    // For a window with a view the menu argument carries the control id, which GetDlgCtrlID
    // returns.
    w->controlId = static_cast<int32_t>(reinterpret_cast<intptr_t>(menu));
    w->view = platform().createView(w, x, y, width, height);
    if (!w->view) {
        delete w;
        return nullptr;
    }
    r.windows.insert(w);
    send(w, kVeskCreate, 0, reinterpret_cast<intptr_t>(&create));
    if (!registered(w)) return nullptr;

    // A parent that is not in the registry is taken for the host's native view and goes to
    // attachView as such.
    VeskWindow* bridgeParent = registered(parent) ? parent : nullptr;
    if (bridgeParent) {
        w->parent = bridgeParent;
        bridgeParent->children.push_back(w);
    }
    const bool attached = platform().attachView(w->view, bridgeParent ? bridgeParent->view : nullptr,
                                                bridgeParent ? nullptr : parent);
    if (!attached) {
        // The procedure has already had its create message, so it must get the destroy messages
        // too, to free what it set up. A plain delete would skip them.
        DestroyWindow(w);
        return nullptr;
    }
    // Only the topmost window observes, since cancelTree reaches the children from there. This has
    // to follow attachView, because the headless back end looks up the root at this point.
    if (!bridgeParent) {
        w->keyObserver = platform().observeKeyLoss(w->view, w);
        w->activeObserver = platform().observeDeactivation(w);
    }
    return w;
}

// Takes the window apart in a fixed order: observers and timer, capture and focus, the destroying
// message, the children, the destroy message, the view, and last the registry entry and memory. It
// stays registered until the messages are out, since send would drop them otherwise.
bool DestroyWindow(VeskWindow* w) {
    Registry& r = reg();
    if (!registered(w) || w->destroying) return false;
    // Stops a procedure that calls DestroyWindow again from one of the messages below.
    w->destroying = true;

    if (w->keyObserver) platform().removeObserver(w->keyObserver);
    if (w->activeObserver) platform().removeObserver(w->activeObserver);
    w->keyObserver = w->activeObserver = nullptr;
    stopWindowTimer(w);

    if (r.captured == w) {
        // Cleared before the message, so the handler finds no capture left to release.
        r.captured = nullptr;
        send(w, kVeskCaptureLost, 0, 0);
    }
    if (r.focused == w) {
        // No focus message is sent from here: the back end reports the loss through
        // viewResignedFirstResponder, which sends it.
        if (w->view) platform().clearFirstResponder(w->view);
        r.focused = nullptr;
    }

    send(w, kVeskDestroying, 0, 0);
    // Each child removes itself from the parent's list while it is destroyed, so the loop needs a
    // copy.
    const std::vector<VeskWindow*> children = w->children;
    for (VeskWindow* child : children) DestroyWindow(child);
    send(w, kVeskDestroy, 0, 0);

    if (w->view) {
        // Cuts the view's link to the window before the release, so that the view cannot lead back
        // to a window about to be deleted.
        platform().clearOwner(w->view);
        platform().releaseView(w->view);
        w->view = nullptr;
    }
    if (registered(w->parent)) {
        auto& siblings = w->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), w), siblings.end());
    }
    if (r.foreground == w) r.foreground = nullptr;
    r.windows.erase(w);

    // The procedure may have started a timer or taken the capture or focus
    // again while it was being destroyed.
    stopWindowTimer(w);
    if (r.captured == w) r.captured = nullptr;
    if (r.focused == w) r.focused = nullptr;
    delete w;
    return true;
}

bool IsWindow(VeskWindow* w) { return registered(w); }

// The index is ignored: a window has a single user value, shared with SetWindowLongPtrW.
intptr_t GetWindowLongPtrW(VeskWindow* w, int) { return registered(w) ? w->userData : 0; }

intptr_t SetWindowLongPtrW(VeskWindow* w, int, intptr_t value) {
    if (!registered(w)) return 0;
    const intptr_t previous = w->userData;
    w->userData = value;
    return previous;
}

bool GetClientRect(VeskWindow* w, RECT* r) {
    if (!registered(w) || !r) return false;
    // A window without a view reports an empty rectangle.
    double width = 0.0, height = 0.0;
    if (w->view) platform().size(w->view, width, height);
    *r = RECT{0, 0, static_cast<int32_t>(std::lround(width)), static_cast<int32_t>(std::lround(height))};
    return true;
}

// The rectangle is ignored and the whole view is invalidated.
bool InvalidateRect(VeskWindow* w, const RECT*, int) {
    if (registered(w) && w->view) platform().invalidate(w->view);
    return true;
}

// Position and size are both applied on every call, as the flags and the window to insert after
// are ignored.
bool SetWindowPos(VeskWindow* w, VeskWindow*, int x, int y, int width, int height, uint32_t) {
    if (!registered(w)) return false;
    if (w->view) platform().setFrame(w->view, x, y, width, height);
    return true;
}

// Climbs to the topmost bridge window, whatever the second argument asks for. A host's native
// parent is not stored in parent, so the climb ends below it.
VeskWindow* GetAncestor(VeskWindow* w, int) {
    if (!registered(w)) return nullptr;
    while (registered(w->parent)) w = w->parent;
    return w;
}

int32_t GetDlgCtrlID(VeskWindow* w) { return registered(w) ? w->controlId : 0; }

bool SetWindowTextW(VeskWindow*, const wchar_t*) { return true; }

bool ScreenToClient(VeskWindow*, POINT*) { return true; }

int MapWindowPoints(VeskWindow* from, VeskWindow* to, POINT* points, uint32_t count) {
    // Message-only windows have no view to map through, so their points stay unchanged.
    if (!registered(from) || !registered(to) || !from->view || !to->view || !points) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        double x = points[i].x, y = points[i].y;
        platform().mapPoint(from->view, to->view, x, y);
        points[i].x = static_cast<int32_t>(std::lround(x));
        points[i].y = static_cast<int32_t>(std::lround(y));
    }
    return 0;
}

static_assert(std::atomic<uint32_t>::is_always_lock_free, "PostMessageW must not lock");

// The slot holds one message: a second post before the pump runs replaces the first, and both
// parameters are dropped. The registry is not consulted, as it has no lock for other threads, so
// the caller must make sure the window is still alive.
bool PostMessageW(VeskWindow* w, uint32_t message, uintptr_t, intptr_t) {
    if (!w) return false;
    // Pairs with the acquiring exchange in fireTimer, so data written before the post is visible
    // to the handler.
    w->pending.store(message, std::memory_order_release);
    return true;
}

void NotifyWinEvent(uint32_t, VeskWindow* w, int32_t, int32_t) {
    if (registered(w) && w->view) platform().valueChanged(w->view);
}

// --- popup menus ---------------------------------------------------------------------------------

VeskMenu* CreatePopupMenu() { return new VeskMenu; }

bool AppendMenuW(VeskMenu* menu, uint32_t flags, uint64_t id, const wchar_t* text) {
    if (!menu) return false;
    // The text is copied, so the caller's buffer may go; null becomes an empty string.
    menu->items.push_back({id, text ? std::wstring(text) : std::wstring(), (flags & 8u) != 0});
    return true;
}

int64_t TrackPopupMenuEx(VeskMenu* menu, uint32_t, int x, int y, VeskWindow* w, void*) {
    if (!menu || !registered(w) || !w->view) return 0;
    return platform().trackMenu(*menu, w->view, x, y);
}

bool DestroyMenu(VeskMenu* menu) {
    delete menu;
    return true;
}

// --- timers, focus, capture and keys -----------------------------------------------------------

uint32_t SetTimer(VeskWindow* w, uint32_t id, uint32_t milliseconds, void*) {
    if (!registered(w)) return 0;
    // A window has one timer, so this replaces a running one even if its id differs.
    startWindowTimer(w, milliseconds, kVeskTimer, id, false);
    return id;
}

// Stops the window's one timer whatever the id, be it a frame timer or the pump.
bool KillTimer(VeskWindow* w, uint32_t) {
    if (registered(w)) stopWindowTimer(w);
    return true;
}

bool VeskFrameTimer(VeskWindow* w, uint32_t message, uint32_t milliseconds) {
    if (!registered(w)) return false;
    return startWindowTimer(w, milliseconds, message, 0, false)->handle != nullptr;
}

VeskWindow* SetFocus(VeskWindow* w) {
    Registry& r = reg();
    VeskWindow* previous = r.focused;
    if (w) {
        // The registry is not changed here: the back end answers with viewBecameFirstResponder,
        // which sets the focused window and sends the messages. An unknown window leaves the focus
        // as it is.
        if (registered(w) && w->view) platform().makeFirstResponder(w->view);
    } else {
        if (registered(r.focused) && r.focused->view) platform().clearFirstResponder(r.focused->view);
        // Covers a back end that had no first responder to clear and so reported nothing.
        r.focused = nullptr;
    }
    return previous;
}

VeskWindow* GetFocus() { return reg().focused; }
VeskWindow* GetForegroundWindow() { return reg().foreground; }

VeskWindow* SetCapture(VeskWindow* w) {
    Registry& r = reg();
    VeskWindow* previous = r.captured;
    // Taking the capture again for the same window sends nothing. Otherwise the old holder is told
    // while no window has the capture.
    if (previous && previous != w) {
        r.captured = nullptr;
        send(previous, kVeskCaptureLost, 0, 0);
    }
    r.captured = w;
    return previous;
}

bool ReleaseCapture() {
    Registry& r = reg();
    VeskWindow* previous = r.captured;
    // Cleared before the message, so a handler that calls ReleaseCapture again does not start a
    // loop.
    r.captured = nullptr;
    if (previous) send(previous, kVeskCaptureLost, 0, 0);
    return true;
}

VeskWindow* GetCapture() { return reg().captured; }

int16_t GetKeyState(int32_t virtualKey) {
    const uint64_t m = reg().modifiers;
    const bool down =
        (virtualKey == 0x10 && (m & kModShift)) || (virtualKey == 0x11 && (m & (kModControl | kModOption)));
    // The value has only the top bit set, which is how Win32 marks a key as down; it is negative,
    // so tests of the sign work too.
    return down ? static_cast<int16_t>(-32768) : static_cast<int16_t>(0);
}

void VeskUnhandledNativeKey() { reg().unhandledNativeKey = true; }

// --- device contexts and bitmaps ------------------------------------------------------------

namespace {
// Selected into each new memory dc, so that the first SelectObject has an object to return and the
// caller can put it back. It is static, and DeleteObject leaves it alone.
VeskObject stockBitmap;
}

VeskDC* BeginPaint(VeskWindow* window, PAINTSTRUCT*) { return window ? &window->dc : nullptr; }

int EndPaint(VeskWindow*, PAINTSTRUCT*) { return 1; }

VeskDC* CreateCompatibleDC(VeskDC* dc) {
    auto* memory = new VeskDC;
    memory->scale = dc ? dc->scale : 1.0;
    memory->selected = &stockBitmap;
    return memory;
}

// The selected bitmap is not freed with the dc; it needs its own DeleteObject.
int DeleteDC(VeskDC* dc) {
    delete dc;
    return 1;
}

// Makes a bitmap in device pixels whose context is scaled to draw in logical units. At scale 1.5,
// a size of 100 by -50 gives 150 by 75 pixels in rows of 600 bytes. Code writing through bits must
// use these sizes, not those in info.
VeskObject* CreateDIBSection(VeskDC* dc, const BITMAPINFO* info, uint32_t, void** bits, void*, uint32_t) {
    if (!dc || !info) return nullptr;
    const double scale = std::isfinite(dc->scale) && dc->scale > 0.0 ? dc->scale : 1.0;
    auto deviceSize = [scale](double logical) {
        // Capped at the largest side a Cairo image surface can have.
        const double v = std::min(logical * scale, 32767.0);
        const long n = std::lround(v);
        return n < 2 ? 1 : static_cast<int>(n);
    };
    const int pw = deviceSize(info->width);
    // Converted to double before the sign is dropped, which cannot overflow. Rows run from the top
    // down for either sign.
    const int ph = deviceSize(std::fabs(static_cast<double>(info->height)));
    const int stride = 4 * pw;
    if (cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, pw) != stride) return nullptr;

    // Zeroed memory makes the bitmap start fully transparent.
    auto* pixels = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(stride) * ph, 1));
    if (!pixels) return nullptr;
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, pw, ph, stride);
    cairo_t* cr = cairo_create(surface);
    cairo_surface_destroy(surface);  // the context holds it now
    // A surface that failed passes its error on to the context, so this one check covers both.
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(cr);
        std::free(pixels);
        return nullptr;
    }
    // Cairo's space is already y-down: scaling alone gives logical units.
    cairo_scale(cr, scale, scale);

    auto* object = new VeskObject;
    object->pixels = pixels;
    object->context = cr;
    object->width = pw;
    object->height = ph;
    if (bits) *bits = pixels;
    return object;
}

// The dc has one slot for all kinds of object and borrows the context that comes with it, so the
// object must outlive its selection.
VeskObject* SelectObject(VeskDC* dc, VeskObject* object) {
    if (!dc) return nullptr;
    VeskObject* previous = dc->selected;
    dc->selected = object;
    dc->context = object ? object->context : nullptr;
    return previous;
}

int DeleteObject(VeskObject* object) {
    if (!object || object == &stockBitmap) return 1;
    if (object->context) {
        cairo_surface_t* surface = cairo_get_target(object->context);
        // Ends Cairo's use of the pixel memory even if something else still refers to the surface,
        // so it has to come before the free below.
        cairo_surface_finish(surface);
        cairo_destroy(object->context);
    }
    std::free(object->pixels);
    delete object;
    return 1;
}

// Stretches the whole source bitmap over the given rectangle; the source offset and the raster
// operation are ignored.
int BitBlt(VeskDC* destination, int x, int y, int width, int height, VeskDC* source, int, int, uint32_t) {
    if (!source || !source->context || !destination || !destination->context) return 0;
    cairo_surface_t* from = cairo_get_target(source->context);
    // Finishes pending drawing, since the pixels are read directly further down.
    cairo_surface_flush(from);
    const int pw = cairo_image_surface_get_width(from);
    const int ph = cairo_image_surface_get_height(from);
    // Cairo reports a size of 0 for a surface that is not an image, so such a source is refused
    // here.
    if (pw <= 0 || ph <= 0) return 0;

    // A snapshot, so that a bitmap may be drawn onto itself.
    cairo_surface_t* snapshot = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    if (cairo_surface_status(snapshot) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(snapshot);
        return 0;
    }
    cairo_surface_flush(snapshot);
    const int fromStride = cairo_image_surface_get_stride(from);
    const int toStride = cairo_image_surface_get_stride(snapshot);
    const unsigned char* src = cairo_image_surface_get_data(from);
    unsigned char* dst = cairo_image_surface_get_data(snapshot);
    if (!src || !dst) {
        cairo_surface_destroy(snapshot);
        return 0;
    }
    // Copied row by row, since the two strides may differ.
    for (int row = 0; row < ph; ++row)
        std::memcpy(dst + static_cast<size_t>(row) * toStride, src + static_cast<size_t>(row) * fromStride,
                    static_cast<size_t>(pw) * 4);
    // Cairo has to be told of pixels written behind its back.
    cairo_surface_mark_dirty(snapshot);

    cairo_t* cr = destination->context;
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_clip(cr);
    // Comes after the clip, so that the clip stays in destination units. A bitmap 150 pixels wide
    // drawn 100 units wide is scaled by 100/150, and on a dc of scale 1.5 each pixel then lands on
    // one device pixel.
    cairo_scale(cr, static_cast<double>(width) / pw, static_cast<double>(height) / ph);
    cairo_set_source_surface(cr, snapshot, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(snapshot);
    return 1;
}

VeskObject* CreateSolidBrush(uint32_t) { return new VeskObject; }

VeskObject* CreateFontW(int, int, int, int, int, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                        uint32_t, uint32_t, const wchar_t*) {
    return new VeskObject;
}

cairo_t* VeskContext(VeskDC* dc) { return dc ? dc->context : nullptr; }

int SetDIBitsToDevice(VeskDC* dc, int x, int y, uint32_t width, uint32_t height, int, int, uint32_t, uint32_t,
                      const void* bits, const BITMAPINFO* info, uint32_t) {
    if (!dc || !info || width == 0 || height == 0 || !bits || !dc->context) return 0;
    // Keeps the casts to int and the product 4 * w in range.
    if (width > 32767 || height > 32767) return 0;
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    // The caller's rows are taken as packed, 4 bytes a pixel, so Cairo must expect exactly that
    // stride.
    if (cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, w) != 4 * w) return 0;
    // Wrapped, not copied; RGB24 ignores the fourth byte, so the block is
    // opaque. Cairo only reads a source surface.
    cairo_surface_t* image = cairo_image_surface_create_for_data(
        static_cast<unsigned char*>(const_cast<void*>(bits)), CAIRO_FORMAT_RGB24, w, h, 4 * w);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return 0;
    }
    cairo_t* cr = dc->context;
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_set_source_surface(cr, image, 0, 0);
    // Keeps pixels sharp instead of blending neighbours when the context is scaled.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
    cairo_restore(cr);
    // Detach from the caller's memory before returning.
    cairo_surface_finish(image);
    cairo_surface_destroy(image);
    // The number of rows drawn; 0 means failure.
    return static_cast<int>(height);
}
