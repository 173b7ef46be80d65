// Fixtures of the editor tests: the artwork folder, a plug-in instance with
// a recording component handler and an editor on the headless back end,
// white-box access to the editor, and picture helpers.
#pragma once

// The plug-in header comes first (see plugin/tarrow.h).
#include "tests/plugin/fixtures.h"

#include <cairo.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bridge/headless.h"
#include "editor/editor.h"
#include "panel/gdiplus.h"
#include "panel/hardware.h"
#include "tests/panel/knobs_fixtures.h"

namespace zovador {

// White-box access to the editor's state.
class EditorProbe {
public:
    static VeskWindow* window(const Editor& e) { return e.window; }
    static const Editor::FrameSnapshot& presented(const Editor& e) { return e.presented; }
    static bool focused(const Editor& e) { return e.focused; }
    static int32_t focusOrdinal(const Editor& e) { return e.focusOrdinal; }
    static bool pressed(const Editor& e) { return e.osPressed && e.osInside; }
    static bool gestureActive(const Editor& e) { return e.gestureActive; }
    // The value control `c` shows in the next frame.
    static double shown(const Editor& e, int c) { return e.snapshot().values[c]; }
    static double meterDb(const Editor& e) { return e.meterDb; }
    static int32_t width(const Editor& e) { return e.width; }
    static int32_t height(const Editor& e) { return e.height; }
    static double scaleFactor(const Editor& e) { return e.scaleFactor; }
    static std::vector<uint8_t>& frame(Editor& e) { return e.frameBuffer; }
    static bool hasFrame(const Editor& e) { return e.frameBitmap != nullptr; }
    static void resetClock(Editor& e, int64_t at, double meter) {
        e.lastTick = at;
        e.clockPrimed = true;
        e.meterDb = meter;
    }
    // Drops the composed frame so that the next paint composes it whole.
    static void dropFrame(Editor& e) { e.frameBitmap.reset(); }

    // Bytes held by one editor's own rasters and patches.
    static size_t viewBytes(const Editor& e) {
        size_t n = e.frameBuffer.capacity() + e.knobs.source.capacity();
        for (const auto& p : e.knobs.patches) n += p.pixels.capacity();
        return n;
    }
    // ... and with the shared artwork it uses (photograph, overlays, patch
    // bases).
    static size_t heldBytes(const Editor& e) { return viewBytes(e) + (e.artwork ? e.artwork->bytes() : 0); }
    static const zovador::SharedArtwork* artwork(const Editor& e) { return e.artwork.get(); }
    static const zovador::approved::Knobs& knobs(const Editor& e) { return e.knobs; }
};

}  // namespace zovador

namespace editortest {

using namespace Steinberg;
using namespace Steinberg::Vst;
using vesk::bridge::HeadlessPlatform;
using zovador::Editor;
using zovador::EditorProbe;

namespace fs = std::filesystem;

// --- artwork -------------------------------------------------------------------------

inline bool writePng(const std::string& path, int w, int h, const std::vector<uint8_t>& bgra) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    const int stride = cairo_image_surface_get_stride(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    for (int y = 0; y < h; ++y)
        std::copy(bgra.begin() + size_t(y) * w * 4, bgra.begin() + size_t(y + 1) * w * 4,
                  data + size_t(y) * stride);
    cairo_surface_mark_dirty(s);
    const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

inline std::vector<uint8_t> flat(int w, int h, uint8_t b, uint8_t g, uint8_t r) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = b;
        px[i + 1] = g;
        px[i + 2] = r;
        px[i + 3] = 255;
    }
    return px;
}

