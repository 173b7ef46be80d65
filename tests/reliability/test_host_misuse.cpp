// Calls a careless host makes out of order: each gets its result code, none
// crashes or leaks.
#include <gtest/gtest.h>

#include "../plugin/fixtures.h"

using namespace vesktest;

TEST(HostMisuse, ProcessBeforeSetupAndBeforeInitialize) {
    Instance p;
    float buffer[32] = {};
    float* channels[] = {buffer, buffer};
    AudioBusBuffers bus{};
    bus.numChannels = 2;
    bus.channelBuffers32 = channels;
    ProcessData data{};
    data.symbolicSampleSize = kSample32;
    data.numSamples = 32;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &bus;
    data.outputs = &bus;
    EXPECT_EQ(p->process(data), kNotInitialized);  // no buses yet at all
    p.init();
    EXPECT_EQ(p->process(data), kNotInitialized);
    EXPECT_EQ(p->setActive(true), kResultOk);  // activation without setup
    EXPECT_EQ(p->process(data), kNotInitialized);
}

TEST(HostMisuse, RepeatedActivationAndTermination) {
    Instance p;
    p.init();
    ProcessSetup s = setupAt(48000);
    ASSERT_EQ(p->setupProcessing(s), kResultOk);
    EXPECT_EQ(p->setActive(true), kResultOk);
    EXPECT_EQ(p->setActive(true), kResultOk);
    EXPECT_EQ(p->setActive(false), kResultOk);
    EXPECT_EQ(p->setActive(false), kResultOk);
    EXPECT_EQ(p->terminate(), kResultOk);
    EXPECT_EQ(p->terminate(), kResultOk);
    EXPECT_EQ(p->getBusCount(kAudio, kInput), 0);
    EXPECT_EQ(p->getParameterCount(), 0);
    p.initialized = false;
}

TEST(HostMisuse, StateCallsBeforeInitialize) {
    Instance p;
    ByteStream saved;
    EXPECT_EQ(p->getState(&saved), kResultOk);
    EXPECT_EQ(saved.bytes.size(), 104u);
    // Loading before initialize stores the values; there are no parameter objects yet.
    saved.bytes[8] = 0;  // first byte of Threshold: still a valid double near 1.0
    saved.rewind();
    EXPECT_EQ(p->setState(&saved), kResultOk);
    p.init();
    EXPECT_NEAR(p->getParamNormalized(0), 1.0, 1e-12);
}

TEST(HostMisuse, InitializeTwiceIsRefused) {
    Instance p;
    p.init();
    EXPECT_NE(p->initialize(nullptr), kResultOk);
    EXPECT_EQ(p->getBusCount(kAudio, kInput), 2);
    EXPECT_EQ(p->getParameterCount(), 13);
}

TEST(HostMisuse, ViewsCreatedAndReleasedWithoutAttaching) {
    Instance p;
    p.init();
    for (const char* name : {"editor", "other", ""}) {
        IPlugView* view = p->createView(name);
        if (view) view->release();
    }
    EXPECT_EQ(p->createView(nullptr), nullptr);
}
