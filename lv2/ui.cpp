#include "lv2/ui.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "editor/editor.h"
#include "lv2/idle_loop.h"
#include "lv2/ports.h"

namespace vesk::lv2 {

using namespace Steinberg;

namespace {

constexpr int kCount = zovador::kParamCount;
int openUis = 0;

bool gestureId(unsigned id) { return id <= 11 || id == VeskTarrow::kBypassId; }

// Children of an X window, through a connection of our own.
std::vector<uint32_t> childrenOf(uintptr_t parent) {
    std::vector<uint32_t> out;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (c && !xcb_connection_has_error(c)) {
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(c, xcb_query_tree(c, static_cast<xcb_window_t>(parent)), nullptr);
        if (tree) {
            const xcb_window_t* w = xcb_query_tree_children(tree);
            out.assign(w, w + xcb_query_tree_children_length(tree));
            std::free(tree);
        }
    }
    if (c) xcb_disconnect(c);
    return out;
}

// The X window the editor made in `parent`: the child that was not there
// before. The editor's connection is another client of the server, so its
// window may take a moment to appear to ours.
uintptr_t newChild(uintptr_t parent, const std::vector<uint32_t>& before) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::vector<uint32_t> now = childrenOf(parent);
        for (auto it = now.rbegin(); it != now.rend(); ++it)
            if (std::find(before.begin(), before.end(), *it) == before.end()) return *it;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return 0;
}

}  // namespace

// --- PortHost --------------------------------------------------------------------------------

PortHost::PortHost(LV2UI_Write_Function w, LV2UI_Controller c, const LV2UI_Touch* t)
    : write(w), controller(c), touch(t) {
    for (int i = 0; i < kCount; ++i) {
        values[i] = zovador::defaults[i];
        sent[i] = std::numeric_limits<float>::quiet_NaN();  // equals no port value
    }
}

void PortHost::portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    if (format != 0 || size != sizeof(float) || !buffer) return;
    float v = 0.0f;
    std::memcpy(&v, buffer, sizeof v);
    if (!std::isfinite(v)) return;
    if (port == kGainReduction) {
        meterDb = std::clamp(static_cast<double>(v), 0.0, 40.0);
        return;
    }
    const int index = paramOfPort(port);
    if (index < 0) return;
    const double u = zovador::valid(index, fromPortValue(index, static_cast<double>(v)));
    // The echo of a value this UI sent keeps the exact value the editor set,
    // also when it comes late, after other port events.
    if (static_cast<float>(portValue(index, values[index])) == v) return;
    if (sent[index] == v) {
        values[index] = sentValue[index];
        return;
    }
    values[index] = u;
}

void PortHost::send(int index) {
    if (!write) return;
    const float v = static_cast<float>(portValue(index, values[index]));
    sent[index] = v;
    sentValue[index] = values[index];
    write(controller, paramPort(index), sizeof v, 0, &v);
}

double PortHost::uiGet(unsigned id) {
    const int index = zovador::indexOfId(id);
    return index < 0 ? 0.0 : values[index];
}

void PortHost::uiBegin(unsigned id) {
    if (gestureId(id) && touch && touch->touch)
        touch->touch(touch->handle, paramPort(zovador::indexOfId(id)), true);
}

void PortHost::uiSet(unsigned id, double normalized) {
    const int index = zovador::indexOfId(id);
    if (index < 0 || !std::isfinite(normalized)) return;
    values[index] = zovador::valid(index, normalized);
    send(index);
}

void PortHost::uiEnd(unsigned id) {
    if (gestureId(id) && touch && touch->touch)
        touch->touch(touch->handle, paramPort(zovador::indexOfId(id)), false);
}

double PortHost::uiMakeupDb() const {
    return zovador::makeupTotalDb(values[VeskTarrow::kMakeupGain], values[VeskTarrow::kMakeupExtension]);
}

void PortHost::uiSetMakeupDb(double db) {
    if (!std::isfinite(db)) return;
    const double d = std::clamp(db, -5.0, 30.0);
    const double m = std::clamp((std::min(d, 15.0) + 5.0) / 20.0, 0.0, 1.0);
    const double e = std::min(std::max(d - 15.0, 0.0) / 15.0, 1.0);
    uiRestoreMakeup(m, e);
}