// Writes a complete synthetic artwork set into `folder`; `panelWidth` and
// `lampWidth` let a test make one file the wrong size.
inline void writeSyntheticArtwork(const std::string& folder, int panelWidth = 827, int lampWidth = 60) {
    fs::create_directories(folder);
    const auto paint = knobs_test::knobPicture();
    std::vector<uint8_t> panel(size_t(panelWidth) * 1902 * 4);
    for (int y = 0; y < 1902; ++y)
        for (int x = 0; x < panelWidth; ++x) {
            uint8_t* p = panel.data() + (size_t(y) * panelWidth + x) * 4;
            paint(std::min(x, 826), y, p);
            p[3] = 255;
        }
    writePng(folder + "/approved-panel.png", panelWidth, 1902, panel);
    for (int slot = 0; slot < zovador::ApprovedHardware::kSlotCount; ++slot) {
        const int w = slot == 1 ? lampWidth : zovador::ApprovedHardware::widthOf(slot);
        const int h = zovador::ApprovedHardware::heightOf(slot);
        const uint8_t c = uint8_t(40 + 30 * slot);
        writePng(folder + "/" + zovador::ApprovedHardware::fileName(slot), w, h,
                 flat(w, h, c, uint8_t(c / 2), 200));
    }
}

// True when `folder` holds the whole artwork at its exact sizes.
inline bool completeArtwork(const std::string& folder) {
    auto panel = Gdiplus::loadPng((folder + "/approved-panel.png").c_str());
    if (!zovador::panelImageUsable(panel.get())) return false;
    for (int slot = 0; slot < zovador::ApprovedHardware::kSlotCount; ++slot) {
        auto img = Gdiplus::loadPng((folder + "/" + zovador::ApprovedHardware::fileName(slot)).c_str());
        if (!img || img->width != zovador::ApprovedHardware::widthOf(slot) ||
            img->height != zovador::ApprovedHardware::heightOf(slot))
            return false;
    }
    return true;
}

inline std::string artefactFolder() {
    fs::create_directories(VESK_EDITOR_ARTEFACTS);
    return VESK_EDITOR_ARTEFACTS;
}

// The shipped artwork in resources/ when it is complete, else a synthetic
// set written into the build tree (reported once on stderr).
inline const std::string& artworkFolder() {
    static const std::string folder = [] {
        if (completeArtwork(VESK_RESOURCES)) return std::string(VESK_RESOURCES);
        // One folder per process: test processes may run side by side.
        const std::string synthetic = artefactFolder() + "/synthetic-artwork-" + std::to_string(::getpid());
        writeSyntheticArtwork(synthetic);
        std::fprintf(stderr, "[editor tests] resources/ incomplete: using synthetic artwork in %s\n",
                     synthetic.c_str());
        return synthetic;
    }();
    return folder;
}

// --- component-handler traces ----------------------------------------------------------------

using Call = vesktest::ComponentHandler::Call;

// Empty when every perform is inside a begin/end bracket of its own id and
// every bracket is closed; otherwise a description of the first fault.
inline std::string bracketFault(const std::vector<Call>& calls) {
    std::multiset<uint32_t> open;
    for (size_t i = 0; i < calls.size(); ++i) {
        const Call& c = calls[i];
        const std::string at = " at call " + std::to_string(i) + " (id " + std::to_string(c.id) + ")";
        if (c.kind == 'b') open.insert(c.id);
        if (c.kind == 'p' && !open.count(c.id)) return "perform outside its bracket" + at;
        if (c.kind == 'e') {
            auto it = open.find(c.id);
            if (it == open.end()) return "end without begin" + at;
            open.erase(it);
        }
    }
    if (!open.empty()) return "bracket left open for id " + std::to_string(*open.begin());
    return {};
}

inline std::vector<Call> performs(const std::vector<Call>& calls) {
    std::vector<Call> out;
    for (const Call& c : calls)
        if (c.kind == 'p') out.push_back(c);
    return out;
}

inline std::string kinds(const std::vector<Call>& calls) {
    std::string s;
    for (const Call& c : calls) s += std::string(1, c.kind) + std::to_string(c.id) + " ";
    return s;
}

// --- the rig ---------------------------------------------------------------------------------

