// The state stream: layout, versions, refusals and the round trip through
// all five entry points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "fixtures.h"

using namespace vesktest;

namespace {

// Builds state streams byte by byte, loads them into a plug-in instance and compares its value
// slots, or the bytes it saves, with what the layout predicts. A stream is a 4-byte magic, a
// 4-byte version and 8 bytes per value: 12 values make 104 bytes for version 1, 13 make 112 for
// version 2. Slot 12, the make-up extension, decides the version on saving. The refusal cases
// depend on comparing the slots before and after a load.
std::vector<uint8_t> stream(uint32_t magic, int32_t version, const std::vector<double>& values) {
    std::vector<uint8_t> bytes(8 + 8 * values.size());
    std::memcpy(bytes.data(), &magic, 4);  // x86-64 is little-endian, like the stream
    std::memcpy(bytes.data() + 4, &version, 4);
    for (size_t i = 0; i < values.size(); ++i) std::memcpy(bytes.data() + 8 + 8 * i, &values[i], 8);
    return bytes;
}

// The range is copied without a bound check, so n must not exceed the length of zovador::defaults;
// 12 and 13 match the two stream versions.
std::vector<double> defaultValues(size_t n) {
    std::vector<double> v(zovador::defaults, zovador::defaults + n);
    return v;
}

// Slots are in stream order, not id order: slot 12 belongs to the parameter with id 11. Each load
// is separate, so the copy is one consistent state only while no other thread writes.
std::vector<double> mailboxOf(Instance& p) {
    std::vector<double> v;
    for (int i = 0; i < 13; ++i) v.push_back(p->mailbox[i].load());
    return v;
}

// Stored low byte first, this begins a stream with 0x31. The refused magic 0x31575254 is the same
// four bytes in reverse order.
constexpr uint32_t kMagic = 0x54525731;

std::vector<double> with13NegativeZero() {
    auto v = defaultValues(13);
    v[0] = -0.0;
    v[12] = -0.0;
    return v;
}

}  // namespace

TEST(State, DefaultsSaveAsVersionOne) {
    Instance p;
    p.init();
    ByteStream s;
    ASSERT_EQ(p->getState(&s), kResultOk);
    ASSERT_EQ(s.bytes.size(), 104u);
    // Spelled out as bytes, so the byte order is checked apart from stream(), which copies the
    // host's own integers.
    const uint8_t head[] = {0x31, 0x57, 0x52, 0x54, 0x01, 0x00, 0x00, 0x00};
    EXPECT_EQ(0, std::memcmp(s.bytes.data(), head, 8));
    EXPECT_EQ(s.bytes, stream(kMagic, 1, defaultValues(12)));
}

TEST(State, ExtensionInUseSavesAsVersionTwo) {
    Instance p;
    p.init();
    // 20 dB exceeds the 15 dB that slot 1 reaches at position 1.0. The remaining 5 dB of the
    // extension's 15 give 1/3 in slot 12, and a value other than zero there needs version 2.
    p->uiSetMakeupDb(20.0);
    ByteStream s;
    ASSERT_EQ(p->getEditorState(&s), kResultOk);
    ASSERT_EQ(s.bytes.size(), 112u);
    double gain, extension;
    std::memcpy(&gain, s.bytes.data() + 8 + 8 * 1, 8);
    std::memcpy(&extension, s.bytes.data() + 8 + 8 * 12, 8);
    EXPECT_EQ(gain, 1.0);
    EXPECT_DOUBLE_EQ(extension, 1.0 / 3);
    int32_t version;
    std::memcpy(&version, s.bytes.data() + 4, 4);
    EXPECT_EQ(version, 2);
}

TEST(State, RoundTripThroughEveryEntryPoint) {
    Instance a;
    a.init();
    // The last value, 0.2, is the extension, so the saved stream has all 13 values. Later checks
    // compare with the slots of a, not with this table, because setting a parameter may snap it.
    const double set[13] = {0.3, 0.9, 0.5, 0.0833, 0.58, 0.4, 0.61, 1.0, 1.0, 1.0, 1.0, 1.0, 0.2};
    for (int i = 0; i < 13; ++i) a->setParamNormalized(VeskTarrow::kIds[i], set[i]);
    ByteStream saved;
    ASSERT_EQ(a->getState(&saved), kResultOk);
    EXPECT_EQ(saved.bytes.size(), 112u);

    using Entry = tresult (VeskTarrow::Tarrow::*)(IBStream*);
    // The cast gives the loaders one pointer type; the address of an inherited member would
    // otherwise have its base class's type.
    const Entry loaders[] = {
        static_cast<Entry>(&VeskTarrow::Tarrow::setState),
        static_cast<Entry>(&VeskTarrow::Tarrow::setComponentState),
        static_cast<Entry>(&VeskTarrow::Tarrow::setEditorState),
    };
    for (Entry load : loaders) {
        // A new instance starts from the defaults, so a loader that stored nothing could not pass
        // on values left by the one before.
        Instance b;
        b.init();
        // The save and each load leave the stream's position behind the data, so it has to go back
        // to the start first.
        saved.rewind();
        ASSERT_EQ(((*b.plugin).*load)(&saved), kResultOk);
        EXPECT_EQ(mailboxOf(b), mailboxOf(a));
        for (int i = 0; i < 13; ++i)
            EXPECT_EQ(b->getParameterObject(VeskTarrow::kIds[i])->getNormalized(), a->mailbox[i].load()) << i;
        // Saved through getState and saved again through getEditorState, the bytes must be equal:
        // both savers share one format.
        ByteStream again;
        ASSERT_EQ(b->getEditorState(&again), kResultOk);
        EXPECT_EQ(again.bytes, saved.bytes);
    }
}

