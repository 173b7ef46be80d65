// Constant geometry of the panel photograph (827 x 1902 reference units,
// y down, angles in degrees from +x towards +y): the knob ellipses with their
// photographed pointer angles, the printed marks the dial angles are read
// from, and the printed label areas under which the focus cue is drawn.
// Plain data, no dependencies.
#pragma once

namespace zovador {

// Size of the panel photograph in pixels, which is the panel reference space.
constexpr int kPanelWidth = 827;
constexpr int kPanelHeight = 1902;

namespace approved {

constexpr int kKnobCount = 7;

// One knob of the photograph: an ellipse with axes along x and y, and the
// pointer angle as photographed.
struct KnobGeometry {
    double cx;
    double cy;
    double rx;
    double ry;
    double photoAngle;
};

// Indexed like the parameters the knobs show (0 Threshold, 1 Makeup Gain,
// 2 Attack, 3 Release, 4 Ratio, 5 Sidechain HPF, 6 Dry/Wet Mix).
constexpr KnobGeometry knobGeometry[kKnobCount] = {
    {232.798343105429, 708.899425519336, 72.579054756737, 74.087749102672, 55.344719139412},
    {593.167839314106, 708.820549331309, 71.922662733369, 74.02066968599, 181.535403191731},
    {233.924357670642, 1073.047964371586, 77.15180167642, 78.863959985522, 315.0},
    {593.326071063035, 1072.94405815285, 76.899705952366, 78.937156410819, 344.199936850933},
    {233.480970941725, 1413.131822030045, 74.374916597126, 76.327143194744, 229.018907932828},
    {591.858193400316, 1413.275811434817, 74.091572738867, 76.387325449685, 206.302495279281},
    {582.340702340465, 1751.953330268598, 70.363717020607, 72.329959239455, 37.393111188308},
};

// A printed mark on the panel, in reference units.
struct Mark {
    double x;
    double y;
};

// Six printed stops per stepped knob, stop 0 to stop 5 running clockwise over
// the top of the knob from its left to its right. Stored knob by knob:
// entries 0-5 Attack (knob 2), 6-11 Release (knob 3), 12-17 Ratio (knob 4),
// 18-23 Sidechain HPF (knob 5).
constexpr int kStopsPerKnob = 6;
constexpr Mark printedStops[4 * kStopsPerKnob] = {
    // Attack
    {141.589, 1046.189},
    {167.255, 1005.191},
    {207.0, 982.5},
    {256.295, 982.42},
    {297.388, 1005.0},
    {322.88, 1045.837},
    // Release
    {501.067, 1045.867},
    {525.849, 1005.0},
    {566.562, 982.494},
    {616.163, 982.435},
    {657.903, 1005.28},
    {683.0, 1046.174},
    // Ratio (1.5, 2, 3, 4, 5, 10)
    {143.5, 1390.261},
    {167.698, 1348.547},
    {207.924, 1324.587},
    {256.135, 1324.607},
    {297.622, 1348.5},
    {321.922, 1390.489},
    // Sidechain HPF
    {507.87, 1387.304},
    {533.108, 1346.108},
    {573.163, 1323.88},
    {620.622, 1324.5},
    {660.244, 1346.944},
    {682.635, 1387.553},
};

// First entry of a stepped knob's stops in printedStops, or -1 for a knob
// without printed stops.
constexpr int firstStopOf(int knob) { return (knob >= 2 && knob <= 5) ? (knob - 2) * kStopsPerKnob : -1; }

// The three anchor marks of a continuous knob's printed scale (low end,
// middle, high end) and the scale values printed at them, in the knob's own
// unit: Threshold s = 40v - 20 dB (-20, 0, +20), Makeup Gain s = 35v - 5 dB
// (-5, 0, +30), Dry/Wet Mix s = 100v percent (0, 50, 100).
struct DialAnchors {
    int knob;
    Mark marks[3];
    double values[3];
};

constexpr int kAnchoredKnobCount = 3;
constexpr DialAnchors dialAnchors[kAnchoredKnobCount] = {
    {0, {{175.542, 790.711}, {234.048, 609.211}, {286.119, 790.5}}, {-20.0, 0.0, 20.0}},
    {1, {{539.6, 790.741}, {488.797, 703.536}, {647.759, 790.481}}, {-5.0, 0.0, 30.0}},
    {6, {{503.582, 1805.194}, {584.054, 1657.87}, {660.414, 1805.356}}, {0.0, 50.0, 100.0}},
};

// An upright rectangle of the photograph, in reference units.
struct Area {
    double x;
    double y;
    double width;
    double height;
};

// The oversampling push-button: the editor's hit box (left and top edges
// inside, right and bottom outside) and the place of the pressed-button
// overlay.
constexpr Area oversamplingButton{107.0, 1733.0, 74.0, 78.0};

}  // namespace approved

// Printed label area of a control (reference units), the place of its
// keyboard-focus underline.
struct LabelRect {
    float x;
    float y;
    float width;
    float height;
};

constexpr int kFocusLabelCount = 8;

// By focus ordinal: 0 Threshold, 1 Makeup, 2 Attack, 3 Release, 4 Ratio,
// 5 Sidechain HPF, 6 Dry/Wet Mix, 7 Oversampling.
constexpr LabelRect focusLabels[kFocusLabelCount] = {
    {136.0f, 548.0f, 202.0f, 36.0f}, {524.0f, 548.0f, 147.0f, 36.0f},  {168.0f, 900.0f, 133.0f, 35.0f},
    {519.0f, 900.0f, 149.0f, 35.0f}, {179.0f, 1245.0f, 108.0f, 35.0f}, {559.0f, 1245.0f, 68.0f, 35.0f},
    {546.0f, 1590.0f, 81.0f, 35.0f}, {103.0f, 1590.0f, 270.0f, 35.0f},
};

}  // namespace zovador