// A plug-in instance with a recording handler and its editor attached to a
// headless host view.
struct Rig {
    HeadlessPlatform platform;           // first: everything below uses it
    vesktest::ComponentHandler handler;  // outlives the plug-in, which holds it
    vesktest::Instance plugin;
    HeadlessPlatform::View* hostView = nullptr;
    IPlugView* view = nullptr;
    Editor* editor = nullptr;

    explicit Rig(bool attach = true) {
        Gdiplus::setResourceFolder(artworkFolder().c_str());
        plugin.init();
        plugin->setComponentHandler(&handler);
        hostView = platform.createHostView(1400, 3000);
        if (attach) open();
    }
    ~Rig() {
        close();
        Gdiplus::setResourceFolder(nullptr);
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    void open() {
        view = plugin->createView("editor");
        if (!view) return;
        editor = static_cast<Editor*>(view);
        view->attached(hostView, Editor::kHeadlessPlatformType);
    }
    void close() {
        if (!view) return;
        view->removed();
        view->release();
        view = nullptr;
        editor = nullptr;
    }
    bool resize(int w, int h) {
        ViewRect r(0, 0, w, h);
        return view->onSize(&r) == kResultOk;
    }

    VeskWindow* window() const { return EditorProbe::window(*editor); }
    HeadlessPlatform::View* editorView() const { return HeadlessPlatform::viewOf(window()); }
    int width() const { return EditorProbe::width(*editor); }
    int height() const { return EditorProbe::height(*editor); }

    // Pointer events in reference units, converted to window pixels.
    double px(double refX) const { return refX * width() / 827.0; }
    double py(double refY) const { return refY * height() / 1902.0; }
    void down(double x, double y, uint64_t mods = 0, int clicks = 1) {
        platform.mouseDown(editorView(), px(x), py(y), mods, clicks);
    }
    void drag(double x, double y, uint64_t mods = 0) { platform.mouseDrag(editorView(), px(x), py(y), mods); }
    void up(double x, double y, uint64_t mods = 0) { platform.mouseUp(editorView(), px(x), py(y), mods); }
    void wheel(double x, double y, double delta, bool precise, uint64_t mods = 0) {
        platform.wheel(editorView(), px(x), py(y), delta, precise, mods);
    }
    void key(uint32_t keysym, uint64_t mods = 0) { platform.key(editorView(), keysym, false, mods); }

    // Paints the editor's view as the platform would; the caller owns the
    // surface.
    cairo_surface_t* paint(double scale = 1.0) { return platform.paint(editorView(), scale); }

    double get(unsigned id) { return plugin->getParamNormalized(id); }
    void setValue(unsigned id, double v) { plugin->setParamNormalized(id, v); }
    uint32_t refCount() {
        plugin->uiRetain();
        return plugin->uiRelease();
    }
};

// --- pictures --------------------------------------------------------------------------------

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> bgra;  // premultiplied, stride 4 x width
    const uint8_t* at(int x, int y) const { return bgra.data() + (size_t(y) * width + x) * 4; }
};

inline Picture fromSurface(cairo_surface_t* s) {
    Picture p;
    cairo_surface_flush(s);
    p.width = cairo_image_surface_get_width(s);
    p.height = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* d = cairo_image_surface_get_data(s);
    p.bgra.resize(size_t(p.width) * p.height * 4);
    for (int y = 0; y < p.height; ++y)
        std::copy(d + size_t(y) * stride, d + size_t(y) * stride + size_t(p.width) * 4,
                  p.bgra.begin() + size_t(y) * p.width * 4);
    return p;
}

// Takes and destroys the surface.
inline Picture take(cairo_surface_t* s) {
    Picture p = fromSurface(s);
    cairo_surface_destroy(s);
    return p;
}

inline void save(const Picture& p, const std::string& name) {
    writePng(artefactFolder() + "/" + name, p.width, p.height, p.bgra);
}

