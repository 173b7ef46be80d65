// Module entry: the factory with its one class.
#include "plugin/tarrow.h"
#include "public.sdk/source/main/pluginfactory.h"

using namespace Steinberg;

bool InitModule() { return true; }

bool DeinitModule() {
    VeskTarrow::Tarrow::unregisterDispatchClass();
    return true;
}

SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory() {
    if (!gPluginFactory) {
        static PFactoryInfo factoryInfo("Vesk", "https://www.vesk.audio", "", PFactoryInfo::kUnicode);
        static PClassInfo2 classInfo(VeskTarrow::kTarrowClassId, PClassInfo::kManyInstances,
                                     kVstAudioEffectClass, "Vesk Orvo", 0, "Fx|Dynamics", nullptr,
                                     "1.0.0", "VST 3.8.1");
        gPluginFactory = new CPluginFactory(factoryInfo);
        gPluginFactory->registerClass(&classInfo, VeskTarrow::Tarrow::create);
    } else {
        gPluginFactory->addRef();
    }
    return gPluginFactory;
}