TEST(State, LoadingSnapsStoredValues) {
    Instance p;
    p.init();
    auto values = defaultValues(12);
    values[2] = 0.1;  // between attack positions
    values[7] = 0.3;  // oversampling rounds to 2x
    values[9] = 0.6;  // switch
    ByteStream s(stream(kMagic, 1, values));
    ASSERT_EQ(p->setState(&s), kResultOk);
    // 0.1 is nearer to 1/6 than to 0. In the same way 0.3 goes to 0.5 rather than 0, and 0.6 goes
    // to 1.
    EXPECT_EQ(p->mailbox[2].load(), 1.0 / 6);
    EXPECT_EQ(p->mailbox[7].load(), 0.5);
    EXPECT_EQ(p->mailbox[9].load(), 1.0);
}

TEST(State, VersionOneClearsTheExtension) {
    Instance p;
    p.init();
    // Id 11 is slot 12. It starts at 0, so it must be moved first, or the final zero would not
    // show that the load cleared it.
    p->setParamNormalized(11, 0.5);
    ByteStream s(stream(kMagic, 1, defaultValues(12)));
    ASSERT_EQ(p->setState(&s), kResultOk);
    EXPECT_EQ(p->mailbox[12].load(), 0.0);
}

TEST(State, RefusedStreamsChangeNothing) {
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    auto with = [](size_t n, int index, double value) {
        auto v = defaultValues(n);
        v[static_cast<size_t>(index)] = value;
        return v;
    };
    auto extra = stream(kMagic, 1, defaultValues(12));
    extra.push_back(0);
    auto shortHead = stream(kMagic, 1, {});
    shortHead.resize(6);
    auto cut = stream(kMagic, 1, defaultValues(12));
    cut.pop_back();
    // The sizes miss a valid length by a byte or stop inside the header, the version disagrees
    // with the count or is unknown, or one value lies outside 0 to 1. The last entry shows that
    // the upper limit has no tolerance, not even 1e-12.
    const std::vector<std::vector<uint8_t>> refused = {
        {},
        shortHead,
        cut,
        extra,
        stream(kMagic, 2, defaultValues(12)),  // version 2 with only 12 values
        stream(kMagic, 3, defaultValues(13)),
        stream(kMagic, 0, defaultValues(12)),
        stream(0x31575254, 1, defaultValues(12)),
        stream(kMagic, 1, with(12, 4, 1.5)),
        stream(kMagic, 1, with(12, 0, -0.25)),
        stream(kMagic, 1, with(12, 3, kNaN)),
        stream(kMagic, 2, with(13, 12, std::numeric_limits<double>::infinity())),
        stream(kMagic, 2, with(13, 12, 1.0 + 1e-12)),
    };
    for (size_t k = 0; k < refused.size(); ++k) {
        Instance p;
        p.init();
        // Two slots are moved off their defaults, so a refused load that reset everything would
        // show up as well as one that stored some values before it failed.
        p->setParamNormalized(0, 0.3);
        p->setParamNormalized(11, 0.5);
        const auto before = mailboxOf(p);
        ByteStream s(refused[k]);
        EXPECT_EQ(p->setState(&s), kResultFalse) << "stream " << k;
        EXPECT_EQ(mailboxOf(p), before) << "stream " << k;
    }
    Instance p;
    p.init();
    EXPECT_EQ(p->setState(nullptr), kInvalidArgument);
    EXPECT_EQ(p->getState(nullptr), kInvalidArgument);
    EXPECT_EQ(p->setComponentState(nullptr), kInvalidArgument);
}

TEST(State, NegativeZeroIsAcceptedAndKeepsVersionOne) {
    Instance p;
    p.init();
    // Negative zero equals zero in a comparison, so it passes the range check, and the extension
    // in slot 12 counts as unused: a 13-value stream comes in and a 12-value one goes out.
    ByteStream s(stream(kMagic, 2, with13NegativeZero()));
    ASSERT_EQ(p->setState(&s), kResultOk);
    ByteStream out;
    ASSERT_EQ(p->getState(&out), kResultOk);
    EXPECT_EQ(out.bytes.size(), 104u);
}

TEST(State, FailedWritesReportFalse) {
    Instance p;
    p.init();
    // Measured against the layout, 0 and 3 fall in the magic, 6 in the version and 50 inside the
    // value of slot 5, so each part of the writer meets a failure.
    for (long limit : {0L, 3L, 6L, 50L}) {
        ByteStream s;
        s.writeLimit = limit;
        EXPECT_EQ(p->getState(&s), kResultFalse) << limit;
    }
}
