// The editor view's life: construction, attach and remove, sizes and content
// scale, the window class, interface queries and the frame tick.
#include "editor/editor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "editor/positions.h"
#include "params/params.h"
#include "pluginterfaces/gui/iplugview.h"

namespace vesk::ui {

FrameClock::~FrameClock() { stop(); }

// Ends the timer on the previous window first. The new window is remembered even when
// VeskFrameTimer fails, so stop() also ends the SetTimer fallback that attached() starts under the
// same id 1.
bool FrameClock::start(VeskWindow* w) {
    if (window && IsWindow(window)) KillTimer(window, 1);
    window = w;
    return VeskFrameTimer(w, kMessage, kMilliseconds);
}

void FrameClock::stop() {
    // The window may be gone already, hence the IsWindow test.
    if (window && IsWindow(window)) KillTimer(window, 1);
    window = nullptr;
}

namespace {
// While set, replaces the steady clock; setTime(nullptr) goes back to it. A source has to count
// nanoseconds, because tickAt() divides by 1e9.
int64_t (*timeSource)() = nullptr;
}  // namespace

int64_t FrameClock::now() {
    if (timeSource) return timeSource();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void FrameClock::setTime(int64_t (*source)()) { timeSource = source; }

}  // namespace vesk::ui

namespace zovador {

using namespace Steinberg;

// Held while openViews or a view's registered flag changes and while the shared window class is
// registered or unregistered, so that count and class stay in step.
std::recursive_mutex Editor::classLock;
int32_t Editor::openViews = 0;

namespace {

int64_t steadyNow() { return vesk::ui::FrameClock::now(); }

// The height that keeps the panel's aspect for a width (319 keeps 733).
int32_t heightFor(int32_t w) {
    return w == Editor::kDefaultWidth
               ? Editor::kDefaultHeight
               : static_cast<int32_t>(std::lround(w * double(kPanelHeight) / kPanelWidth));
}

// Holds one reference on the editor for a scope.
class Hold {
public:
    // The destructor's path passes false for take: the count has run out by then, and an addRef()
    // and release() pair could start a second destruction.
    explicit Hold(Editor* e, bool take = true) : editor(take ? e : nullptr) {
        if (editor) editor->addRef();
    }
    ~Hold() {
        if (editor) editor->release();
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    Editor* editor;
};

}  // namespace

Editor::Editor(UiHost* h) : CPluginView(nullptr), host(h) {
    for (double& v : rendered.values) v = -1.0;
    // The meter stays within 0 to 40, so -1 cannot match a real level.
    rendered.meterDb = -1.0;
    rendered.focused = false;
    rendered.focusOrdinal = -1;
    for (double& v : presented.values) v = -1.0;
    presented.meterDb = -1.0;
    presented.focused = false;
    presented.pressed = false;
    presented.externalKey = false;
    presented.focusOrdinal = -1;

    if (host) host->uiRetain();
    // Not a real address; it has to be the same value when the class is registered, used and
    // unregistered.
    instance = reinterpret_cast<void*>(static_cast<intptr_t>(1));
    loadPng(kPanelResource, 0);
    hardwareLoaded = artwork && artwork->hardwareLoaded();
    ViewRect r(0, 0, kDefaultWidth, kDefaultHeight);
    setRect(r);
}

Editor::~Editor() {
    // Set first, so that removed() takes no reference on the dying object and attached() refuses.
    destroying = true;
    removed();
    resetCache();
    knobs.reset();
    // The image came from artwork, so the pointer is cleared before artwork is let go.
    panelImages[0] = nullptr;
    artwork.reset();
    if (host) host->uiRelease();
    frameBuffer.clear();
    frameBitmap.reset();
    clock.stop();
}

bool Editor::artworkReady() const { return panelImageUsable(panelImages[0]) && hardwareLoaded; }

bool Editor::loadPng(int, int slot) {
    if (slot != 0) return false;
    // The caches were built from the old photograph.
    resetCache();
    knobs.reset();
    artwork = SharedArtwork::acquire();
    panelImages[0] = artwork->panel();
    return panelImages[0] != nullptr;
}

const ApprovedHardware& Editor::hardware() const {
    // Static because a reference is returned: callers get an empty set that outlives the call when
    // there is no artwork.
    static const ApprovedHardware none;
    return artwork ? artwork->hardware() : none;
}

Gdiplus::RectF Editor::focusRect(int32_t ordinal) { return zovador::focusRect(ordinal); }

const char* Editor::platformType() {
    switch (vesk::bridge::activeViewType()) {
#if defined(__APPLE__)
        case vesk::bridge::ViewType::host:
            return kPlatformTypeNSView;
#elif defined(_WIN32)
        case vesk::bridge::ViewType::host:
            return kPlatformTypeHWND;
#else
        case vesk::bridge::ViewType::host:
            return kPlatformTypeX11EmbedWindowID;
#endif
        case vesk::bridge::ViewType::headless:
            return kHeadlessPlatformType;
        case vesk::bridge::ViewType::none:
            break;
    }
    return nullptr;
}

// --- IPlugView -----------------------------------------------------------------------

tresult PLUGIN_API Editor::isPlatformTypeSupported(FIDString type) {
    // Null when no bridge view type is active, which makes every type unsupported.
    const char* own = platformType();
    return (type && own && std::strcmp(type, own) == 0) ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API Editor::attached(void* parent, FIDString type) {
    if (!parent || window || attaching || removing || destroying) return kResultFalse;
    if (isPlatformTypeSupported(type) != kResultTrue) return kResultFalse;

    // Keeps the editor alive if a callback during window creation drops the last other reference.
    Hold hold(this);
    attaching = true;
    // removed() advances generation too. If it runs inside CreateWindowExW, g no longer matches
    // and the new window is destroyed below instead of being adopted.
    const uint64_t g = ++generation;
    // Timers of the host run-loop back end need the host's loop; an earlier
    // one (from the factory's host context) is kept.
    if (plugFrame) vesk::bridge::adoptRunLoop(plugFrame, false);
    {
        std::lock_guard<std::recursive_mutex> lock(classLock);
        WNDCLASSW cls{1, &Editor::proc, instance, kClassName, nullptr};
        RegisterClassW(&cls);  // a second registration is refused and harmless
        // Counted before the window exists, so that another view's removal cannot unregister the
        // class in between.
        ++openViews;
        registered = true;
    }
    VeskWindow* w = CreateWindowExW(0, kClassName, kCaption, 15, 0, 0, width, height,
                                    static_cast<VeskWindow*>(parent), nullptr, instance, this);
    if (w && generation == g && registered) {
        window = w;
        systemWindow = parent;
        rendered.meterDb = -1.0;
        meterDb = 0.0;
        // Starting the clock here lets the first tick move the meter by the time since the attach.
        lastTick = steadyNow();
        clockPrimed = true;
        if (!clock.start(window)) SetTimer(window, 1, 16, nullptr);
        refresh();
        attaching = false;
        return kResultOk;
    }
    // The window member was not set on this path, so removed() cannot destroy w.
    if (w && IsWindow(w)) DestroyWindow(w);
    removed();
    dropWindowClass(true);
    attaching = false;
    return kResultFalse;
}

// Also runs from the destructor and after a failed attach, so it must work without a window and
// when repeated. A nested call returns success at once.
tresult PLUGIN_API Editor::removed() {
    Hold hold(this, !destroying);
    if (removing) return kResultOk;
    removing = true;
    ++generation;
    cancel(false);
    clock.stop();
    if (VeskWindow* w = window) {
        // Cleared before DestroyWindow, so that calls arriving during the destruction find no
        // window.
        window = nullptr;
        KillTimer(w, 1);
        DestroyWindow(w);
    }
    clockPrimed = false;
    rendered.meterDb = -1.0;
    meterDb = 0.0;
    resetCache();
    {
        std::lock_guard<std::recursive_mutex> lock(classLock);
        // The flag makes each attach count down once. The last view unregisters the class after
        // its own window is destroyed, since a class with live windows cannot be unregistered.
        if (registered) {
            registered = false;
            --openViews;
            if (openViews == 0) UnregisterClassW(kClassName, instance);
        }
    }
    systemWindow = nullptr;
    removing = false;
    return kResultOk;
}

void Editor::dropWindowClass(bool unregister) {
    std::lock_guard<std::recursive_mutex> lock(classLock);
    if (registered) {
        registered = false;
        --openViews;
    }
    if (unregister && openViews == 0) UnregisterClassW(kClassName, instance);
}

tresult PLUGIN_API Editor::onSize(ViewRect* r) {
    if (!r) return kInvalidArgument;
    const int32_t w = r->right - r->left;
    const int32_t h = r->bottom - r->top;
    // The width limits are 319 at scales 0.5 and 4: 159.5 rounds to 160, and 4 * 319 is 1276. A
    // size within the limits but of the wrong shape gets kResultFalse below instead.
    if (w < 160 || w > 1276 || h < 367 || h > 2936) return kInvalidArgument;
    const double expected = static_cast<double>(static_cast<int64_t>(w) * kPanelHeight) / kPanelWidth;
    // Heights are whole pixels, so a rounded one may differ slightly from the exact ratio.
    if (std::fabs(h - expected) > 1.1) return kResultFalse;
    width = w;
    height = h;
    setRect(*r);
    resetCache();
    if (window) SetWindowPos(window, nullptr, 0, 0, w, h, 3);
    refresh();
    return kResultOk;
}

tresult PLUGIN_API Editor::checkSizeConstraint(ViewRect* r) {
    if (!r) return kInvalidArgument;
    // The proposed size is ignored and the scale alone decides. At 1.5, 478.5 rounds to 479 and
    // the height follows from that; the top left corner stays.
    const int32_t w = static_cast<int32_t>(std::lround(scaleFactor * 319.0));
    r->right = r->left + w;
    r->bottom = r->top + heightFor(w);
    return kResultOk;
}

tresult PLUGIN_API Editor::onFocus(TBool state) {
    if (state) {
        focused = true;
        // A first focus lands on control 0; an ordinal already chosen is kept.
        if (focusOrdinal < 0) focusOrdinal = 0;
    } else {
        focused = false;
        cancel(false);
    }
    refresh();
    return kResultOk;
}

tresult PLUGIN_API Editor::setContentScaleFactor(ScaleFactor factor) {
    if (!std::isfinite(factor) || factor > 4.0f || factor < 0.5f) return kInvalidArgument;
    // resizeView() may call back into here, and a nested change would upset the rollback below.
    if (scaling) return kResultFalse;
    // Noted before the equality test, so a host that merely confirms the current scale still takes
    // precedence over the display.
    if (!followingDisplay) hostScaled = true;
    if (static_cast<double>(factor) == scaleFactor) return kResultOk;

    Hold hold(this);
    ViewRect oldRect = getRect();
    const double oldScale = scaleFactor;
    const int32_t w = static_cast<int32_t>(std::lroundf(factor * 319.0f));
    ViewRect next(0, 0, w, heightFor(w));
    scaling = true;
    // Set before the frame is asked, because a host may call checkSizeConstraint() during the
    // resize and must get the new size.
    scaleFactor = factor;

    tresult result;
    if (IPtr<IPlugFrame> frame = plugFrame) {
        result = frame->resizeView(this, &next);
        // A frame can report success without having called onSize(). The stored size shows whether
        // it did; if not, the change counts as failed.
        if (result == kResultOk && width == next.getWidth() && height == next.getHeight()) {
            scaling = false;
            return kResultOk;
        }
        if (result == kResultOk) result = kResultFalse;
    } else {
        result = onSize(&next);
        if (result == kResultOk) {
            scaling = false;
            return kResultOk;
        }
    }
    // Restores scale and size together, as the new size may have been applied before the failure.
    scaleFactor = oldScale;
    onSize(&oldRect);
    scaling = false;
    return result;
}

// A scale from the host wins over the display's. followingDisplay keeps this call from setting
// hostScaled, so later display changes are still followed. A factor of 5 becomes 4, the largest
// accepted.
void Editor::followDisplayScale(double factor) {
    if (hostScaled || !std::isfinite(factor)) return;
    followingDisplay = true;
    setContentScaleFactor(static_cast<ScaleFactor>(std::clamp(factor, 0.5, 4.0)));
    followingDisplay = false;
}

tresult PLUGIN_API Editor::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    // Each successful query adds a reference that the caller must release. The casts matter
    // because interfaces of one object can have different addresses.
    if (FUnknownPrivate::iidEqual(iid, IPlugViewContentScaleSupport::iid)) {
        addRef();
        *obj = static_cast<IPlugViewContentScaleSupport*>(this);
        return kResultOk;
    }
    if (FUnknownPrivate::iidEqual(iid, IPlugView::iid)) {
        addRef();
        *obj = static_cast<IPlugView*>(this);
        return kResultOk;
    }
    return FObject::queryInterface(iid, obj);
}

// --- frame tick -------------------------------------------------------------------------

void Editor::tick(VeskWindow* w) { tickAt(w, steadyNow()); }

void Editor::tickAt(VeskWindow* w, int64_t now) {
    // Without an earlier time there is no interval, so an unprimed tick records one and leaves the
    // meter alone.
    if (clockPrimed) {
        const double dt = static_cast<double>(now - lastTick) / 1e9;
        lastTick = now;
        double target = host ? host->uiMeterDb() : 0.0;
        if (!std::isfinite(target)) target = 0.0;
        target = std::clamp(target, 0.0, 40.0);
        if (std::isfinite(dt) && dt > 0.0) {
            // The meter rises faster than it falls. Over 16 ms, a target of 20 lifts it from 0 to
            // about 6.2, while a target of 0 lowers it from 20 to about 18.7. Using the
            // exponential of dt makes the result independent of the tick rate.
            const double tau = target > meterDb ? 0.043 : 0.244;
            double m = target + (meterDb - target) * std::exp(-dt / tau);
            // An exponential approach gets ever closer without arriving; the snap lets the meter
            // come to rest on the target.
            if (std::fabs(m - target) < 1e-5) m = target;
            meterDb = std::clamp(m, 0.0, 40.0);
        }
    } else {
        lastTick = now;
        clockPrimed = true;
    }
    const FrameSnapshot snap = snapshot();
    // Reports values that differ from the presented ones to accessibility clients. Child ids start
    // at 1 because 0 stands for the object itself.
    for (int i = 0; i < kControlCount; ++i)
        if (differs(presented.values[i], snap.values[i]))
            NotifyWinEvent(kVeskEventValueChange, w, kVeskObjectClient, i + 1);
    invalidatePending(snap);
}

}  // namespace zovador
