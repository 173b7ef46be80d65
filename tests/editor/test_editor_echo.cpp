// Drags in hosts that report the editor's own changes back late or never:
// during a gesture the editor follows its own gesture (the start value plus
// the mouse's travel), whatever the host echoes meanwhile; a host change that
// is not an echo wins once the gesture is over. Both ways the editor reaches
// a host: the VST 3 plug-in's UiHost (the host's echo comes back through
// setParamNormalized) and the LV2 UI's port writes (the echo is a port
// event).
#include "tests/editor/editor_fixtures.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "lv2/ports.h"
#include "lv2/ui.h"

namespace editortest {
namespace {

enum class Echo { immediate, oneStepLate, never };

const char* nameOf(Echo e) {
    return e == Echo::immediate ? "immediate" : e == Echo::oneStepLate ? "one step late" : "never";
}

// A drag on one control: down at its centre, `steps` moves of `travel`
// reference units up, up.
struct Drag {
    const char* name;
    int control;
    double x, y;
    int steps;
    double travel;
};

// From the defaults: Threshold and Mix at their tops, Attack on stop 4,
// make-up at 0 dB.
const Drag kDrags[] = {
    {"Threshold down", 0, 233, 709, 10, -12.0},
    {"Threshold down with overshoot", 0, 233, 709, 8, -60.0},
    {"Makeup up", 1, 593, 709, 12, 15.0},
    {"Dry/Wet Mix down", 6, 582, 1752, 8, -9.0},
    {"Attack down (stepped)", 2, 234, 1073, 6, -60.0},
};

// --- VST 3: a component handler that echoes performEdit through the controller --------

class EchoingHandler
    : public Steinberg::U::Extends<vesktest::TestOwned,
                                   Steinberg::U::Directly<Steinberg::Vst::IComponentHandler>> {
public:
    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id,
                                              Steinberg::Vst::ParamValue v) override {
        last[id] = v;
        if (echo == Echo::immediate) {
            controller->setParamNormalized(id, v);
        } else if (echo == Echo::oneStepLate) {
            auto it = pending.find(id);
            if (it != pending.end()) controller->setParamNormalized(id, it->second);
            pending[id] = v;
        }
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32) override { return Steinberg::kResultOk; }
    // The host's next idle: what it still owed arrives.
    void catchUp() {
        for (auto& [id, v] : pending) controller->setParamNormalized(id, v);
        pending.clear();
    }

