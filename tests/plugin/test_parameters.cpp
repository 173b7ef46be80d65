// The parameter table as the host sees it through the controller.
#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"
#include "pluginterfaces/base/ustring.h"

using namespace vesktest;

namespace {
// Copies up to the terminating zero, so the string has to be terminated. The copy lets gtest
// compare characters instead of addresses.
std::u16string str(const TChar* s) { return std::u16string(reinterpret_cast<const char16_t*>(s)); }
}  // namespace

TEST(ParameterTable, InfoOfEveryRow) {
    Instance p;
    p.init();
    ASSERT_EQ(p->getParameterCount(), 13);
    // One expected row per parameter, in the order the host enumerates them. That order is not the
    // id order, since Bypass comes before id 11. The step count is one less than the number of
    // positions and implies even spacing: Attack's seven rows give 6, while Release and Ratio have
    // uneven positions and report 0.
    struct Row {
        uint32_t id;
        const char16_t* title;
        int32 steps;
        int32 flags;
        double def;
        const char16_t* shown;
    };
    const Row rows[] = {
        {0, u"Threshold", 0, 1, 1.0, u"+20.0 dB"},
        {1, u"Makeup Gain", 0, 1, 0.25, u"+0.0 dB"},
        {2, u"Attack", 6, 9, 0.6666666666666666, u"10 ms"},
        {3, u"Release", 0, 1, 1.0, u"AUTO"},
        {4, u"Ratio", 0, 1, 0.16666666666666666, u"2:1"},
        {5, u"Sidechain HPF", 0, 1, 0.0, u"OFF"},
        {6, u"Dry/Wet Mix", 0, 1, 1.0, u"100%"},
        {7, u"Oversampling", 2, 9, 0.0, u"OFF"},
        {8, u"External S/C", 1, 9, 0.0, u"OFF"},
        {9, u"Mix Lock", 1, 9, 0.0, u"FREE"},
        {10, u"Compressor", 1, 9, 0.0, u"IN"},
        {65536, u"Bypass", 1, 0x10009, 0.0, u"OFF"},
        {11, u"Makeup Extension", 0, 1, 0.0, u"+0.0 dB"},
    };
    for (int32 i = 0; i < 13; ++i) {
        ParameterInfo info{};
        ASSERT_EQ(p->getParameterInfo(i, info), kResultOk);
        EXPECT_EQ(info.id, rows[i].id);
        EXPECT_EQ(str(info.title), rows[i].title);
        EXPECT_EQ(str(info.shortTitle), u"");
        EXPECT_EQ(str(info.units), u"");
        EXPECT_EQ(info.stepCount, rows[i].steps) << i;
        EXPECT_EQ(info.flags, rows[i].flags) << i;
        // Exact comparison: the default must be the stored position itself, so 0.6666666666666666
        // has to be the same double as 2.0 / 3.
        EXPECT_EQ(info.defaultNormalizedValue, rows[i].def) << i;
        EXPECT_EQ(info.unitId, kRootUnitId);
        String128 shown;
        // The unit is part of this text, which is why the units field above is expected to be
        // empty.
        ASSERT_EQ(p->getParamStringByValue(info.id, info.defaultNormalizedValue, shown), kResultOk);
        EXPECT_EQ(str(shown), rows[i].shown) << i;
        // A freshly initialized instance already holds the defaults, before any state or parameter
        // change arrives.
        EXPECT_EQ(p->getParamNormalized(info.id), rows[i].def);
    }
}

TEST(ParameterTable, PlainNormalizedAndTextThroughTheController) {
    Instance p;
    p.init();
    // The controller has to apply the same snapping as the value laws: 0.7 moves to the 10 ms row,
    // and a plain 2.0, midway between 1 and 3 ms, goes down to 1 ms.
    EXPECT_EQ(p->normalizedParamToPlain(2, 0.7), 10.0);
    EXPECT_EQ(p->plainParamToNormalized(2, 7.0), 2.0 / 3);
    EXPECT_EQ(p->plainParamToNormalized(2, 2.0), 1.0 / 3);
    EXPECT_EQ(p->plainParamToNormalized(3, 5.9), 0.9166666666666666);

    ParamValue v = -1.0;
    EXPECT_EQ(p->getParamValueByString(3, const_cast<TChar*>(STR16("AUTO")), v), kResultOk);
    EXPECT_EQ(v, 1.0);
    // Bypass is addressed by its id 65536 here, not by its table index 11.
    EXPECT_EQ(p->getParamValueByString(65536, const_cast<TChar*>(STR16("on")), v), kResultOk);
    EXPECT_EQ(v, 1.0);
    v = 0.42;
    // Seconds are no valid suffix for Attack. The controller must pass the refusal on and leave
    // the caller's 0.42 in place.
    EXPECT_NE(p->getParamValueByString(2, const_cast<TChar*>(STR16("0.01 s")), v), kResultOk);
    EXPECT_EQ(v, 0.42);
}

TEST(ParameterTable, FromStringHandlesNullAndSurrogates) {
    // The parameter is built from its table index alone, so text conversion can be tested without
    // a controller.
    VeskTarrow::TarrowParameter attack(2);
    ParamValue v = 0.42;
    EXPECT_FALSE(attack.fromString(nullptr, v));
    EXPECT_EQ(v, 0.42);
    // A lone surrogate is taken over unchanged and makes an invalid suffix.
    const char16_t lone[] = {u'3', u' ', 0xD800, 0};
    EXPECT_FALSE(attack.fromString(reinterpret_cast<const TChar*>(lone), v));
    // A paired surrogate after the number is one (wrong) suffix character.
    const char16_t pair[] = {u'3', 0xD83C, 0xDF9A, 0};
    EXPECT_FALSE(attack.fromString(reinterpret_cast<const TChar*>(pair), v));
    // Plain "3ms" shows that the refusals above come from the suffix characters: the same number
    // with a proper unit gives the 3 ms row at 0.5.
    const char16_t good[] = {u'3', u'm', u's', 0};
    EXPECT_TRUE(attack.fromString(reinterpret_cast<const TChar*>(good), v));
    EXPECT_EQ(v, 0.5);
}

TEST(ParameterTable, ToStringAlwaysTerminatesWithinTheHostBuffer) {
    for (int32_t index = 0; index < 13; ++index) {
        VeskTarrow::TarrowParameter param(index);
        String128 out;
        for (auto& c : out) c = u'#';
        // 0.37 is no exact position of a stepped parameter, so those have to snap before printing,
        // while the continuous ones print a rounded number.
        param.toString(0.37, out);
        int length = 0;
        while (length < 128 && out[length]) ++length;
        EXPECT_LT(length, 128);
        // This asks for more than a terminator: everything behind the text must be zero too, so
        // none of the '#' fill may survive in the 128 characters.
        for (int i = length; i < 128; ++i) EXPECT_EQ(out[i], 0);
    }
}
