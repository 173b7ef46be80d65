// A host that loads and unloads the module many times, with an instance
// made, initialized and terminated each time. It links neither the
// plug-in's code nor its graphics libraries, so that they are loaded and
// unloaded with the module, as in a host that does not use them itself.
// Under LeakSanitizer any memory a cycle leaves behind is reported at exit;
// the plain build prints the heap in use after the first and the last cycle.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pluginterfaces/vst/ivstcomponent.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "public.sdk/source/vst/hosting/module.h"

using namespace Steinberg;

namespace {

bool cycle(std::string& error) {
    auto module = VST3::Hosting::Module::create(VESK_BUNDLE, error);
    if (!module) return false;
    auto factory = module->getFactory();
    Vst::HostApplication context;  // not reference counted: lives here
    for (const auto& info : factory.classInfos()) {
        auto component = factory.createInstance<Vst::IComponent>(info.ID());
        if (!component || component->initialize(&context) != kResultOk) {
            error = "cannot initialize '" + info.name() + "'";
            return false;
        }
        component->terminate();
    }
    return true;  // the module is unloaded here
}

}  // namespace

int main(int argc, char** argv) {
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 200;
    size_t first = 0;
    for (int i = 0; i < cycles; ++i) {
        std::string error;
        if (!cycle(error)) {
            std::fprintf(stderr, "cycle %d: %s\n", i + 1, error.c_str());
            return 1;
        }
        if (i == 0) first = mallinfo2().uordblks;
    }
    const size_t last = mallinfo2().uordblks;
    std::printf("%d load/unload cycles: heap in use %zu bytes after the first, %zu after the last (%+lld)\n",
                cycles, first, last, static_cast<long long>(last) - static_cast<long long>(first));
    return 0;
}
