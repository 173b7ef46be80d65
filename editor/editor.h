// The plug-in's editor view: one child window of the window bridge over the
// host's view, a display-rate frame clock, the panel artwork and the caches
// that painting uses. It reaches the plug-in only through zovador::UiHost.
//
// Threads: everything here runs on the host's main thread (the host's view
// calls, the bridge's timers and the window procedure).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "bridge/native_bridge.h"
#include "panel/gdiplus.h"
#include "panel/hardware.h"
#include "panel/knobs.h"
#include "panel/shared_artwork.h"
#include "params/uihost.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "public.sdk/source/common/pluginview.h"

namespace vesk::ui {

// The editor's display-rate timer: message 0x8341 every 12 ms to one window.
class FrameClock {
public:
    static constexpr uint32_t kMessage = 0x8341;
    static constexpr uint32_t kMilliseconds = 12;

    FrameClock() = default;
    ~FrameClock();
    FrameClock(const FrameClock&) = delete;
    FrameClock& operator=(const FrameClock&) = delete;

    // Stops the timer of the previous window (if the bridge still knows it)
    // and starts the frame timer on w; false when the bridge could not.
    bool start(VeskWindow* w);
    void stop();

    // The time the frames are measured in: nanoseconds of the steady clock,
    // or of the clock set with setTime (tests put theirs there; null: the
    // steady clock again).
    static int64_t now();
    static void setTime(int64_t (*source)());

    VeskWindow* window = nullptr;
};

}  // namespace vesk::ui

namespace zovador {

class Editor : public Steinberg::CPluginView, public Steinberg::IPlugViewContentScaleSupport {
public:
    using tresult = Steinberg::tresult;

    // Window class of the editor's windows and the caption they carry.
    static constexpr const wchar_t* kClassName = L"Vesk_ZovAdor_White_Hardware";
    static constexpr const wchar_t* kCaption = L"Vesk Orvo";
    static constexpr int kDefaultWidth = 319;
    static constexpr int kDefaultHeight = 733;
    // The seven knobs and the push-button, numbered as their parameters' ids
    // 0 ... 7, which is also the focus order.
    static constexpr int32_t kControlCount = 8;

    // What a frame shows: the eight control values (1 is the make-up
    // position), the meter reading with ballistics and the lamp and focus
    // states.
    struct FrameSnapshot {
        double values[kControlCount];
        double meterDb;
        bool focused;
        bool pressed;
        bool externalKey;
        int32_t focusOrdinal;
    };

    // Window rectangles (left, top, right, bottom) to invalidate for a
    // snapshot: the whole view, or up to ten item regions in item order.
    struct PendingRegions {
        bool whole = false;
        int count = 0;
        RECT rects[10] = {};
    };

    explicit Editor(UiHost* host);
    ~Editor() override;

    // Whether the artwork needed to show the panel loaded: the photograph at
    // exactly 827 x 1902 pixels and all six overlays.
    bool artworkReady() const;
    // The process's shared artwork this editor uses, for a holder that
    // keeps it decoded between openings (the plug-in instance).
    std::shared_ptr<const void> artworkHold() const { return artwork; }

    // The platform type the window bridge's back end in use embeds into:
    // "X11EmbedWindowID" for the host run-loop back end, the headless
    // back end's own type for tests and offline rendering.
    static const char* platformType();
    static constexpr const char* kHeadlessPlatformType = "VeskHeadlessView";

