// The built bundle loaded the way a host loads it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "public.sdk/source/vst/hosting/module.h"

using namespace Steinberg;

TEST(Module, FactoryAndClassInformation) {
    std::string error;
    // VESK_BUNDLE is supplied by the build as the bundle's path. The module is declared first and
    // so destroyed last, after the component and factory whose code lives in it.
    auto module = VST3::Hosting::Module::create(VESK_BUNDLE, error);
    ASSERT_TRUE(module) << error;
    auto factory = module->getFactory();
    const auto info = factory.info();
    EXPECT_EQ(info.vendor(), "Vesk");
    EXPECT_EQ(info.email(), "");
    EXPECT_TRUE(info.flags() & PFactoryInfo::kUnicode);
    EXPECT_FALSE(info.url().empty());

    const auto classes = factory.classInfos();
    // Stops the test unless there is exactly one class, because classes[0] is read next.
    ASSERT_EQ(classes.size(), 1u);
    const auto& c = classes[0];
    EXPECT_EQ(c.name(), "Vesk Orvo");
    EXPECT_EQ(c.category(), kVstAudioEffectClass);
    EXPECT_EQ(c.subCategoriesString(), "Fx|Dynamics");
    EXPECT_EQ(c.version(), "1.0.0");
    EXPECT_EQ(c.sdkVersion(), "VST 3.8.1");
    EXPECT_EQ(c.vendor(), "Vesk");
    EXPECT_EQ(c.cardinality(), PClassInfo::kManyInstances);
    EXPECT_EQ(c.classFlags(), 0u);

    // The one object is component, processor and controller at once.
    auto component = factory.createInstance<Vst::IComponent>(c.ID());
    ASSERT_TRUE(component);
    // Initialization has to work without a host context, and it comes before the counts are
    // queried below.
    EXPECT_EQ(component->initialize(nullptr), kResultOk);
    // Both pointers ask the component itself for another interface, so they would be null if the
    // controller were a separate class.
    FUnknownPtr<Vst::IAudioProcessor> processor(component);
    FUnknownPtr<Vst::IEditController> controller(component);
    ASSERT_TRUE(processor);
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->getParameterCount(), 13);
    EXPECT_EQ(component->getBusCount(Vst::kAudio, Vst::kInput), 2);
    EXPECT_EQ(processor->getLatencySamples(), 0u);
    EXPECT_EQ(controller->createView("no such view"), nullptr);
    EXPECT_EQ(component->terminate(), kResultOk);
}

TEST(Module, SecondFactoryCallReturnsTheSameFactory) {
    const std::string so = std::string(VESK_BUNDLE) + "/Contents/x86_64-linux/Vesk Orvo.so";
    // The library is opened by hand here because the test needs the raw entry points and the plain
    // reference counts, which the hosting helper wraps.
    void* handle = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    using Entry = bool (*)(void*);
    using Exit = bool (*)();
    using GetFactory = IPluginFactory* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(handle, "ModuleEntry"));
    auto exitFn = reinterpret_cast<Exit>(dlsym(handle, "ModuleExit"));
    auto get = reinterpret_cast<GetFactory>(dlsym(handle, "GetPluginFactory"));
    ASSERT_TRUE(entry && exitFn && get);
    // ModuleEntry has to run before the factory is requested, and ModuleExit only after its
    // references are given back.
    ASSERT_TRUE(entry(handle));
    IPluginFactory* first = get();
    IPluginFactory* second = get();
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->countClasses(), 1);
    // Two references were handed out; the third release frees nothing more.
    first->addRef();
    // Two calls to get and one addRef make three references, so this release reports 2. Both
    // pointers name one object, and the two releases below return the rest before the library is
    // closed.
    EXPECT_EQ(first->release(), 2u);
    second->release();
    first->release();
    EXPECT_TRUE(exitFn());
    dlclose(handle);
}
