// Module entry: the factory with its one class.
#include "bridge/native_bridge.h"
#include "plugin/tarrow.h"
#include "public.sdk/source/main/pluginfactory.h"

using namespace Steinberg;

namespace {

// The SDK's factory, plus the host's run loop: a Linux host passes its
// Steinberg::Linux::IRunLoop in the host context, and the window bridge runs
// its timers (the dispatch windows' message pumps among them) on it.
class VeskFactory : public CPluginFactory {
public:
    using CPluginFactory::CPluginFactory;
    ~VeskFactory() override { vesk::bridge::releaseRunLoop(); }

    tresult PLUGIN_API setHostContext(FUnknown* context) override {
        vesk::bridge::adoptRunLoop(context, true);
        return CPluginFactory::setHostContext(context);
    }
};

}  // namespace

bool InitModule() { return true; }

bool DeinitModule() {
    VeskTarrow::Tarrow::unregisterDispatchClass();
    vesk::bridge::shutdownModule();
    return true;
}

SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory() {
    if (!gPluginFactory) {
        static PFactoryInfo factoryInfo("Vesk", "https://www.vesk.audio", "", PFactoryInfo::kUnicode);
        static PClassInfo2 classInfo(VeskTarrow::kTarrowClassId, PClassInfo::kManyInstances,
                                     kVstAudioEffectClass, "Vesk Orvo", 0, "Fx|Dynamics", nullptr, "1.0.0",
                                     "VST 3.8.1");
        gPluginFactory = new VeskFactory(factoryInfo);
        gPluginFactory->registerClass(&classInfo, VeskTarrow::Tarrow::create);
    } else {
        gPluginFactory->addRef();
    }
    return gPluginFactory;
}
