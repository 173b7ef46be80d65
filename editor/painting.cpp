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
#include "plugin/params.h"

namespace zovador {

namespace {

constexpr double kRefWidth = kPanelWidth;
constexpr double kRefHeight = kPanelHeight;

}  // namespace

const Gdiplus::RectF Editor::kOversamplingRect{107.0f, 1733.0f, 242.0f, 78.0f};
const Gdiplus::RectF Editor::kMeterRect{132.0f, 134.0f, 558.0f, 204.0f};
const Gdiplus::RectF Editor::kKeyLampRect{688.0f, 1452.0f, 54.0f, 54.0f};

Gdiplus::RectF Editor::knobRect(int knob) {
    const approved::KnobGeometry& g = approved::knobGeometry[knob];
    Gdiplus::RectF r;
    r.x = static_cast<float>(g.cx - g.rx - 2.0);
    r.y = static_cast<float>(g.cy - g.ry - 2.0);
    r.width = static_cast<float>(2.0 * g.rx + 4.0);
    r.height = static_cast<float>(2.0 * g.ry + 4.0);
    return r;
}

RECT Editor::windowRect(const Gdiplus::RectF& r, int w, int h) {
    const double sx = w / kRefWidth, sy = h / kRefHeight;
    const float right = r.x + r.width;    // single-precision sums
    const float bottom = r.y + r.height;
    RECT out;
    out.left = static_cast<int32_t>(std::floor(r.x * sx)) - 2;
    out.top = static_cast<int32_t>(std::floor(r.y * sy)) - 2;
    out.right = static_cast<int32_t>(std::ceil(right * sx)) + 2;
    out.bottom = static_cast<int32_t>(std::ceil(bottom * sy)) + 2;
    return out;
}

double Editor::makeupPosition() const {
    return zovador::makeupKnobPosition(host->uiMakeupDb());
}

Editor::FrameSnapshot Editor::snapshot() const {
    FrameSnapshot s;
    s.values[0] = valid(0, host->uiGet(0));
    s.values[1] = makeupPosition();
    for (int i = 2; i < 8; ++i) s.values[i] = valid(i, host->uiGet(static_cast<unsigned>(i)));
    s.meterDb = meterDb;
    s.focused = focused;
    s.pressed = osPressed && osInside;
    s.externalKey = host->uiExternalSidechainActive();
    s.focusOrdinal = focusOrdinal;
    return s;
}

Editor::PendingRegions Editor::pendingRegions(const FrameSnapshot& snap) const {
    PendingRegions p;
    if (!frameBitmap || presented.focused != snap.focused ||
        presented.focusOrdinal != snap.focusOrdinal) {
        p.whole = true;
        return p;
    }
    for (int k = 0; k < approved::kKnobCount; ++k)
        if (differs(presented.values[k], snap.values[k]))
            p.rects[p.count++] = windowRect(knobRect(k), width, height);
    if (differs(presented.values[7], snap.values[7]) || presented.pressed != snap.pressed)
        p.rects[p.count++] = windowRect(kOversamplingRect, width, height);
    if (differs(presented.meterDb, snap.meterDb))
        p.rects[p.count++] = windowRect(kMeterRect, width, height);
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
    for (int i = 0; i < p.count && window; ++i) InvalidateRect(window, &p.rects[i], 0);
}

void Editor::refresh() { invalidatePending(snapshot()); }

void Editor::resetCache() {
    frameBitmap.reset();
    frameBuffer.clear();
    frameBuffer.shrink_to_fit();
    panelCache.reset();
    panelPixels.clear();
    panelPixels.shrink_to_fit();
}

bool Editor::prepareCache() {
    if (panelCache) return true;
    if (width <= 0 || height <= 0) return false;
    panelCache = Gdiplus::Bitmap::create(width, height);
    if (!panelCache || !panelCache->context) {
        resetCache();
        return false;
    }
    Gdiplus::Bitmap* photo = panelImages[0].get();
    bool ok = photo != nullptr;
    if (ok && width == kPanelWidth && height == kPanelHeight) {
        ok = photo->context && photo->width >= kPanelWidth && photo->height >= kPanelHeight;
        Gdiplus::Rect all{0, 0, kPanelWidth, kPanelHeight};
        Gdiplus::BitmapData data;
        if (ok) ok = panelCache->LockBits(&all, 2, 1, &data) == 0;
        if (ok) {
            photo->flush();
            const uint8_t* src = photo->pixels();
            for (int y = 0; y < kPanelHeight; ++y)
                std::memcpy(data.scan0 + static_cast<size_t>(y) * data.stride,
                            src + static_cast<size_t>(y) * photo->stride, 4u * kPanelWidth);
            panelCache->markDirty();
        }
    } else if (ok) {
        Gdiplus::Graphics g(panelCache->context);
        g.setBlendMode(Gdiplus::kBlendCopy);
        g.setInterpolation(Gdiplus::kInterpolationHigh);
        g.DrawImage(photo, Gdiplus::RectF{0.0f, 0.0f, float(width), float(height)}, 0.0f, 0.0f,
                    float(kPanelWidth), float(kPanelHeight));
    }
    if (ok && panelCache->context && panelCache->width >= width && panelCache->height >= height) {
        panelCache->flush();
        const size_t row = 4u * static_cast<size_t>(width);
        panelPixels.resize(row * static_cast<size_t>(height));
        const uint8_t* src = panelCache->pixels();
        for (int y = 0; y < height; ++y)
            std::memcpy(panelPixels.data() + row * y, src + static_cast<size_t>(y) * panelCache->stride, row);
        if (knobs.prepare(*photo, width / kRefWidth, height / kRefHeight)) return true;
    }
    resetCache();
    return false;
}

void Editor::restoreRegion(const Gdiplus::RectF& r) {
    const double sx = width / kRefWidth, sy = height / kRefHeight;
    const float bottom = r.y + r.height;
    const float right = r.x + r.width;
    const int y0 = std::max(static_cast<int>(std::floor(r.y * sy)) - 2, 0);
    const int y1 = std::min(static_cast<int>(std::ceil(bottom * sy)) + 2, static_cast<int>(height));
    if (y0 >= y1) return;
    const int x0 = std::max(static_cast<int>(std::floor(r.x * sx)) - 2, 0);
    const int x1 = std::min(static_cast<int>(std::ceil(right * sx)) + 2, static_cast<int>(width));
    if (x0 >= x1) return;
    const size_t n = static_cast<size_t>(x1 - x0) * 4u;
    for (int row = y0; row < y1; ++row) {
        const size_t at = (static_cast<size_t>(row) * width + x0) * 4u;
        std::memcpy(frameBuffer.data() + at, panelPixels.data() + at, n);
    }
}

void Editor::drawFocusCue(Gdiplus::Graphics& g, const FrameSnapshot& snap) {
    if (!snap.focused || snap.focusOrdinal < 0) return;
    const Gdiplus::RectF r = focusRect(snap.focusOrdinal);
    Gdiplus::Pen pen(0x222E34DCu, 1.5f, 0);
    const float y = r.y + r.height - 3.0f;
    g.DrawLine(&pen, r.x + 7.0f, y, r.x + r.width - 7.0f, y);
}

void Editor::paintBuffered(VeskDC* dc, const FrameSnapshot& snap, bool toWindow) {
    if (!dc || width <= 0 || height <= 0) return;
    if (!prepareCache()) return;

    bool full;
    if (!frameBitmap) {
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
        std::memcpy(frameBuffer.data(), panelPixels.data(), frameBuffer.size());
        std::fill(std::begin(knobDirty), std::end(knobDirty), true);
        meterDirty = osDirty = keyDirty = true;
    } else {
        for (int k = 0; k < approved::kKnobCount; ++k)
            knobDirty[k] = differs(rendered.values[k], snap.values[k]);
        meterDirty = differs(rendered.meterDb, snap.meterDb);
        osDirty = differs(rendered.values[7], snap.values[7]) || renderedPressed != snap.pressed;
        keyDirty = renderedExternal != snap.externalKey;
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

    if (meterDirty || osDirty || keyDirty || full) {
        frameBitmap->markDirty();  // the memory was written behind the context's back
        {
            Gdiplus::Graphics g(frameBitmap->context);
            g.scale(float(width) / float(kPanelWidth), float(height) / float(kPanelHeight));
            g.setInterpolation(Gdiplus::kInterpolationHigh);
            g.setAntialias(true);
            if (meterDirty) hardware.drawMeter(g, snap.meterDb);
            if (osDirty) {
                const double v = snap.values[7];
                long i = std::isfinite(v) ? std::lround(2.0 * v) : 0;
                i = std::clamp(i, 0L, 2L);
                hardware.drawOversampling(g, static_cast<int>(i), snap.pressed);
            }
            if (keyDirty) hardware.drawExternalKey(g, snap.externalKey);
            if (full) drawFocusCue(g, snap);
        }  // the Graphics unwinds every state it pushed
        frameBitmap->flush();
    }

    BITMAPINFO info{20, width, -height, 1, 32, 0};
    const int r = SetDIBitsToDevice(dc, 0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                    0, 0, 0, static_cast<uint32_t>(height), frameBuffer.data(), &info, 0);

    std::copy(std::begin(snap.values), std::end(snap.values), std::begin(rendered.values));
    rendered.meterDb = snap.meterDb;
    rendered.focused = snap.focused;
    rendered.focusOrdinal = snap.focusOrdinal;
    renderedPressed = snap.pressed;
    renderedExternal = snap.externalKey;
    if (toWindow && r != 0) presented = snap;
}

}  // namespace zovador
