// Frame snapshot, invalidation and buffered painting. The photograph is
// scaled once per size into the panel cache; a frame is composed in the
// frame buffer by restoring the changed regions from the cache's packed
// pixels, drawing the changed knobs straight into memory and the lamp, meter
// and focus overlays through the drawing layer, and is then blitted whole.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "editor/editor.h"
#include "editor/positions.h"
#include "panel/dial.h"
#include "panel/geometry.h"
#include "params/params.h"

namespace zovador {

namespace {

// Kept as doubles so that the scales w / kRefWidth and h / kRefHeight keep their fraction.
constexpr double kRefWidth = kPanelWidth;
constexpr double kRefHeight = kPanelHeight;

// Kind of the editor's panel cache among the artwork's sized values.
constexpr int kPanelCacheKind = 1;

// Frames up to the photograph's pixel count keep the scaled photograph
// whole; a larger one keeps only the regions painting restores and composes
// a whole frame by scaling the photograph again, which costs a few
// milliseconds and saves more memory than the rest of the editor holds.
constexpr size_t kWholeCachePixels = size_t(kPanelWidth) * kPanelHeight;

}  // namespace

// The photograph at one client size: whole, or the restorable regions (the
// seven knobs, the meter, the oversampling button and the key lamp) as
// packed rows of their restore rectangles.
struct Editor::PanelCache {
    struct Region {
        RECT rect;
        // Rows follow each other without padding, so a row takes 4 * (right - left) bytes.
        std::vector<uint8_t> pixels;
    };
    int32_t width = 0;
    int32_t height = 0;
    // Only one of whole and regions is filled; an empty whole sends restoreRegion to the regions
    // and a full frame to drawPhotograph.
    std::vector<uint8_t> whole;
    std::vector<Region> regions;
};

const Gdiplus::RectF Editor::kOversamplingRect{107.0f, 1733.0f, 242.0f, 78.0f};
const Gdiplus::RectF Editor::kMeterRect{132.0f, 134.0f, 558.0f, 204.0f};
const Gdiplus::RectF Editor::kKeyLampRect{688.0f, 1452.0f, 54.0f, 54.0f};

// The knob's ellipse with a margin of 2 reference units on each side: with cx 100 and rx 40, x is
// 58 and the width 84.
Gdiplus::RectF Editor::knobRect(int knob) {
    const approved::KnobGeometry& g = approved::knobGeometry[knob];
    Gdiplus::RectF r;
    r.x = static_cast<float>(g.cx - g.rx - 2.0);
    r.y = static_cast<float>(g.cy - g.ry - 2.0);
    r.width = static_cast<float>(2.0 * g.rx + 4.0);
    r.height = static_cast<float>(2.0 * g.ry + 4.0);
    return r;
}

// Scales outwards to whole pixels and adds 2 more on each side, so that soft edges stay inside. At
// half scale the key lamp's 688 ... 742 becomes 344 ... 371, then 342 ... 373. The result is not
// clipped to the client area, unlike restoreRect's.
RECT Editor::windowRect(const Gdiplus::RectF& r, int w, int h) {
    const double sx = w / kRefWidth, sy = h / kRefHeight;
    const float right = r.x + r.width;  // single-precision sums
    const float bottom = r.y + r.height;
    RECT out;
    out.left = static_cast<int32_t>(std::floor(r.x * sx)) - 2;
    out.top = static_cast<int32_t>(std::floor(r.y * sy)) - 2;
    out.right = static_cast<int32_t>(std::ceil(right * sx)) + 2;
    out.bottom = static_cast<int32_t>(std::ceil(bottom * sy)) + 2;
    return out;
}

double Editor::makeupPosition() const { return zovador::makeupKnobPosition(host->uiMakeupDb()); }

// Reads everything a frame depends on at once, so that comparing and drawing work from the same
// values. Slot 1 holds the make-up knob's position and slot 7 the oversampling choice.
Editor::FrameSnapshot Editor::snapshot() const {
    FrameSnapshot s;
    s.values[0] = valid(0, host->uiGet(0));
    s.values[1] = makeupPosition();
    for (int i = 2; i < 8; ++i) s.values[i] = valid(i, host->uiGet(static_cast<unsigned>(i)));
    // While a gesture is open the control shows the dragged value in place of the one read from
    // the host above.
    if (dragControl >= 0 && gestureOpenFor(dragControl)) s.values[dragControl] = dragShown;
    s.meterDb = meterDb;
    s.focused = focused;
    s.pressed = osPressed && osInside;
    s.externalKey = host->uiExternalSidechainActive();
    s.focusOrdinal = focusOrdinal;
    return s;
}

// Compares with presented, what the window last received, and not with rendered, what the frame
// buffer holds; the two differ after a paint that did not reach the window.
Editor::PendingRegions Editor::pendingRegions(const FrameSnapshot& snap) const {
    PendingRegions p;
    // The focus cue has no restorable region of its own, so a change of focus takes the whole
    // frame, as it does in paintBuffered.
    if (!frameBitmap || presented.focused != snap.focused || presented.focusOrdinal != snap.focusOrdinal) {
        p.whole = true;
        return p;
    }
    // Together with the three checks below, up to kKnobCount + 3 rectangles go into rects; another
    // item needs room there.
    for (int k = 0; k < approved::kKnobCount; ++k)
        if (differs(presented.values[k], snap.values[k]))
            p.rects[p.count++] = windowRect(knobRect(k), width, height);
    if (differs(presented.values[7], snap.values[7]) || presented.pressed != snap.pressed)
        p.rects[p.count++] = windowRect(kOversamplingRect, width, height);
    if (differs(presented.meterDb, snap.meterDb)) p.rects[p.count++] = windowRect(kMeterRect, width, height);
    if (presented.externalKey != snap.externalKey)
        p.rects[p.count++] = windowRect(kKeyLampRect, width, height);
    return p;
}

void Editor::invalidatePending(const FrameSnapshot& snap) {
    if (!window) return;
    const PendingRegions p = pendingRegions(snap);
    if (p.whole) {
        InvalidateRect(window, nullptr, 0);
        return;
    }
    // The window is tested again on each turn, so the loop ends if it goes away in between.
    for (int i = 0; i < p.count && window; ++i) InvalidateRect(window, &p.rects[i], 0);
}

void Editor::refresh() { invalidatePending(snapshot()); }

void Editor::resetCache() {
    // The bitmap wraps frameBuffer's memory and has to go before that memory does. Without a
    // bitmap the next paintBuffered composes a full frame.
    frameBitmap.reset();
    frameBuffer.clear();
    frameBuffer.shrink_to_fit();
    panelCache.reset();
}

void Editor::drawPhotograph(cairo_t* context) const {
    Gdiplus::Graphics g(context);
    // Copying instead of blending replaces whatever the target held, so an old frame cannot show
    // through.
    g.setBlendMode(Gdiplus::kBlendCopy);
    g.setInterpolation(Gdiplus::kInterpolationHigh);
    g.DrawImage(panelImages[0], Gdiplus::RectF{0.0f, 0.0f, float(width), float(height)}, 0.0f, 0.0f,
                float(kPanelWidth), float(kPanelHeight));
}

bool Editor::prepareCache() {
    // The size is not compared here: after a change of width or height, resetCache has to run
    // before the next paint, or the old cache stays in use.
    if (panelCache) return true;
    if (width <= 0 || height <= 0) return false;
    Gdiplus::Bitmap* photo = panelImages[0];
    if (!artwork || !photo) return false;

    // Built once per size for the process: the scaled photograph depends
    // only on the artwork.
    auto build = [&](size_t* bytes) -> std::shared_ptr<const void> {
        auto cache = std::make_shared<PanelCache>();
        cache->width = width;
        cache->height = height;
        const size_t row = 4u * static_cast<size_t>(width);
        std::vector<uint8_t> pixels(row * static_cast<size_t>(height), 0);
        if (width == kPanelWidth && height == kPanelHeight) {
            // At the native size a byte copy of the photograph.
            if (!photo->context || photo->width < kPanelWidth || photo->height < kPanelHeight) return nullptr;
            // Pending drawing has to reach the memory before it is read. The copy goes row by row
            // because the photograph's stride may be longer than a row.
            photo->flush();
            const uint8_t* src = photo->pixels();
            for (int y = 0; y < kPanelHeight; ++y)
                std::memcpy(pixels.data() + row * y, src + static_cast<size_t>(y) * photo->stride, row);
        } else {
            // The bitmap draws straight into pixels. It is flushed and gone before the vector is
            // moved or read below.
            auto target = Gdiplus::Bitmap::wrap(pixels.data(), width, height);
            if (!target || !target->context) return nullptr;
            drawPhotograph(target->context);
            target->flush();
        }
        size_t n = 0;
        if (static_cast<size_t>(width) * static_cast<size_t>(height) <= kWholeCachePixels) {
            cache->whole = std::move(pixels);
            n = cache->whole.size();
        } else {
            // These have to be the same rectangles that paintBuffered passes to restoreRegion,
            // which finds a region by its exact bounds; an item missing here would not be restored
            // in large frames.
            const Gdiplus::RectF items[] = {knobRect(0),       knobRect(1), knobRect(2), knobRect(3),
                                            knobRect(4),       knobRect(5), knobRect(6), kMeterRect,
                                            kOversamplingRect, kKeyLampRect};
            for (const Gdiplus::RectF& item : items) {
                PanelCache::Region region;
                region.rect = restoreRect(item, width, height);
                // An empty rectangle gives w = 0 and a region without pixels.
                const size_t w = static_cast<size_t>(std::max(region.rect.right - region.rect.left, 0));
                for (int y = region.rect.top; y < region.rect.bottom && w; ++y) {
                    const uint8_t* from =
                        pixels.data() + row * static_cast<size_t>(y) + 4u * region.rect.left;
                    region.pixels.insert(region.pixels.end(), from, from + 4u * w);
                }
                n += region.pixels.size();
                cache->regions.push_back(std::move(region));
            }
        }
        *bytes = n;
        return cache;
    };
    panelCache = std::static_pointer_cast<const PanelCache>(
        artwork->sized(kPanelCacheKind, width, height, nullptr, build));
    if (panelCache) {
        // The lighting model and the patch bases come from the shared
        // artwork; only what this view shows is its own.
        const approved::Knobs* model = artwork->model();
        // The knobs are usable only with a model fitted from this very photograph; otherwise the
        // call fails and nothing is painted.
        if (model && model->fittedFrom == photo) {
            knobs.bank = &artwork->patchBank();
            if (knobs.fittedFrom != photo) knobs.adoptModel(*model);
            if (knobs.prepare(*photo, width / kRefWidth, height / kRefHeight)) return true;
        }
    }
    // Dropping the cache matters on failure: if it stayed, the next call would return true at the
    // top with the knobs unprepared.
    resetCache();
    return false;
}

// windowRect's bounds clipped to the frame, so that row copies stay inside the buffers: a left
// edge of -1 becomes 0. If nothing remains, all four sides are 0.
RECT Editor::restoreRect(const Gdiplus::RectF& r, int w, int h) {
    const double sx = w / kRefWidth, sy = h / kRefHeight;
    const float bottom = r.y + r.height;
    const float right = r.x + r.width;
    RECT out;
    out.top = std::max(static_cast<int>(std::floor(r.y * sy)) - 2, 0);
    out.bottom = std::min(static_cast<int>(std::ceil(bottom * sy)) + 2, h);
    out.left = std::max(static_cast<int>(std::floor(r.x * sx)) - 2, 0);
    out.right = std::min(static_cast<int>(std::ceil(right * sx)) + 2, w);
    if (out.top >= out.bottom || out.left >= out.right) out.left = out.right = out.top = out.bottom = 0;
    return out;
}

void Editor::restoreRegion(const Gdiplus::RectF& r) {
    if (!panelCache || panelCache->width != width || panelCache->height != height) return;
    const RECT box = restoreRect(r, width, height);
    if (box.left >= box.right) return;
    const size_t n = static_cast<size_t>(box.right - box.left) * 4u;
    const uint8_t* from = nullptr;
    size_t stride = 0;
    if (!panelCache->whole.empty()) {
        stride = static_cast<size_t>(width) * 4u;
        from = panelCache->whole.data() + static_cast<size_t>(box.top) * stride +
               static_cast<size_t>(box.left) * 4u;
    } else {
        for (const PanelCache::Region& region : panelCache->regions) {
            const RECT& q = region.rect;
            // Both rectangles come from restoreRect at the same size, so equal items give equal
            // bounds and no tolerance is needed.
            if (q.left == box.left && q.top == box.top && q.right == box.right && q.bottom == box.bottom) {
                from = region.pixels.data();
                stride = n;
                break;
            }
        }
    }
    // A rectangle that is not among the regions leaves the frame as it was.
    if (!from) return;
    for (int row = box.top; row < box.bottom; ++row) {
        const size_t at = (static_cast<size_t>(row) * width + box.left) * 4u;
        std::memcpy(frameBuffer.data() + at, from + static_cast<size_t>(row - box.top) * stride, n);
    }
}

void Editor::drawFocusCue(Gdiplus::Graphics& g, const FrameSnapshot& snap) {
    if (!snap.focused || snap.focusOrdinal < 0) return;
    const Gdiplus::RectF r = focusRect(snap.focusOrdinal);
    Gdiplus::Pen pen(0x222E34DCu, 1.5f, 0);
    const float y = r.y + r.height - 3.0f;
    g.DrawLine(&pen, r.x + 7.0f, y, r.x + r.width - 7.0f, y);
}

// Brings the frame buffer from the rendered state to snap, redrawing only what differs, then
// copies all of it to dc. With toWindow false the window's record in presented stays untouched.
void Editor::paintBuffered(VeskDC* dc, const FrameSnapshot& snap, bool toWindow) {
    if (!dc || width <= 0 || height <= 0) return;
    if (!prepareCache()) return;

    bool full;
    if (!frameBitmap) {
        // Allocated before it is wrapped, because the bitmap keeps pointing at this memory; the
        // vector must not be resized while frameBitmap lives.
        frameBuffer.assign(static_cast<size_t>(width) * height * 4u, 0);
        frameBitmap = Gdiplus::Bitmap::wrap(frameBuffer.data(), width, height);
        if (!frameBitmap || !frameBitmap->context) return;
        full = true;
    } else {
        if (!frameBitmap->context) return;
        full = rendered.focused != snap.focused || rendered.focusOrdinal != snap.focusOrdinal;
    }

    bool knobDirty[approved::kKnobCount];
    bool meterDirty, osDirty, keyDirty;
    if (full) {
        if (!panelCache->whole.empty()) {
            std::memcpy(frameBuffer.data(), panelCache->whole.data(), frameBuffer.size());
        } else {
            drawPhotograph(frameBitmap->context);
            // The knobs are written straight into the memory next, so the photograph has to be
            // there first.
            frameBitmap->flush();
        }
        // The bare photograph has just covered every control, so all of them are drawn again.
        std::fill(std::begin(knobDirty), std::end(knobDirty), true);
        meterDirty = osDirty = keyDirty = true;
    } else {
        for (int k = 0; k < approved::kKnobCount; ++k)
            knobDirty[k] = differs(rendered.values[k], snap.values[k]);
        meterDirty = differs(rendered.meterDb, snap.meterDb);
        osDirty = differs(rendered.values[7], snap.values[7]) || renderedPressed != snap.pressed;
        keyDirty = renderedExternal != snap.externalKey;
        // All restores come before any drawing, so that none can wipe out an item already drawn
        // for this frame.
        for (int k = 0; k < approved::kKnobCount; ++k)
            if (knobDirty[k]) restoreRegion(knobRect(k));
        if (meterDirty) restoreRegion(kMeterRect);
        if (osDirty) restoreRegion(kOversamplingRect);
        if (keyDirty) restoreRegion(kKeyLampRect);
    }

    for (int k = 0; k < approved::kKnobCount; ++k) {
        if (!knobDirty[k]) continue;
        const approved::KnobGeometry& g = approved::knobGeometry[k];
        const double angle = approved::dialAngle(k, snap.values[k], g.cx, g.cy);
        knobs.drawPixels(frameBuffer, width, height, k, angle);
    }

    // A frame in which only knobs changed skips the drawing layer.
    if (meterDirty || osDirty || keyDirty || full) {
        frameBitmap->markDirty();  // the memory was written behind the context's back
        {
            Gdiplus::Graphics g(frameBitmap->context);
            // From here on the overlays are drawn in reference units at any client size.
            g.scale(float(width) / float(kPanelWidth), float(height) / float(kPanelHeight));
            g.setInterpolation(Gdiplus::kInterpolationHigh);
            g.setAntialias(true);
            if (meterDirty) hardware().drawMeter(g, snap.meterDb);
            if (osDirty) {
                const double v = snap.values[7];
                // The values 0, 0.5 and 1 give the choices 0, 1 and 2; 0.7 gives 1.4 and so 1. A
                // value that is not finite counts as 0, as lround has no defined result for it.
                long i = std::isfinite(v) ? std::lround(2.0 * v) : 0;
                i = std::clamp(i, 0L, 2L);
                hardware().drawOversampling(g, static_cast<int>(i), snap.pressed);
            }
            if (keyDirty) hardware().drawExternalKey(g, snap.externalKey);
            if (full) drawFocusCue(g, snap);
        }  // the Graphics unwinds every state it pushed
        frameBitmap->flush();
    }

    // The negative height declares the rows top-down, as the frame buffer stores them.
    BITMAPINFO info{20, width, -height, 1, 32, 0};
    const int r = SetDIBitsToDevice(dc, 0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 0,
                                    0, 0, static_cast<uint32_t>(height), frameBuffer.data(), &info, 0);

    // Recorded even if the blit failed, since the buffer does hold this frame now.
    std::copy(std::begin(snap.values), std::end(snap.values), std::begin(rendered.values));
    rendered.meterDb = snap.meterDb;
    rendered.focused = snap.focused;
    rendered.focusOrdinal = snap.focusOrdinal;
    renderedPressed = snap.pressed;
    renderedExternal = snap.externalKey;
    // A result of 0 means that no rows were copied; presented then keeps its old state, and the
    // next refresh invalidates the same changes again.
    if (toWindow && r != 0) presented = snap;
}

}  // namespace zovador
