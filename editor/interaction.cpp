// Operating the panel: the window procedure, the hit test, edit gestures,
// dragging, double-click reset, the wheel, the keyboard with its focus order
// and the oversampling push-button, and the host's own wheel and key calls.
//
// Every host-visible change is bracketed by uiBegin and uiEnd of its
// parameter; the make-up control brackets both 1 and 11.
#include <algorithm>
#include <cmath>

#include "editor/editor.h"
#include "editor/positions.h"
#include "panel/geometry.h"
#include "params/params.h"
#include "pluginterfaces/base/keycodes.h"

namespace zovador {

using namespace Steinberg;

namespace {

// Window messages the editor's procedure knows beyond the bridge's own.
enum : uint32_t {
    kPrint = 5,
    kPrintClient = 6,
    kWantKeys = 13,
    kWantThisKey = 14,
    kEraseBackground = 20,
    kMouseLeft = 0x2A3,
};

enum : uint32_t {
    kVkTab = 9,
    kVkReturn = 13,
    kVkEscape = 27,
    kVkEnd = 35,
    kVkHome = 36,
    kVkLeft = 37,
    kVkUp = 38,
    kVkRight = 39,
    kVkDown = 40,
    kVkShift = 0x10,
};

// Controls (0 ... kControlCount - 1) are addressed by their parameter's id.
using VeskTarrow::kAttack;
using VeskTarrow::kMakeupExtensionId;
using VeskTarrow::kMakeupGain;
using VeskTarrow::kOversampling;
using VeskTarrow::kSidechainHpf;
// Printed stops of a stepped knob are numbered 0 ... kLastStop.
constexpr int32_t kLastStop = 5;

bool stepped(int32_t control) { return control >= kAttack && control <= kSidechainHpf; }

bool overButton(double x, double y) {
    const approved::Area& b = approved::oversamplingButton;
    return x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height;
}

// Oversampling value snapped to 0, 0.5 or 1.
double snapOversampling(double v) {
    if (!std::isfinite(v) || v < 0.0) return 0.0;
    return std::round(std::min(v, 1.0) * 2.0) / 2.0;
}

// Signed 16-bit fields of a packed position.
void unpack(intptr_t lParam, int& x, int& y) {
    x = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uintptr_t>(lParam) & 0xFFFFu));
    y = static_cast<int16_t>(static_cast<uint16_t>((static_cast<uintptr_t>(lParam) >> 16) & 0xFFFFu));
}

}  // namespace

// --- hit test and values ---------------------------------------------------------------

int32_t Editor::hit(double x, double y) {
    if (overButton(x, y)) return kOversampling;
    for (int k = 0; k < approved::kKnobCount; ++k) {
        const approved::KnobGeometry& g = approved::knobGeometry[k];
        const double u = (x - g.cx) / g.rx, v = (y - g.cy) / g.ry;
        if (u * u + v * v <= 1.0) return k;
    }
    return -1;
}

double Editor::value(int32_t control) const {
    if (control == kMakeupGain) return makeupPosition();
    return valid(control, host->uiGet(static_cast<unsigned>(control)));
}

bool Editor::gestureOpenFor(int32_t control) const {
    return gestureActive && gestureGeneration == generation && gestureControl == control;
}

// --- gestures ------------------------------------------------------------------------------

void Editor::endGesture() {
    if (ending) return;
    const bool wasOpen = gestureActive;
    const int32_t control = gestureControl;
    const bool began1 = makeupBegan, began11 = extensionBegan;
    gestureActive = false;
    dragControl = -1;
    makeupBegan = extensionBegan = false;
    if (!wasOpen) return;
    ending = true;
    if (control == kMakeupGain) {
        if (began11) host->uiEnd(kMakeupExtensionId);
        if (began1) host->uiEnd(kMakeupGain);
    } else {
        host->uiEnd(static_cast<unsigned>(control));
    }
    ending = false;
}

void Editor::end() { endGesture(); }

void Editor::begin(int32_t control) {
    if (ending) return;
    const uint64_t g = generation;
    endGesture();
    if (!window || static_cast<uint32_t>(control) >= kControlCount || generation != g) return;
    if (control == kMakeupGain) {
        gestureStart = makeupPosition();
        gestureControl = kMakeupGain;
        gestureGeneration = generation;
        gestureActive = true;
        savedMakeup = host->uiGet(kMakeupGain);
        savedExtension = host->uiGet(kMakeupExtensionId);
        makeupBegan = true;
        host->uiBegin(kMakeupGain);
        if (gestureOpenFor(kMakeupGain)) {
            extensionBegan = true;
            host->uiBegin(kMakeupExtensionId);
        }
    } else {
        gestureStart = valid(control, host->uiGet(static_cast<unsigned>(control)));
        gestureControl = control;
        gestureGeneration = generation;
        gestureActive = true;
        host->uiBegin(static_cast<unsigned>(control));
    }
}