    Echo echo = Echo::immediate;
    Steinberg::Vst::IEditController* controller = nullptr;
    std::map<Steinberg::Vst::ParamID, double> pending, last;
};

struct Vst3Result {
    double value;               // the editor's reading of the control once the host caught up
    std::vector<double> shown;  // what the knob showed after each move
};

Vst3Result dragVst3(const Drag& d, Echo echo) {
    Rig rig;
    EXPECT_TRUE(rig.resize(827, 1902));
    EchoingHandler handler;
    handler.echo = echo;
    handler.controller = rig.plugin.plugin;
    rig.plugin->setComponentHandler(&handler);
    Vst3Result r;
    rig.down(d.x, d.y);
    for (int i = 1; i <= d.steps; ++i) {
        rig.drag(d.x, d.y - i * d.travel);
        r.shown.push_back(EditorProbe::shown(*rig.editor, d.control));
    }
    rig.up(d.x, d.y - d.steps * d.travel);
    handler.catchUp();
    r.value = rig.editor->value(d.control);
    rig.plugin->setComponentHandler(nullptr);
    return r;
}

TEST(DragWithLaggingEcho, Vst3EndsWhereAnImmediateHostEnds) {
    for (const Drag& d : kDrags) {
        SCOPED_TRACE(d.name);
        const Vst3Result reference = dragVst3(d, Echo::immediate);
        EXPECT_NE(reference.shown.front(), reference.shown.back()) << "the drag moves the control";
        for (Echo echo : {Echo::oneStepLate, Echo::never}) {
            SCOPED_TRACE(nameOf(echo));
            const Vst3Result r = dragVst3(d, echo);
            EXPECT_EQ(r.value, reference.value);
            EXPECT_EQ(r.shown, reference.shown) << "the knob follows the gesture, step by step";
        }
    }
}

TEST(DragWithLaggingEcho, Vst3AHostChangeThatIsNoEchoWinsAfterTheGesture) {
    Rig rig;
    ASSERT_TRUE(rig.resize(827, 1902));
    EchoingHandler handler;
    handler.echo = Echo::oneStepLate;
    handler.controller = rig.plugin.plugin;
    rig.plugin->setComponentHandler(&handler);
    rig.down(233, 709);
    rig.drag(233, 709 - 40);
    rig.drag(233, 709 - 80);
    // Automation moves Threshold while the user still holds the knob: the
    // knob stays with the hand...
    const double held = EditorProbe::shown(*rig.editor, 0);
    rig.setValue(0, 0.1);
    EXPECT_EQ(EditorProbe::shown(*rig.editor, 0), held);
    rig.up(233, 709 - 80);
    handler.catchUp();
    // ... and the host's own change, arriving after the gesture, wins.
    rig.setValue(0, 0.1);
    EXPECT_EQ(rig.editor->value(0), 0.1);
    EXPECT_EQ(EditorProbe::shown(*rig.editor, 0), 0.1);
    // The next drag starts from there.
    rig.down(233, 709);
    rig.drag(233, 709 - 40);
    EXPECT_NEAR(rig.get(0), 0.2, 1e-12);
    rig.up(233, 709 - 40);
    rig.plugin->setComponentHandler(nullptr);
}

// --- LV2: the UI's port writes, echoed as port events -------------------------------------

struct PortEcho {
    static void write(LV2UI_Controller c, uint32_t port, uint32_t, uint32_t, const void* buffer) {
        auto* self = static_cast<PortEcho*>(c);
        float v;
        std::memcpy(&v, buffer, sizeof v);
        self->last[port] = v;
        if (self->echo == Echo::immediate) {
            self->ui->portEvent(port, sizeof v, 0, &v);
        } else if (self->echo == Echo::oneStepLate) {
            auto it = self->pending.find(port);
            if (it != self->pending.end()) self->ui->portEvent(port, sizeof(float), 0, &it->second);
            self->pending[port] = v;
        }
    }
    void catchUp() {
        for (auto& [port, v] : pending) ui->portEvent(port, sizeof v, 0, &v);
        pending.clear();
    }
    Echo echo = Echo::immediate;
    vesk::lv2::PortHost* ui = nullptr;
    std::map<uint32_t, float> pending, last;
};

struct Lv2Result {
    double value;
    std::vector<double> shown;
    std::map<uint32_t, float> ports;  // the last value written to each port
};

Lv2Result dragLv2(const Drag& d, Echo echo) {
    Rig rig(false);
    PortEcho host;
    host.echo = echo;
    host.ui = new vesk::lv2::PortHost(&PortEcho::write, &host, nullptr);
    auto* editor = new Editor(host.ui);
    HeadlessPlatform::View* parent = rig.platform.createHostView(1400, 3000);
    EXPECT_EQ(editor->attached(parent, Editor::kHeadlessPlatformType), kResultOk);
    ViewRect size(0, 0, 827, 1902);
    EXPECT_EQ(editor->onSize(&size), kResultOk);
    HeadlessPlatform::View* view = HeadlessPlatform::viewOf(EditorProbe::window(*editor));
    Lv2Result r;
    rig.platform.mouseDown(view, d.x, d.y);
    for (int i = 1; i <= d.steps; ++i) {
        rig.platform.mouseDrag(view, d.x, d.y - i * d.travel);
        r.shown.push_back(EditorProbe::shown(*editor, d.control));
    }
    rig.platform.mouseUp(view, d.x, d.y - d.steps * d.travel);
    host.catchUp();
    r.value = editor->value(d.control);
    r.ports = host.last;
    editor->removed();
    editor->release();
    host.ui->uiRelease();
    return r;
}

TEST(DragWithLaggingEcho, Lv2EndsWhereAnImmediateHostEnds) {
    for (const Drag& d : kDrags) {
        SCOPED_TRACE(d.name);
        const Lv2Result reference = dragLv2(d, Echo::immediate);
        EXPECT_NE(reference.shown.front(), reference.shown.back()) << "the drag moves the control";
        EXPECT_FALSE(reference.ports.empty());
        for (Echo echo : {Echo::oneStepLate, Echo::never}) {
            SCOPED_TRACE(nameOf(echo));
            const Lv2Result r = dragLv2(d, echo);
            EXPECT_EQ(r.value, reference.value);
            EXPECT_EQ(r.shown, reference.shown) << "the knob follows the gesture, step by step";
            EXPECT_EQ(r.ports, reference.ports) << "the plug-in is left with the same port values";
        }
        // The same drag ends at the same value in both formats.
        EXPECT_NEAR(reference.value, dragVst3(d, Echo::immediate).value, 1e-6);
    }
}

}  // namespace
}  // namespace editortest
