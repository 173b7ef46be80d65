// The LV2 UI: the plug-in's editor view in the host's X11 window, reaching
// the DSP only through the host's port writes (it works in a separate
// process), hearing values and the meter through port events, and serviced
// from the host's idle calls.
#pragma once

#include <lv2/ui/ui.h>

#include <cstdint>

#include "params/params.h"
#include "params/uihost.h"

namespace zovador {
class Editor;
}

namespace vesk::lv2 {

// zovador::UiHost over the host's write function: values are kept here as
// normalized values, written to the ports as plain values.
class PortHost : public zovador::UiHost {
public:
    PortHost(LV2UI_Write_Function write, LV2UI_Controller controller, const LV2UI_Touch* touch);

    // A port event from the host (float protocol).
    void portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer);

    double uiGet(unsigned id) override;
    void uiBegin(unsigned id) override;
    void uiSet(unsigned id, double normalized) override;
    void uiEnd(unsigned id) override;
    double uiMakeupDb() const override;
    void uiSetMakeupDb(double db) override;
    void uiRestoreMakeup(double makeupNormalized, double extensionNormalized) override;
    void uiNotify(unsigned id) override;
    uint32_t uiRetain() override;
    uint32_t uiRelease() override;
    double uiMeterDb() override;
    // The key drives the detector while External S/C is ON.
    bool uiExternalSidechainActive() const override;

    double values[zovador::kParamCount];
    double meterDb = 0.0;

private:
    ~PortHost() override = default;
    void send(int index);

    // The port value last written for each parameter (NaN before the first)
    // and the value it stood for.
    float sent[zovador::kParamCount];
    double sentValue[zovador::kParamCount] = {};

    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    const LV2UI_Touch* touch;
    uint32_t refs = 1;
};

// One open UI.
class Ui {
public:
    // Null when the parent is missing, the artwork is incomplete or the
    // editor cannot attach (no X server).
    static Ui* open(void* parent, LV2UI_Write_Function write, LV2UI_Controller controller,
                    const LV2_Feature* const* features);
    ~Ui();
    Ui(const Ui&) = delete;
    Ui& operator=(const Ui&) = delete;

    uintptr_t widget() const { return child; }
    int idle();
    void portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
        host->portEvent(port, size, format, buffer);
    }

    // Open UIs in this process.
    static int openCount();

    zovador::Editor* editor = nullptr;
    PortHost* host = nullptr;

private:
    Ui() = default;
    struct Frame;
    Frame* frame = nullptr;
    uintptr_t child = 0;
};

}  // namespace vesk::lv2