void Editor::set(int32_t control, double v) {
    if (!window || !gestureActive || gestureGeneration != generation || !std::isfinite(v) ||
        static_cast<uint32_t>(control) >= kControlCount || control != gestureControl)
        return;
    if (control == kMakeupGain) {
        host->uiSetMakeupDb(makeupKnobDb(v));
        host->uiNotify(kMakeupGain);
        if (gestureOpenFor(kMakeupGain)) host->uiNotify(kMakeupExtensionId);
    } else {
        host->uiSet(static_cast<unsigned>(control), valid(control, v));
    }
    if (control == dragControl) dragShown = shownValue(control, v);
}

double Editor::shownValue(int32_t control, double v) {
    if (control != kMakeupGain) return valid(control, v);
    // The position the make-up pair that set() stores stands for.
    double m = 0.0, e = 0.0;
    if (!makeupPairOf(makeupKnobDb(v), m, e)) return 0.0;
    return makeupKnobPosition(makeupTotalDb(m, e));
}

void Editor::setOrdinal(int32_t control, int32_t stop) {
    set(control, manualNorm(static_cast<uint32_t>(control), stop));
}

void Editor::cancel(bool restore) {
    const uint64_t g = generation;
    VeskWindow* const w = window;
    osPressed = osInside = false;
    if (restore && dragControl >= 0 && gestureActive) {
        if (dragControl == kMakeupGain) {
            host->uiRestoreMakeup(savedMakeup, savedExtension);
            host->uiNotify(kMakeupGain);
            if (gestureOpenFor(kMakeupGain)) host->uiNotify(kMakeupExtensionId);
        } else {
            set(dragControl, gestureStart);
        }
    }
    endGesture();
    if (w && w == window && generation == g && GetCapture() == window) ReleaseCapture();
}

void Editor::captureOwned() {
    if (!window) return;
    VeskWindow* holder = GetCapture();
    if (!holder || holder == window) SetCapture(window);
}

// --- mouse ----------------------------------------------------------------------------------

void Editor::down(double x, double y) {
    if (ending) return;
    const uint64_t g = generation;
    cancel(false);
    if (!window || generation != g) return;
    const int32_t control = hit(x, y);
    if (control < 0) return;
    focusOrdinal = control;
    focused = false;
    if (control == kOversampling) {
        osPressed = osInside = true;
        VeskWindow* holder = GetCapture();
        if (!holder || holder == window) SetCapture(window);
        refresh();
        return;
    }
    begin(control);
    if (window && gestureOpenFor(control)) {
        dragControl = control;
        dragY = y;
        dragValue = dragShown = value(control);
        dragPosition = kLastStop * manualPosition(static_cast<uint32_t>(control), dragValue);
        captureOwned();
        refresh();
    }
}

void Editor::move(double x, double y, uintptr_t flags) {
    if (osPressed) {
        if (flags & kVeskFlagButton) {
            const bool inside = overButton(x, y);
            if (inside != osInside) {
                osInside = inside;
                refresh();
            }
        } else {
            cancel(false);
            refresh();
        }
        return;
    }
    if (dragControl < 0 || !gestureActive) return;
    const double dy = dragY - y;
    dragY = y;
    const bool shift = (flags & kVeskFlagShift) != 0;
    const int32_t control = dragControl;
    if (stepped(control)) {
        dragPosition = std::clamp(dragPosition + dy * (shift ? 0.001 : 0.01), 0.0, double(kLastStop));
        setOrdinal(control, static_cast<int32_t>(std::floor(dragPosition + 0.5)));
    } else {
        // From the drag's own value, not the host's: a host that reports
        // values late (or never) must neither pull the knob back nor stall it.
        dragValue = std::clamp(dragValue + dy * (shift ? 0.00025 : 0.0025), 0.0, 1.0);
        set(control, dragValue);
    }
    refresh();
}

void Editor::buttonUp(double x, double y) {
    if (osPressed && overButton(x, y)) {
        cancel(false);
        if (window) activateOversampling();
        return;
    }
    cancel(false);
    refresh();
}

void Editor::doubleClick(double x, double y) {
    const int32_t control = hit(x, y);
    if (control == kOversampling) {
        down(x, y);
        return;
    }
    if (control < 0) return;
    begin(control);
    set(control, control == kMakeupGain ? 1.0 / 7.0 : defaults[control]);
    end();
    refresh();
}