// The photograph scaled to w x h the way the panel cache is built.
inline Picture scaledPhotograph(int w, int h) {
    auto photo = Gdiplus::loadPng((artworkFolder() + "/approved-panel.png").c_str());
    auto out = Gdiplus::Bitmap::create(w, h);
    if (w == 827 && h == 1902) {
        photo->flush();
        Picture p;
        p.width = w;
        p.height = h;
        p.bgra.resize(size_t(w) * h * 4);
        for (int y = 0; y < h; ++y)
            std::copy(photo->pixels() + size_t(y) * photo->stride,
                      photo->pixels() + size_t(y) * photo->stride + size_t(w) * 4,
                      p.bgra.begin() + size_t(y) * w * 4);
        return p;
    }
    {
        Gdiplus::Graphics g(out->context);
        g.setBlendMode(Gdiplus::kBlendCopy);
        g.setInterpolation(Gdiplus::kInterpolationHigh);
        g.DrawImage(photo.get(), Gdiplus::RectF{0, 0, float(w), float(h)}, 0, 0, 827, 1902);
    }
    return fromSurface(out->surface());
}

inline bool inside(const RECT& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Colour (B, G, R) difference count between two pictures, skipping pixels
// inside any of `skip`; the bounding box of the differing pixels in `box`.
inline size_t colourDiffs(const Picture& a, const Picture& b, const std::vector<RECT>& skip,
                          RECT* box = nullptr) {
    size_t n = 0;
    RECT bb{1 << 30, 1 << 30, -1, -1};
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            bool skipped = false;
            for (const RECT& r : skip) skipped = skipped || inside(r, x, y);
            if (skipped) continue;
            const uint8_t *p = a.at(x, y), *q = b.at(x, y);
            if (p[0] != q[0] || p[1] != q[1] || p[2] != q[2]) {
                ++n;
                bb.left = std::min(bb.left, int32_t(x));
                bb.top = std::min(bb.top, int32_t(y));
                bb.right = std::max(bb.right, int32_t(x + 1));
                bb.bottom = std::max(bb.bottom, int32_t(y + 1));
            }
        }
    if (box) *box = bb;
    return n;
}

// Window rectangles of every item that may differ from the photograph at
// the first paint: the seven knobs, the oversampling lamps and the key lamp.
inline std::vector<RECT> movingItems(int w, int h) {
    std::vector<RECT> r;
    for (int k = 0; k < 7; ++k) r.push_back(Editor::windowRect(Editor::knobRect(k), w, h));
    r.push_back(Editor::windowRect(Editor::kOversamplingRect, w, h));
    r.push_back(Editor::windowRect(Editor::kKeyLampRect, w, h));
    return r;
}

// A second plug-in instance with its own editor, in the rig's platform.
struct SecondEditor {
    explicit SecondEditor(Rig& owner) : rig(owner) {
        plugin.init();
        hostView = rig.platform.createHostView(1400, 3000);
    }
    ~SecondEditor() { close(); }
    SecondEditor(const SecondEditor&) = delete;
    SecondEditor& operator=(const SecondEditor&) = delete;

    bool open() {
        view = plugin->createView("editor");
        return view && view->attached(hostView, Editor::kHeadlessPlatformType) == kResultOk;
    }
    void close() {
        if (!view) return;
        view->removed();
        view->release();
        view = nullptr;
    }
    Editor* editor() const { return static_cast<Editor*>(view); }
    cairo_surface_t* paintSurface() {
        return rig.platform.paint(HeadlessPlatform::viewOf(EditorProbe::window(*editor())), 1.0);
    }
    Picture paint() { return take(paintSurface()); }

    Rig& rig;
    vesktest::Instance plugin;
    HeadlessPlatform::View* hostView = nullptr;
    IPlugView* view = nullptr;
};

// Keysyms of the keys the editor knows.
enum : uint32_t {
    kTab = 0xff09,
    kReturn = 0xff0d,
    kEscape = 0xff1b,
    kHome = 0xff50,
    kEnd = 0xff57,
    kLeft = 0xff51,
    kUp = 0xff52,
    kRight = 0xff53,
    kDown = 0xff54,
    kLetterA = 0x61,
};
constexpr uint64_t kShift = vesk::bridge::kModShift;

}  // namespace editortest
