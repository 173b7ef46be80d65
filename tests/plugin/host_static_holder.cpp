// A host that keeps the module in a static holder and lets the process end
// with it: the holder is destroyed among the static objects at exit, after
// those the module made itself, and only then releases the module (module
// exit runs then). The process must end cleanly, without a report of the
// address sanitizer in its builds.
#include <cstdio>
#include <string>

#include "pluginterfaces/vst/ivstcomponent.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "public.sdk/source/vst/hosting/module.h"

using namespace Steinberg;

namespace {
// Made before main, so destroyed after every static made later.
VST3::Hosting::Module::Ptr heldModule;
}  // namespace

int main() {
    std::string error;
    heldModule = VST3::Hosting::Module::create(VESK_BUNDLE, error);
    if (!heldModule) {
        std::fprintf(stderr, "cannot load %s: %s\n", VESK_BUNDLE, error.c_str());
        return 1;
    }
    auto factory = heldModule->getFactory();
    Vst::HostApplication context;  // not reference counted: lives here
    for (const auto& info : factory.classInfos()) {
        // Every instance registers the module's window classes and makes its
        // windows; they outlive the instance until module exit.
        auto component = factory.createInstance<Vst::IComponent>(info.ID());
        if (!component || component->initialize(&context) != kResultOk) {
            std::fprintf(stderr, "cannot initialize '%s'\n", info.name().c_str());
            return 1;
        }
        component->terminate();
    }
    std::puts("module held until exit");
    return 0;
}