void PortHost::uiRestoreMakeup(double m, double e) {
    if (!std::isfinite(m) || !std::isfinite(e)) return;
    values[VeskTarrow::kMakeupGain] = std::clamp(m, 0.0, 1.0);
    values[VeskTarrow::kMakeupExtension] = std::clamp(e, 0.0, 1.0);
}

void PortHost::uiNotify(unsigned id) {
    if (gestureId(id)) send(zovador::indexOfId(id));
}

uint32_t PortHost::uiRetain() { return ++refs; }

uint32_t PortHost::uiRelease() {
    const uint32_t left = --refs;
    if (left == 0) delete this;
    return left;
}

double PortHost::uiMeterDb() { return meterDb; }

bool PortHost::uiExternalSidechainActive() const { return values[VeskTarrow::kExternalSc] >= 0.5; }

// --- the host's frame for the view ---------------------------------------------------------

// The plug frame handed to the editor: it offers the idle run loop and
// turns size requests into the host's ui:resize.
struct Ui::Frame final : public IPlugFrame {
    const LV2UI_Resize* resize = nullptr;
    virtual ~Frame() = default;

    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* rect) override {
        if (!view || !rect) return kInvalidArgument;
        if (resize && resize->ui_resize)
            resize->ui_resize(resize->handle, rect->getWidth(), rect->getHeight());
        return view->onSize(rect);
    }
    tresult PLUGIN_API queryInterface(const TUID queried, void** obj) override {
        if (!obj) return kInvalidArgument;
        if (FUnknownPrivate::iidEqual(queried, Linux::IRunLoop::iid))
            return IdleRunLoop::instance().queryInterface(queried, obj);
        if (FUnknownPrivate::iidEqual(queried, IPlugFrame::iid) ||
            FUnknownPrivate::iidEqual(queried, FUnknown::iid)) {
            *obj = static_cast<IPlugFrame*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // Owned by its Ui, which outlives the editor's use of it.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

// --- Ui ------------------------------------------------------------------------------------

Ui* Ui::open(void* parent, LV2UI_Write_Function write, LV2UI_Controller controller,
             const LV2_Feature* const* features) {
    const LV2UI_Resize* resize = nullptr;
    const LV2UI_Touch* touch = nullptr;
    for (int i = 0; features && features[i]; ++i) {
        const char* uri = features[i]->URI;
        if (!uri) continue;
        if (!parent && std::strcmp(uri, LV2_UI__parent) == 0) parent = features[i]->data;
        if (std::strcmp(uri, LV2_UI__resize) == 0)
            resize = static_cast<const LV2UI_Resize*>(features[i]->data);
        if (std::strcmp(uri, LV2_UI__touch) == 0) touch = static_cast<const LV2UI_Touch*>(features[i]->data);
    }
    if (!parent) return nullptr;

    Ui* ui = new Ui;
    ++openUis;
    ui->host = new PortHost(write, controller, touch);
    ui->frame = new Frame;
    ui->frame->resize = resize;
    ui->editor = new zovador::Editor(ui->host);
    const char* type = zovador::Editor::platformType();
    if (!ui->editor->artworkReady() || !type || std::strcmp(type, kPlatformTypeX11EmbedWindowID) != 0) {
        delete ui;
        return nullptr;
    }
    ui->editor->setFrame(ui->frame);
    const std::vector<uint32_t> before = childrenOf(reinterpret_cast<uintptr_t>(parent));
    if (ui->editor->attached(parent, type) != kResultOk) {
        delete ui;
        return nullptr;
    }
    ui->child = newChild(reinterpret_cast<uintptr_t>(parent), before);
    const ViewRect r = ui->editor->getRect();
    if (resize && resize->ui_resize) resize->ui_resize(resize->handle, r.getWidth(), r.getHeight());
    return ui;
}

Ui::~Ui() {
    if (editor) {
        editor->removed();
        editor->setFrame(nullptr);
        editor->release();  // gives back the editor's reference on the host
    }
    if (host) host->uiRelease();
    delete frame;
    --openUis;
    // The host stops calling idle for this UI: the bridge's last deferred
    // work (unregistrations, the closing of the display connection) runs now
    // when no other UI of the process keeps the loop turning.
    if (openUis == 0)
        for (int round = 0;
             round < 4 && (IdleRunLoop::instance().timers() || IdleRunLoop::instance().watches()); ++round)
            IdleRunLoop::instance().service(true);
}

int Ui::idle() {
    IdleRunLoop::instance().service();
    return 0;
}

int Ui::openCount() { return openUis; }

}  // namespace vesk::lv2
