// Entry points of the UI module.
#include <cstring>

#include "lv2/ports.h"
#include "lv2/ui.h"

namespace vesk::lv2 {
namespace {

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*,
                         LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features) {
    // The stereo and the mono plug-in share this UI.
    if (!pluginUri || (std::strcmp(pluginUri, kStereo.uri) != 0 && std::strcmp(pluginUri, kMono.uri) != 0))
        return nullptr;
    // No parent is passed here, so Ui::open takes it from the host's ui:parent feature and fails
    // without one.
    Ui* ui = Ui::open(nullptr, write, controller, features);
    if (!ui) return nullptr;
    // The widget is the X window id itself, carried in the pointer type.
    if (widget) *widget = reinterpret_cast<LV2UI_Widget>(ui->widget());
    return ui;
}

void cleanup(LV2UI_Handle handle) { delete static_cast<Ui*>(handle); }

void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    static_cast<Ui*>(handle)->portEvent(port, size, format, buffer);
}

// Returns 0, which tells the host that the UI is still open.
int idle(LV2UI_Handle handle) { return static_cast<Ui*>(handle)->idle(); }

const void* extensionData(const char* uri) {
    // Static, because the host uses the returned pointer after this call.
    static const LV2UI_Idle_Interface idleInterface = {idle};
    if (uri && std::strcmp(uri, LV2_UI__idleInterface) == 0) return &idleInterface;
    return nullptr;
}

const LV2UI_Descriptor descriptor = {VESK_LV2_UI_URI, instantiate, cleanup, portEvent, extensionData};

}  // namespace
}  // namespace vesk::lv2

// Hosts count the index up from 0 until they get null, so one UI is announced.
extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
    return index == 0 ? &vesk::lv2::descriptor : nullptr;
}
