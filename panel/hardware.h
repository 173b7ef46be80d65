// The panel photograph's moving parts: the six overlay images, the
// oversampling lamps and button, the external-key lamp and the needle meter.
// All drawing is in panel reference units (827 x 1902, y down); the caller's
// Graphics carries the scale to frame pixels.
#pragma once

#include <memory>

#include "panel/gdiplus.h"

namespace zovador {

// Needle meter geometry. The meter's own artwork is in meter units (one unit
// per artwork pixel); panel = (meter - origin) x scale + panel origin.
namespace meter {
constexpr float kScale = 0.782f;
constexpr float kMeterOriginX = 422.5f;
constexpr float kMeterOriginY = 293.0f;
constexpr float kPanelOriginX = 411.5f;
constexpr float kPanelOriginY = 227.5f;

constexpr float kPivotX = 409.545f;
constexpr float kPivotY = 448.024f;

// Clean face rectangle and the window the needle shows through (panel).
constexpr float kFaceX = 188.239f, kFaceY = 212.642f, kFaceW = 134.504f, kFaceH = 125.12f;
constexpr float kWindowX = 132.717f, kWindowY = 134.442f, kWindowW = 556.784f, kWindowH = 201.756f;
// The same places in meter units.
constexpr int kFaceMeterX = 137, kFaceMeterY = 274, kFaceMeterW = 172, kFaceMeterH = 160;
constexpr int kWindowMeterX = 66, kWindowMeterY = 174, kWindowMeterW = 712, kWindowMeterH = 258;
constexpr float kPivotMeterX = 420.0f, kPivotMeterY = 575.0f;

// Needle image width in panel units, centred on the needle axis.
constexpr float kNeedleWidth = 15.64f;
constexpr float kMaxReading = 20.0f;

// Printed scale, one entry per 4 dB from 0 to 20 dB (meter units), and how far
// the needle tip reaches past the scale there.
constexpr float kScaleX[6] = {172.0f, 264.0f, 369.0f, 474.0f, 574.0f, 668.0f};
constexpr float kScaleY[6] = {307.0f, 272.0f, 254.0f, 254.0f, 275.0f, 305.0f};
constexpr float kBeyond[6] = {33.1f, 28.0f, 24.0f, 24.0f, 26.0f, 30.0f};

constexpr float toPanelX(float mx) { return (mx - kMeterOriginX) * kScale + kPanelOriginX; }
constexpr float toPanelY(float my) { return (my - kMeterOriginY) * kScale + kPanelOriginY; }
}  // namespace meter

struct PanelPoint {
    float x = 0.0f;
    float y = 0.0f;
};

// Everything drawMeter derives from a reading (panel units, single precision).
struct NeedlePose {
    PanelPoint anchor;   // on the printed scale
    PanelPoint tip;      // the needle's tip
    float rotation = 0;  // degrees, 0 straight up, positive clockwise
    float length = 0;    // pivot to tip
};

class ApprovedHardware {
public:
    static constexpr int kSlotCount = 6;
    static constexpr int kFirstResource = 120;

    // Overlay file names and exact pixel sizes, by slot.
    static const char* fileName(int slot);
    static int widthOf(int slot);
    static int heightOf(int slot);

    ApprovedHardware() = default;
    ~ApprovedHardware();
    ApprovedHardware(const ApprovedHardware&) = delete;
    ApprovedHardware& operator=(const ApprovedHardware&) = delete;

    // All six overlays with their exact sizes, or none (false, all slots empty).
    bool load(void* module);
    // One overlay; false without touching anything unless resourceId is
    // 120 + slot and slot is 0..5.
    bool loadOne(void* module, int resourceId, int slot);
    void reset();
    bool loaded() const;

    // factorIndex 0 (1x), 1 (2x), 2 (4x); pressed while the button is held.
    void drawOversampling(Gdiplus::Graphics& graphics, int factorIndex, bool pressed) const;
    // active: the external key input is fed; the photograph shows it lit.
    void drawExternalKey(Gdiplus::Graphics& graphics, bool active) const;
    // db: gain reduction reading; nothing is drawn at 0 (the photograph's
    // needle rests there).
    void drawMeter(Gdiplus::Graphics& graphics, double db) const;

    // Readings are taken as drawMeter takes them: non-finite counts as 0,
    // then clamped to 0..20.
    static PanelPoint needleScaleAnchor(double db);
    static PanelPoint needleTip(double db);
    static NeedlePose needlePose(double db);

    std::unique_ptr<Gdiplus::Bitmap> images[kSlotCount];
};

// The panel photograph, "approved-panel.png", of kPanelWidth x kPanelHeight
// pixels (panel/geometry.h).
constexpr const char* kPanelFile = "approved-panel.png";
constexpr int kPanelResource = 105;

// What the editor's loadPng does with its panel-image slot: loads the
// photograph into slot, replacing (and destroying) what was there, and
// returns whether the slot now holds an image.
bool loadPanelImage(std::unique_ptr<Gdiplus::Bitmap>& slot);
// True when bitmap is a usable panel photograph: a context and exactly
// 827 x 1902 pixels.
bool panelImageUsable(const Gdiplus::Bitmap* bitmap);

}  // namespace zovador