bool Editor::activateOversampling() {
    if (ending) return false;
    const uint64_t g = generation;
    cancel(false);
    if (!window || generation != g) return false;
    begin(kOversampling);
    bool result = false;
    if (gestureOpenFor(kOversampling)) {
        const double v = host->uiGet(kOversampling);
        const long i = std::lround(2.0 * snapOversampling(v));
        if (gestureOpenFor(kOversampling))
            host->uiSet(kOversampling, snapOversampling(static_cast<double>((i + 1) % 3) * 0.5));
        result = true;
    }
    endGesture();
    refresh();
    return result;
}

// --- wheel and keys -------------------------------------------------------------------------

void Editor::wheel(double x, double y, double delta, bool fine) {
    if (ending) return;
    const int32_t control = hit(x, y);
    if (delta == 0.0 || control < 0 || control == kOversampling) return;
    if (stepped(control)) {
        wheelAccumulator[control] += delta / 120.0;
        const double n = std::trunc(wheelAccumulator[control]);
        if (n == 0.0) return;
        wheelAccumulator[control] -= n;
        begin(control);
        if (!gestureOpenFor(control)) return;
        const double p = manualPosition(static_cast<uint32_t>(control),
                                        valid(control, host->uiGet(static_cast<unsigned>(control))));
        const double i = std::clamp(std::floor(kLastStop * p + 0.5 + 1e-12), 0.0, double(kLastStop));
        setOrdinal(control, static_cast<int32_t>(i + n));
        endGesture();
        refresh();
        return;
    }
    begin(control);
    if (!gestureOpenFor(control)) return;
    set(control, value(control) + delta / 120.0 * (fine ? 0.001 : 0.01));
    endGesture();
    refresh();
}

bool Editor::key(uint32_t code, bool shift) {
    if (code == kVkTab) {
        if (focused && focusOrdinal >= 0)
            focusOrdinal = shift ? (focusOrdinal + kControlCount - 1) % kControlCount
                                 : (focusOrdinal + 1) % kControlCount;
        else
            focusOrdinal = shift ? kControlCount - 1 : 0;
        focused = true;
        refresh();
        return true;
    }
    if (code == kVkEscape) {
        if (!gestureActive && !osPressed) return false;
        cancel(true);
        refresh();
        return true;
    }
    if (!focused || focusOrdinal < 0) return false;
    const int32_t o = focusOrdinal;
    if (o == kOversampling) return code == kVkReturn ? activateOversampling() : false;

    double target;
    switch (code) {
        case kVkEnd:
            target = stepped(o) ? manualNorm(static_cast<uint32_t>(o), kLastStop) : 1.0;
            break;
        case kVkHome:
            target = stepped(o) ? manualNorm(static_cast<uint32_t>(o), 0) : 0.0;
            break;
        case kVkLeft:
        case kVkDown:
        case kVkUp:
        case kVkRight: {
            const int step = (code == kVkUp || code == kVkRight) ? 1 : -1;
            if (stepped(o))
                target = manualNorm(static_cast<uint32_t>(o),
                                    manualIndex(static_cast<uint32_t>(o), value(o)) + step);
            else
                target = value(o) + step * (shift ? 0.001 : 0.01);
            break;
        }
        default:
            return false;
    }
    begin(o);
    if (window && gestureOpenFor(o)) {
        set(o, target);
        end();
        refresh();
    }
    return true;
}

tresult PLUGIN_API Editor::onWheel(float distance) {
    if (!window || !focused || !std::isfinite(distance) || focusOrdinal < 0) return kResultFalse;
    const approved::Area& button = approved::oversamplingButton;
    double cx = button.x + button.width / 2.0, cy = button.y + button.height / 2.0;
    if (focusOrdinal < approved::kKnobCount) {
        const Gdiplus::RectF r = knobRect(focusOrdinal);
        const long l = static_cast<long>(std::floor(r.x)), t = static_cast<long>(std::floor(r.y));
        const long rr = static_cast<long>(std::ceil(r.x + r.width));
        const long b = static_cast<long>(std::ceil(r.y + r.height));
        cx = static_cast<double>(l + rr) / 2.0;
        cy = static_cast<double>(t + b) / 2.0;
    }
    wheel(cx, cy, static_cast<double>(distance) * 120.0, false);
    return kResultOk;
}

tresult PLUGIN_API Editor::onKeyDown(char16, int16 keyCode, int16 modifiers) {
    if (!window) return kResultFalse;
    uint32_t code = 0;
    switch (keyCode) {
        case KEY_TAB:
            code = kVkTab;
            break;
        case KEY_RETURN:
            code = kVkReturn;
            break;
        case KEY_ESCAPE:
            code = kVkEscape;
            break;
        case KEY_END:
            code = kVkEnd;
            break;
        case KEY_HOME:
            code = kVkHome;
            break;
        case KEY_LEFT:
            code = kVkLeft;
            break;
        case KEY_UP:
            code = kVkUp;
            break;
        case KEY_RIGHT:
            code = kVkRight;
            break;
        case KEY_DOWN:
            code = kVkDown;
            break;
        case KEY_ENTER:
            code = kVkReturn;
            break;
        default:
            break;
    }
    const bool shift = (modifiers & kShiftKey) != 0;
    return (code != 0 && key(code, shift)) ? kResultOk : kResultFalse;
}