    // --- IPlugView ---
    tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) SMTG_OVERRIDE;
    tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) SMTG_OVERRIDE;
    tresult PLUGIN_API removed() SMTG_OVERRIDE;
    tresult PLUGIN_API onWheel(float distance) SMTG_OVERRIDE;
    tresult PLUGIN_API onKeyDown(Steinberg::char16 key, Steinberg::int16 keyCode,
                                 Steinberg::int16 modifiers) SMTG_OVERRIDE;
    tresult PLUGIN_API onSize(Steinberg::ViewRect* rect) SMTG_OVERRIDE;
    tresult PLUGIN_API onFocus(Steinberg::TBool state) SMTG_OVERRIDE;
    tresult PLUGIN_API canResize() SMTG_OVERRIDE { return Steinberg::kResultFalse; }
    tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) SMTG_OVERRIDE;

    // --- IPlugViewContentScaleSupport ---
    tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) SMTG_OVERRIDE;

    // --- FUnknown ---
    tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) SMTG_OVERRIDE;
    Steinberg::uint32 PLUGIN_API addRef() SMTG_OVERRIDE { return FObject::addRef(); }
    Steinberg::uint32 PLUGIN_API release() SMTG_OVERRIDE { return FObject::release(); }
    OBJ_METHODS(Editor, CPluginView)

    // --- used by the window procedure and the frame clock ---
    static intptr_t proc(VeskWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
    // One frame-clock tick: meter ballistics, accessibility notes,
    // invalidation. tickAt takes the steady-clock time in nanoseconds.
    void tick(VeskWindow* w);
    void tickAt(VeskWindow* w, int64_t nowNs);
    void dropWindowClass(bool unregister);
    // The display's scale changed under the window: followed as a content
    // scale unless the host has set one (the host's word wins).
    void followDisplayScale(double factor);

    // Label area (reference units) of the control with focus ordinal 0 ... 7.
    static Gdiplus::RectF focusRect(int32_t ordinal);
    // Points panelImages[slot] at the panel photograph of the process's
    // shared artwork (acquired, and so decoded, if no one holds it);
    // resourceId is not consulted.
    bool loadPng(int resourceId, int slot);

    // --- snapshot and painting ---
    FrameSnapshot snapshot() const;
    PendingRegions pendingRegions(const FrameSnapshot& snap) const;
    void invalidatePending(const FrameSnapshot& snap);
    void paintBuffered(VeskDC* dc, const FrameSnapshot& snap, bool toWindow);
    void refresh();
    bool prepareCache();
    void resetCache();
    void restoreRegion(const Gdiplus::RectF& r);
    // The frame pixels restoreRegion copies for r (left, top, right, bottom),
    // clipped to a width x height frame; empty when nothing is left.
    static RECT restoreRect(const Gdiplus::RectF& r, int width, int height);
    void drawFocusCue(Gdiplus::Graphics& g, const FrameSnapshot& snap);

    // Region rectangles in reference units (x, y, w, h).
    static Gdiplus::RectF knobRect(int knob);
    static const Gdiplus::RectF kOversamplingRect;
    static const Gdiplus::RectF kMeterRect;
    static const Gdiplus::RectF kKeyLampRect;
    // A reference-unit rectangle as an invalidation rectangle of a
    // width x height window.
    static RECT windowRect(const Gdiplus::RectF& r, int width, int height);

    // --- interaction ---
    static int32_t hit(double x, double y);
    void begin(int32_t control);
    void set(int32_t control, double value);
    void end();
    void cancel(bool restore);
    void down(double x, double y);
    void move(double x, double y, uintptr_t flags);
    void buttonUp(double x, double y);
    void doubleClick(double x, double y);
    void wheel(double x, double y, double delta, bool fine);
    bool key(uint32_t code, bool shift);
    bool activateOversampling();
    void setOrdinal(int32_t control, int32_t stop);
    double value(int32_t control) const;
    void captureOwned();

private:
    friend class EditorProbe;  // white-box access for the editor's tests

    struct Rendered {
        double values[kControlCount];
        double meterDb;
        bool focused;
        int32_t focusOrdinal;
    };

    // The overlays of the shared artwork (empty without artwork).
    const ApprovedHardware& hardware() const;
    // Draws the whole photograph scaled to the client size into context,
    // replacing what was there.
    void drawPhotograph(cairo_t* context) const;
    void endGesture();
    bool gestureOpenFor(int32_t control) const;
    double makeupPosition() const;
    // The value a control shows once set(control, v) is stored.
    static double shownValue(int32_t control, double v);
    static bool differs(double a, double b) { return !(a == b); }

    UiHost* host = nullptr;
    VeskWindow* window = nullptr;
    void* instance = nullptr;
    // The shared artwork: photograph, overlays, lighting model, patch bank.
    std::shared_ptr<SharedArtwork> artwork;
    Gdiplus::Bitmap* panelImages[1] = {};  // the shared photograph, not owned
    // The photograph scaled to the client size, shared through the artwork
    // with every editor of that size.
    struct PanelCache;
    std::shared_ptr<const PanelCache> panelCache;
    approved::Knobs knobs;
    bool hardwareLoaded = false;
    bool osPressed = false;
    bool osInside = false;
    bool renderedPressed = false;
    bool renderedExternal = false;
    vesk::ui::FrameClock clock;
    std::unique_ptr<Gdiplus::Bitmap> frameBitmap;
    std::vector<uint8_t> frameBuffer;
    bool destroying = false;
    bool registered = false;
    bool attaching = false;
    bool removing = false;
    bool scaling = false;
    bool hostScaled = false;        // the host has called setContentScaleFactor
    bool followingDisplay = false;  // inside followDisplayScale
    bool gestureActive = false;
    bool ending = false;
    bool focused = false;
    uint64_t generation = 0;
    uint64_t gestureGeneration = 0;
    int32_t width = kDefaultWidth;
    int32_t height = kDefaultHeight;
    int32_t dragControl = -1;
    int32_t focusOrdinal = -1;
    int32_t gestureControl = 0;
    bool makeupBegan = false;
    bool extensionBegan = false;
    double savedMakeup = 0.0;
    double savedExtension = 0.0;
    double gestureStart = 0.0;
    double dragY = 0.0;
    double dragPosition = 0.0;
    // A continuous knob's value in a drag: its start plus the mouse's travel.
    double dragValue = 0.0;
    // What the dragged control shows while the drag lasts: the value the
    // drag set last, whatever the host reported since.
    double dragShown = 0.0;
    double scaleFactor = 1.0;
    Rendered rendered;
    double wheelAccumulator[8] = {};
    double meterDb = 0.0;
    int64_t lastTick = 0;
    bool clockPrimed = false;
    FrameSnapshot presented;

    static std::recursive_mutex classLock;
    static int32_t openViews;
};

}  // namespace zovador
