/*
 * Draws the changing parts of the panel over its photograph: lamp and button overlays, and a meter
 * needle turned about a pivot. load() must succeed first, and it leaves either all overlay images
 * in place or none. The drawing methods work in panel units and bracket their state changes with
 * save() and restoreTo(), so the caller's transform and clip survive. The needle's geometry comes
 * from needlePose(), which the meter drawing and the two point queries share.
 */
#include "panel/hardware.h"

#include <cmath>

#include "panel/geometry.h"

namespace zovador {

namespace {

struct OverlaySpec {
    const char* name;
    int width;
    int height;
};

// The position in this table is the slot number. The drawing methods pick images by literal slot,
// so reordering entries means changing those as well.
constexpr OverlaySpec kOverlays[ApprovedHardware::kSlotCount] = {
    {"clean-needle-patch.png", 172, 160}, {"lamp-2x-off.png", 60, 62},   {"lamp-4x-on.png", 56, 58},
    {"os-button-pressed.png", 74, 78},    {"needle-layer.png", 20, 400}, {"ext-unlit.png", 54, 54},
};

// Overlay destinations (panel units).
constexpr Gdiplus::RectF kLamp2xRect{202.0f, 1740.0f, 60.0f, 62.0f};
// Each lamp and button destination has the size of its image in kOverlays, so at unit scale the
// overlay is not resampled to another size.
constexpr Gdiplus::RectF kLamp4xRect{293.0f, 1742.0f, 56.0f, 58.0f};
constexpr Gdiplus::RectF kButtonRect{
    float(approved::oversamplingButton.x), float(approved::oversamplingButton.y),
    float(approved::oversamplingButton.width), float(approved::oversamplingButton.height)};
constexpr Gdiplus::RectF kKeyLampRect{688.0f, 1452.0f, 54.0f, 54.0f};

void drawWhole(Gdiplus::Graphics& g, Gdiplus::Bitmap* image, const Gdiplus::RectF& dest) {
    if (!image) return;
    g.DrawImage(image, dest, 0.0f, 0.0f, float(image->width), float(image->height), 2, nullptr);
}

// Limits a reading to 0 ... kMaxReading. NaN and both infinities count as 0, so positive infinity
// does not show full scale.
float reading(double db) {
    if (!std::isfinite(db) || db < 0.0) return 0.0f;
    if (db > double(meter::kMaxReading)) return meter::kMaxReading;
    return float(db);
}

}  // namespace

const char* ApprovedHardware::fileName(int slot) {
    return (slot >= 0 && slot < kSlotCount) ? kOverlays[slot].name : nullptr;
}
int ApprovedHardware::widthOf(int slot) {
    return (slot >= 0 && slot < kSlotCount) ? kOverlays[slot].width : 0;
}
int ApprovedHardware::heightOf(int slot) {
    return (slot >= 0 && slot < kSlotCount) ? kOverlays[slot].height : 0;
}

ApprovedHardware::~ApprovedHardware() { reset(); }

void ApprovedHardware::reset() {
    for (auto& image : images) image.reset();
}

bool ApprovedHardware::loaded() const {
    for (const auto& image : images)
        if (!image) return false;
    return true;
}

bool ApprovedHardware::loadOne(void*, int resourceId, int slot) {
    static const char* const names[kSlotCount] = {
        kOverlays[0].name, kOverlays[1].name, kOverlays[2].name,
        kOverlays[3].name, kOverlays[4].name, kOverlays[5].name,
    };
    // The unsigned comparison also rejects negative slots, since -1 turns into a huge number.
    if (unsigned(slot) >= unsigned(kSlotCount) || resourceId != kFirstResource + slot) return false;
    images[slot] = Gdiplus::loadResource(names[slot]);
    return images[slot] != nullptr;
}

bool ApprovedHardware::load(void* module) {
    reset();
    bool ok = true;
    for (int slot = 0; slot < kSlotCount && ok; ++slot) ok = loadOne(module, kFirstResource + slot, slot);
    // The pixel sizes are checked as well, so a readable file with the wrong dimensions fails the
    // load and everything is dropped.
    for (int slot = 0; slot < kSlotCount && ok; ++slot)
        ok = images[slot] && images[slot]->context && images[slot]->width == kOverlays[slot].width &&
             images[slot]->height == kOverlays[slot].height;
    if (!ok) reset();
    return ok;
}

void ApprovedHardware::drawOversampling(Gdiplus::Graphics& g, int factorIndex, bool pressed) const {
    // Slot 0 is not drawn here; it stands for a completed load().
    if (!images[0]) return;
    const int32_t depth = g.depth;
    g.save();
    g.setInterpolation(Gdiplus::kInterpolationHigh);
    // Index 1 draws no lamp overlay, 2 and above draw both, and anything below 1 draws only the
    // first.
    if (factorIndex != 1) {
        drawWhole(g, images[1].get(), kLamp2xRect);
        if (factorIndex >= 2) drawWhole(g, images[2].get(), kLamp4xRect);
    }
    if (pressed) drawWhole(g, images[3].get(), kButtonRect);
    g.restoreTo(depth);
}

void ApprovedHardware::drawExternalKey(Gdiplus::Graphics& g, bool active) const {
    // The overlay shows the inactive state, so an active key leaves the panel beneath as it is.
    if (active || !images[5]) return;
    const int32_t depth = g.depth;
    g.save();
    g.setInterpolation(Gdiplus::kInterpolationHigh);
    drawWhole(g, images[5].get(), kKeyLampRect);
    g.restoreTo(depth);
}

NeedlePose ApprovedHardware::needlePose(double db) {
    using namespace meter;
    // Scale points lie 4 dB apart: a limited reading of 10 gives t = 2.5, halfway between entries
    // 2 and 3.
    const float t = reading(db) * 0.25f;
    int i = int(std::floor(t));
    // A reading of 20 gives t = 5; holding i at 4 makes f = 1, which lands on entry 5 without
    // reading past it.
    if (i > 4) i = 4;
    const float f = t - float(i);
    NeedlePose p;
    p.anchor.x = ((kScaleX[i] + (kScaleX[i + 1] - kScaleX[i]) * f) - kMeterOriginX) * kScale + kPanelOriginX;
    p.anchor.y = ((kScaleY[i] + (kScaleY[i + 1] - kScaleY[i]) * f) - kMeterOriginY) * kScale + kPanelOriginY;
    // The tip lies this far beyond the anchor, on the line from the pivot through it.
    const float len = (kBeyond[i] + (kBeyond[i + 1] - kBeyond[i]) * f) * kScale;
    const float dx = p.anchor.x - kPivotX;
    const float dy = p.anchor.y - kPivotY;
    const float n = std::hypot(dx, dy);
    p.tip.x = p.anchor.x + dx * len / n;
    p.tip.y = p.anchor.y + dy * len / n;
    const float tx = p.tip.x - kPivotX;
    const float ty = p.tip.y - kPivotY;
    // Adding 90 makes the angle relative to straight up, as the needle is drawn upright: a tip
    // right above the pivot has atan2 = -90 degrees and rotation 0.
    p.rotation = std::atan2(ty, tx) * (180.0f / 3.14159265358979f) + 90.0f;
    p.length = std::hypot(tx, ty);
    return p;
}

PanelPoint ApprovedHardware::needleScaleAnchor(double db) { return needlePose(db).anchor; }
PanelPoint ApprovedHardware::needleTip(double db) { return needlePose(db).tip; }

void ApprovedHardware::drawMeter(Gdiplus::Graphics& g, double db) const {
    using namespace meter;
    if (!images[0]) return;
    // A zero reading draws neither patch nor needle.
    if (reading(db) == 0.0f) return;
    const int32_t depth = g.depth;
    g.save();
    g.setInterpolation(Gdiplus::kInterpolationHigh);
    // Drawn before the clip is set, since the clip is meant for the needle alone.
    drawWhole(g, images[0].get(), {kFaceX, kFaceY, kFaceW, kFaceH});
    g.clipRect(kWindowX, kWindowY, kWindowW, kWindowH);
    const NeedlePose pose = needlePose(db);
    g.setAntialias(true);
    // Moving to the pivot before rotating makes the needle turn about it.
    g.translate(double(kPivotX), double(kPivotY));
    g.rotate(double(pose.rotation * (3.14159265358979f / 180.0f)));
    // The needle's bottom centre sits on the pivot and its image is stretched to reach the tip.
    if (images[4])
        drawWhole(g, images[4].get(), {-kNeedleWidth * 0.5f, -pose.length, kNeedleWidth, pose.length});
    g.restoreTo(depth);
}

bool loadPanelImage(std::unique_ptr<Gdiplus::Bitmap>& slot) {
    slot = Gdiplus::loadResource(kPanelFile);
    return slot != nullptr;
}

// The size must match exactly because overlay positions are given in pixels of the photograph.
bool panelImageUsable(const Gdiplus::Bitmap* bitmap) {
    return bitmap && bitmap->context && bitmap->width == kPanelWidth && bitmap->height == kPanelHeight;
}

}  // namespace zovador