// --- window procedure -----------------------------------------------------------------------

intptr_t Editor::proc(VeskWindow* w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == kVeskCreate) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        if (create && create->lpCreateParams)
            SetWindowLongPtrW(w, 1, reinterpret_cast<intptr_t>(create->lpCreateParams));
        return 0;
    }
    auto* e = reinterpret_cast<Editor*>(GetWindowLongPtrW(w, 1));
    if (!e) {
        if (message == kVeskKeyDown) VeskUnhandledNativeKey();
        return 0;
    }
    const bool hold = !e->destroying;
    if (hold) e->addRef();
    intptr_t result = 0;
    const double toX = double(kPanelWidth) / std::max(e->width, 1);
    const double toY = double(kPanelHeight) / std::max(e->height, 1);
    int px = 0, py = 0;

    switch (message) {
        case kVeskDestroy:
            SetWindowLongPtrW(w, 1, 0);
            if (w == e->window) {
                e->clock.stop();
                e->window = nullptr;
                e->systemWindow = nullptr;
                ++e->generation;
                e->dropWindowClass(false);
                e->cancel(false);
            }
            break;
        case kVeskPaint: {
            const FrameSnapshot snap = e->snapshot();
            e->invalidatePending(snap);
            PAINTSTRUCT paint{};
            VeskDC* dc = BeginPaint(w, &paint);
            e->paintBuffered(dc, snap, true);
            EndPaint(w, &paint);
            break;
        }
        case kPrint:
        case kPrintClient: {
            const FrameSnapshot snap = e->snapshot();
            e->invalidatePending(snap);
            e->paintBuffered(reinterpret_cast<VeskDC*>(wParam), snap, false);
            break;
        }
        case kVeskTimer:
        case vesk::ui::FrameClock::kMessage:
            e->tick(w);
            break;
        case kVeskButtonDown:
            unpack(lParam, px, py);
            e->down(px * toX, py * toY);
            break;
        case kVeskButtonUp:
            unpack(lParam, px, py);
            e->buttonUp(px * toX, py * toY);
            break;
        case kVeskDoubleClick:
            unpack(lParam, px, py);
            e->doubleClick(px * toX, py * toY);
            break;
        case kVeskDrag:
            if (e->osPressed || ((wParam & kVeskFlagButton) && e->dragControl >= 0)) {
                unpack(lParam, px, py);
                e->move(px * toX, py * toY, wParam);
            }
            break;
        case kVeskWheel: {
            POINT p;
            unpack(lParam, px, py);
            p.x = px;
            p.y = py;
            ScreenToClient(w, &p);
            const auto delta = static_cast<int16_t>(static_cast<uint16_t>((wParam & 0xFFFFFFFFu) >> 16));
            e->wheel(p.x * toX, p.y * toY, static_cast<double>(delta), (wParam & kVeskFlagShift) != 0);
            break;
        }
        case kWantKeys:
            result = 3;
            break;
        case kWantThisKey: {
            const auto* code = reinterpret_cast<const uint32_t*>(lParam);
            if (code) {
                switch (*code) {
                    case kVkTab:
                    case kVkReturn:
                    case kVkEscape:
                    case kVkEnd:
                    case kVkHome:
                    case kVkLeft:
                    case kVkUp:
                    case kVkRight:
                    case kVkDown:
                        result = 7;
                        break;
                    default:
                        break;
                }
            }
            break;
        }
        case kVeskCancelMode:
        case kVeskCaptureLost:
            e->cancel(false);
            e->refresh();
            break;
        case kVeskFocusLost:
            e->focused = false;
            e->cancel(false);
            e->refresh();
            break;
        case kVeskFocusGained:
            e->focused = true;
            if (e->focusOrdinal < 0) e->focusOrdinal = 0;
            e->refresh();
            break;
        case kVeskDpiChanged:
            e->followDisplayScale(static_cast<double>(wParam) / 96.0);
            break;
        case kVeskKeyDown: {
            const bool shift = (GetKeyState(kVkShift) & 0x8000) != 0;
            if (!e->key(static_cast<uint32_t>(wParam), shift)) VeskUnhandledNativeKey();
            break;
        }
        case kEraseBackground:
            result = 1;
            break;
        case kMouseLeft:
            if (e->osPressed && GetCapture() != e->window) {
                e->cancel(false);
                e->refresh();
            }
            break;
        default:
            break;
    }
    if (hold) e->release();
    return result;
}

}  // namespace zovador
