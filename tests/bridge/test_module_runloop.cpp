// The built bundle in a test host whose host context offers a run loop: the
// factory hands it to the bridge, each instance's dispatch pump runs on it,
// and latency changes reach the host's component handler.
#include <gtest/gtest.h>

#include "plugin/tarrow.h"
#include "public.sdk/source/vst/hosting/module.h"
#include "tests/common/host_doubles.h"

using namespace Steinberg;
using vesktest::ComponentHandler;
using vesktest::RunLoop;

TEST(ModuleRunLoop, FactoryContextRunsTheDispatchPumps) {
    // Static: the SDK's own factory code keeps a reference to the host
    // context's run loop until the module's statics go.
    static RunLoop loop;
    uint32 withContext = 0;
    {
        std::string error;
        auto module = VST3::Hosting::Module::create(VESK_BUNDLE, error);
        ASSERT_TRUE(module) << error;
        auto factory = module->getFactory();
        factory.setHostContext(&loop);
        withContext = loop.references();
        EXPECT_GT(withContext, 1u);
        const auto classes = factory.classInfos();
        ASSERT_EQ(classes.size(), 1u);

        auto a = factory.createInstance<Vst::IComponent>(classes[0].ID());
        auto b = factory.createInstance<Vst::IComponent>(classes[0].ID());
        ASSERT_TRUE(a && b);
        EXPECT_EQ(loop.timerCount(), 0u);
        ASSERT_EQ(a->initialize(&loop), kResultOk);
        ASSERT_EQ(b->initialize(&loop), kResultOk);
        EXPECT_EQ(loop.timerCount(), 2u);  // one pump per instance, one class

        FUnknownPtr<Vst::IEditController> ca(a), cb(b);
        ComponentHandler ha, hb;
        ca->setComponentHandler(&ha);
        cb->setComponentHandler(&hb);

        // The object behind the module's IComponent is the plug-in class built
        // from the same sources as this test; its restart fields are public.
        auto* ta = static_cast<VeskTarrow::Tarrow*>(a.get());
        ta->restartPending.store(1);
        ta->postRestart();
        ta->restartPending.store(1);
        ta->postRestart();
        loop.pump(12);
        EXPECT_EQ(ha.restarts, 1);
        EXPECT_EQ(ha.lastFlags, Vst::kLatencyChanged);
        EXPECT_EQ(hb.restarts, 0);

        EXPECT_EQ(a->terminate(), kResultOk);
        EXPECT_EQ(loop.timerCount(), 1u);
        ta->restartPending.store(1);
        ta->postRestart();
        loop.pump(48);
        EXPECT_EQ(ha.restarts, 0 + 1);
        EXPECT_EQ(b->terminate(), kResultOk);
        EXPECT_EQ(loop.timerCount(), 0u);

        // A context without a run loop: the SDK's part lets go of it, the
        // bridge keeps its loop.
        factory.setHostContext(nullptr);
        EXPECT_EQ(loop.references(), withContext - 1);
    }
    // Factory gone: it let go of the bridge's reference to the run loop.
    EXPECT_EQ(loop.references(), 1u);
}
