// Value laws: snapping, plain values, conversions back, text and parsing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <limits>
#include <string>

#include "params/params.h"

using namespace zovador;

namespace {
// Non-finite input for the laws below. NaN compares unequal to itself, so the tests expect a
// concrete replacement value for it or ask std::isnan.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The size passed in must be 1 to 128: the returned string is read up to the terminator that
// format writes, and with size 0 format writes none. The '#' fill ensures that no leftover zero in
// the buffer can pass for that terminator.
std::wstring text(int index, double value, unsigned long size = 128) {
    wchar_t buffer[128];
    for (auto& c : buffer) c = L'#';
    format(index, value, buffer, size);
    return std::wstring(buffer);
}
}  // namespace

// One input and its expected result for a parameter index. The valid test fills both with
// normalized positions, while NormalizedFromPlain puts a plain value such as 15.0 dB into "in".
struct ValidCase {
    int index;
    double in;
    double out;
};

TEST(Laws, ValidSnapsClampsAndReplacesNonFinite) {
    // Stepped indexes go to the nearest position. Index 3 has positions 0 and 1/12 with their
    // midpoint at 0.0417, so 0.04 falls to 0 and 0.05 rises to 1/12. A tie goes up, as 0.25 does
    // on index 7. NaN yields the parameter's default (1.0 for index 0, 0.25 for index 1), finite
    // values are clamped to 0..1, and an index outside the table gives 0.
    const ValidCase cases[] = {
        {2, 1.0 / 12, 1.0 / 6},  // tie between two attack positions goes up
        {2, 0.1, 1.0 / 6},
        {2, -3.0, 0.0},
        {3, 0.04, 0.0},
        {3, 0.05, 1.0 / 12},
        {3, kInf, 1.0},  // default of Release is AUTO
        {4, 0.55, 0.5833333333333334},
        {7, 0.25, 0.5},
        {7, 0.7499, 0.5},
        {7, 0.75, 1.0},
        {7, 0.2, 0.0},
        {9, 0.5, 1.0},
        {9, 0.4999, 0.0},
        {11, 7.0, 1.0},
        {0, kNaN, 1.0},
        {1, kNaN, 0.25},
        {0, 0.3, 0.3},
        {6, 1.5, 1.0},
        {12, -0.1, 0.0},
        {13, 0.5, 0.0},
        {-1, 0.5, 0.0},
    };
    // The comparison is exact, so a snapped position has to be the very double stored in the
    // table, not merely one close to it.
    for (const auto& c : cases)
        EXPECT_EQ(valid(c.index, c.in), c.out) << "index " << c.index << " value " << c.in;
}

TEST(Laws, ChoiceTablesAreSortedAndMatchTheirStops) {
    struct T {
        const Choice* rows;
        // The row counts are written by hand and bound the loops below, so a table that gains or
        // loses a row needs its count changed here too.
        int n;
    } tables[] = {{attackChoices, 7}, {releaseChoices, 9}, {ratioChoices, 8}};
    for (const auto& t : tables) {
        int stops = 0;
        for (int r = 1; r < t.n; ++r) {
            // Strict order in both columns means no two rows share a position or a plain value,
            // which keeps the conversion between them unambiguous in either direction.
            EXPECT_LT(t.rows[r - 1].normalized, t.rows[r].normalized);
            EXPECT_LT(t.rows[r - 1].value, t.rows[r].value);
        }
        for (int r = 0; r < t.n; ++r) {
            // Rows with a negative stop are skipped; the others must count 0, 1, 2 and so on
            // without a gap. Release reads 0, -1, 1, 2, 3, 4, 5, -1, 6, so its nine rows end at
            // seven stops like the other two tables.
            if (t.rows[r].stop >= 0) {
                EXPECT_EQ(t.rows[r].stop, stops++);
            }
        }
        EXPECT_EQ(stops, 7);
    }
}

TEST(Laws, ChoiceTableRowsAsWritten) {
    // position, plain value and law row of every stop; -1: no law row of its own
    const Choice attack[7] = {{0.0, 0.1, 0},      {1.0 / 6, 0.3, 1},  {1.0 / 3, 1.0, 2}, {0.5, 3.0, 3},
                              {2.0 / 3, 10.0, 4}, {5.0 / 6, 20.0, 5}, {1.0, 30.0, 6}};
    // The last row carries the plain value 6.0 although its text is AUTO. The two rows marked -1,
    // 0.2 and 1.6, sit halfway between stops that are a sixth apart.
    const Choice release[9] = {{0.0, 0.1, 0},     {1.0 / 12, 0.2, -1},  {1.0 / 6, 0.3, 1},
                               {1.0 / 3, 0.4, 2}, {0.5, 0.6, 3},        {2.0 / 3, 0.8, 4},
                               {5.0 / 6, 1.2, 5}, {11.0 / 12, 1.6, -1}, {1.0, 6.0, 6}};
    const Choice ratio[8] = {{0.0, 1.5, 0},       {1.0 / 6, 2.0, 1},  {1.0 / 3, 3.0, 2},  {0.5, 4.0, 3},
                             {7.0 / 12, 5.0, -1}, {2.0 / 3, 10.0, 4}, {5.0 / 6, 20.0, 5}, {1.0, 40.0, 6}};
    struct T {
        const char* name;
        const Choice* got;
        const Choice* expected;
        int n;
    } tables[] = {{"attack", attackChoices, attack, 7},
                  {"release", releaseChoices, release, 9},
                  {"ratio", ratioChoices, ratio, 8}};
    for (const T& t : tables)
        for (int r = 0; r < t.n; ++r) {
            // Exact equality works because both sides are meant to come from the same fractions.
            // Writing 0.1667 for 1.0 / 6 in a table would fail here.
            EXPECT_EQ(t.got[r].normalized, t.expected[r].normalized) << t.name << " row " << r;
            EXPECT_EQ(t.got[r].value, t.expected[r].value) << t.name << " row " << r;
            EXPECT_EQ(t.got[r].stop, t.expected[r].stop) << t.name << " row " << r;
        }
}

TEST(Laws, PlainValues) {
    EXPECT_DOUBLE_EQ(plain(0, 0.0), -20.0);
    EXPECT_DOUBLE_EQ(plain(0, 1.0), 20.0);
    EXPECT_DOUBLE_EQ(plain(1, 0.25), 0.0);
    // The position is snapped before it is converted: 0.7 lies nearer to 2/3 than to 5/6, so the
    // result is that row's 10 ms and not something between rows.
    EXPECT_DOUBLE_EQ(plain(2, 0.7), 10.0);
    EXPECT_DOUBLE_EQ(plain(3, 1.0), 6.0);
    EXPECT_DOUBLE_EQ(plain(4, 0.5833333333333334), 5.0);
    // Index 5 has a jump at the bottom. Exactly 0 means off and gives 0.0, while the smallest step
    // above it already lands on the 20 to 185 Hz line: 20 + 165 * 1e-9 is just over 20.
    EXPECT_EQ(plain(5, 0.0), 0.0);
    EXPECT_GT(plain(5, 1e-9), 20.0);
    EXPECT_LT(plain(5, 1e-9), 20.000001);
    EXPECT_DOUBLE_EQ(plain(5, 1.0), 185.0);
    EXPECT_DOUBLE_EQ(plain(6, 0.25), 25.0);
    EXPECT_EQ(plain(7, 0.0), 0.0);
    EXPECT_EQ(plain(7, 0.5), 2.0);
    EXPECT_EQ(plain(7, 1.0), 4.0);
    EXPECT_EQ(plain(10, 0.7), 1.0);
    EXPECT_DOUBLE_EQ(plain(12, 1.0), 15.0);
    EXPECT_EQ(plain(13, 0.5), 0.0);
}

TEST(Laws, NormalizedFromPlain) {
    // Plain values on the choice tables go to the nearest value, but a tie goes down, unlike a tie
    // between positions in valid: 7.5 on index 4 picks 5 over 10. Index 3 reserves its last row
    // for 6.0 and above, so 5.99 still gives 11/12. Index 7 rounds ties up, 1.0 becoming the 2x
    // position. On index 5 anything up to 20 Hz becomes 0, which is off.
    const ValidCase cases[] = {
        {0, -25.0, 0.0},
        {0, 0.0, 0.5},
        {1, 15.0, 1.0},
        {2, 2.0, 1.0 / 3},  // tie between 1 and 3 ms goes down
        {2, 7.0, 2.0 / 3},
        {3, 6.0, 1.0},
        {3, 100.0, 1.0},
        {3, 5.99, 0.9166666666666666},
        {3, 5.9, 0.9166666666666666},
        {4, 7.5, 0.5833333333333334},
        {4, 30.0, 0.8333333333333334},
        {5, 20.0, 0.0},
        {5, 15.0, 0.0},
        {5, 185.0, 1.0},
        {5, 300.0, 1.0},
        {6, 50.0, 0.5},
        {7, 1.0, 0.5},
        {7, 0.99, 0.0},
        {7, 3.0, 1.0},
        {8, 0.5, 1.0},
        {12, 7.5, 0.5},
        {0, kNaN, 1.0},
        {14, 3.0, 0.0},
        {14, kNaN, 0.0},
    };
    // Some results come out of a division, so this comparison allows the few last-place units of
    // EXPECT_DOUBLE_EQ instead of demanding identical bits.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(normalized(c.index, c.in), c.out) << "index " << c.index << " plain " << c.in;
}

TEST(Laws, TextOfEveryStepAndOfContinuousValues) {
    const wchar_t* attack[] = {L".1 ms", L".3 ms", L"1 ms", L"3 ms", L"10 ms", L"20 ms", L"30 ms"};
    // The text is read at each row's own position, so the expected strings must stay in table
    // order. text returns a std::wstring, which makes this a comparison of characters and not of
    // pointers.
    for (int r = 0; r < 7; ++r) EXPECT_EQ(text(2, attackChoices[r].normalized), attack[r]);
    const wchar_t* release[] = {L".1 s", L".2 s",  L".3 s",  L".4 s", L".6 s",
                                L".8 s", L"1.2 s", L"1.6 s", L"AUTO"};
    for (int r = 0; r < 9; ++r) EXPECT_EQ(text(3, releaseChoices[r].normalized), release[r]);
    const wchar_t* ratio[] = {L"1.5:1", L"2:1", L"3:1", L"4:1", L"5:1", L"10:1", L"20:1", L"40:1"};
    for (int r = 0; r < 8; ++r) EXPECT_EQ(text(4, ratioChoices[r].normalized), ratio[r]);

    // Decibels are rounded to one decimal before the sign is chosen: -0.049 dB rounds to zero and
    // prints "+0.0 dB", whereas -0.06 dB prints "-0.1 dB". Non-finite input prints the default's
    // text, such as AUTO for index 3, and an index past the table prints "0".
    struct {
        int index;
        double value;
        const wchar_t* expected;
    } cases[] = {
        {0, 1.0, L"+20.0 dB"},
        {0, 0.5, L"+0.0 dB"},
        {0, 0.0, L"-20.0 dB"},
        {1, 0.25, L"+0.0 dB"},
        {1, 0.25 - 1e-9, L"+0.0 dB"},
        {12, 0.0, L"+0.0 dB"},
        {12, 1.0, L"+15.0 dB"},
        // values whose text rounds to zero, from either side, print "+0.0 dB"
        {0, 0.4999999, L"+0.0 dB"},
        {0, 0.5000001, L"+0.0 dB"},
        {0, (20.0 - 0.049) / 40.0, L"+0.0 dB"},
        {0, (20.0 + 0.049) / 40.0, L"+0.0 dB"},
        {0, (20.0 - 0.06) / 40.0, L"-0.1 dB"},
        {0, (20.0 + 0.06) / 40.0, L"+0.1 dB"},
        {1, (5.0 - 0.002) / 20.0, L"+0.0 dB"},
        {1, (5.0 + 0.002) / 20.0, L"+0.0 dB"},
        {1, (5.0 - 0.04) / 20.0, L"+0.0 dB"},
        {1, (5.0 - 0.06) / 20.0, L"-0.1 dB"},
        {12, 0.002 / 15.0, L"+0.0 dB"},
        {12, 0.049 / 15.0, L"+0.0 dB"},
        {12, 0.06 / 15.0, L"+0.1 dB"},
        {5, 0.0, L"OFF"},
        {5, 0.5, L"102.5 Hz"},
        {5, 1.0, L"185 Hz"},
        {6, 0.25, L"25%"},
        {6, 1.0, L"100%"},
        {6, -0.0, L"0%"},
        {12, -0.0, L"+0.0 dB"},
        {7, 0.0, L"OFF"},
        {7, 0.5, L"2x"},
        {7, 1.0, L"4x"},
        {8, 1.0, L"ON"},
        {8, 0.0, L"OFF"},
        {9, 1.0, L"LOCKED"},
        {9, 0.0, L"FREE"},
        {10, 1.0, L"OUT"},
        {10, 0.0, L"IN"},
        {11, 1.0, L"ON"},
        {11, 0.0, L"OFF"},
        {3, kNaN, L"AUTO"},
        {9, kNaN, L"FREE"},
        {10, kNaN, L"IN"},
        {13, 0.5, L"0"},
    };
    for (const auto& c : cases) EXPECT_EQ(text(c.index, c.value), c.expected) << "index " << c.index;
}

TEST(Laws, TypedNearZeroDecibelsReadBackAsPlusZero) {
    // parsing is unchanged: the typed value is kept; only its text has no sign
    for (int index : {0, 1, 12}) {
        // On indexes 0 and 1 the negative entries are real values just below 0 dB; index 12 starts
        // at 0 dB, so there they are clamped to position 0.
        for (const wchar_t* typed : {L"-0.04", L"-0.04 dB", L"0.04", L"-0.0001"}) {
            double u = -1.0;
            ASSERT_TRUE(parse(index, typed, u)) << index;
            // parse must agree exactly with converting the number and then snapping it. wcstod
            // stops at the space, so the " dB" suffix does not affect the expected value.
            EXPECT_EQ(u, valid(index, normalized(index, std::wcstod(typed, nullptr)))) << index;
            EXPECT_EQ(text(index, u), L"+0.0 dB") << "index " << index << " typed " << typed;
        }
    }
}

TEST(Laws, FormatIntoShortBuffersStaysTerminated) {
    wchar_t buffer[8];
    for (auto& c : buffer) c = L'#';
    // The size counts the terminator: 5 leaves room for four characters, so "+20.0 dB" is cut to
    // "+20." with the zero in buffer[4].
    format(0, 1.0, buffer, 5);
    EXPECT_EQ(buffer[4], 0);
    EXPECT_EQ(std::wstring(buffer), L"+20.");
    EXPECT_EQ(buffer[5], L'#');  // nothing beyond the given size

    buffer[0] = L'#';
    // With room for one character only the terminator fits, so the result is an empty string.
    format(0, 1.0, buffer, 1);
    EXPECT_EQ(buffer[0], 0);
    format(0, 1.0, nullptr, 10);  // no buffer: nothing happens
    buffer[0] = L'#';
    // Size 0 leaves no room even for a terminator, so the buffer must stay untouched, and callers
    // must not read it as a string afterwards.
    format(0, 1.0, buffer, 0);
    EXPECT_EQ(buffer[0], L'#');
}

TEST(Laws, ParseAcceptsKeywordsNumbersAndUnitSuffixes) {
    // Case and surrounding white space do not matter, and the unit may be left out. The number is
    // a plain value that follows the same laws as normalized: "-12 dB" gives (-12 + 20) / 40 =
    // 0.2, "2" on index 3 falls to the row below AUTO, and "12 Hz" on index 5 becomes off. A lone
    // "x" on index 4 selects its top position.
    struct {
        int index;
        const wchar_t* input;
        double expected;
    } ok[] = {
        {2, L"10ms", 2.0 / 3},
        {2, L" 10 MS ", 2.0 / 3},
        {2, L"10", 2.0 / 3},
        {4, L"4:1", 0.5},
        {4, L"4", 0.5},
        {4, L"x", 1.0},
        {4, L"X", 1.0},
        {3, L"auto", 1.0},
        {3, L"2", 0.9166666666666666},
        {3, L".6 s", 0.5},
        {5, L"off", 0.0},
        {5, L"12 Hz", 0.0},
        {5, L"100hz", (100.0 - 20.0) / 165.0},
        {7, L"2x", 0.5},
        {7, L"1", 0.5},
        {7, L"OFF", 0.0},
        {7, L"4 X", 1.0},
        {11, L"on", 1.0},
        {11, L"1", 1.0},
        {11, L"0.3", 0.0},
        {9, L"locked", 1.0},
        {9, L"Free", 0.0},
        {10, L"out", 1.0},
        {0, L"-25 dB", 0.0},
        {0, L"-12 dB", 0.2},
        {0, L"\t+5db\n", 0.625},
        {6, L"50 %", 0.5},
        {12, L"7.5", 0.5},
    };
    for (const auto& c : ok) {
        // The start value -1 lies outside 0..1, so a parse that reports success without storing a
        // result is caught.
        double v = -1.0;
        EXPECT_TRUE(parse(c.index, c.input, v)) << "index " << c.index;
        EXPECT_DOUBLE_EQ(v, c.expected) << "index " << c.index;
    }
}

TEST(Laws, ParseRefusesWithoutTouchingTheValue) {
    // A suffix has to belong to the parameter, even if it is a sensible unit elsewhere: seconds
    // are refused for Attack and Hz for Threshold. A unit without a number, a keyword with extra
    // letters and the words for non-finite numbers fail as well.
    struct {
        int index;
        const wchar_t* input;
    } bad[] = {
        {2, L"0.01 s"}, {2, L"ms"},        {11, L"1 x"}, {8, L"1 dB"}, {0, L"inf"}, {0, L"nan"},
        {0, L"12 Hz"},  {3, L"AUTOMATIC"}, {4, L"4:2"},  {13, L"1"},   {-1, L"1"},
    };
    for (const auto& c : bad) {
        // Callers may keep their old value in this variable, because a refused text leaves it as
        // it was. 0.123 is a value none of these inputs would produce.
        double v = 0.123;
        EXPECT_FALSE(parse(c.index, c.input, v)) << "index " << c.index;
        EXPECT_EQ(v, 0.123);
    }
    // Empty, blank and null input are refused for every parameter; none of them may be read as
    // zero or as the default.
    for (int index = 0; index < kParamCount; ++index) {
        double v = 0.123;
        EXPECT_FALSE(parse(index, L"", v));
        EXPECT_FALSE(parse(index, L"   ", v));
        EXPECT_FALSE(parse(index, nullptr, v));
        EXPECT_EQ(v, 0.123);
    }
}

TEST(Laws, EveryPrintedTextParsesBackToItsPosition) {
    for (int index = 0; index < kParamCount; ++index) {
        // Steps of 1/24 reach every row of the choice tables, since all their positions are
        // multiples of 1/12: step 2 is 1/12 and step 22 is 11/12.
        for (int step = 0; step <= 24; ++step) {
            const double u = valid(index, step / 24.0);
            wchar_t buffer[128];
            // Printing a decibel value to one decimal shifts it by up to 0.05 dB, which is 0.0033
            // of a 15 dB range, so the tolerance of 0.01 below covers the loss.
            format(index, u, buffer, 128);
            double back = -1.0;
            ASSERT_TRUE(parse(index, buffer, back)) << "index " << index;
            // Continuous values print rounded; positions come back exactly.
            if (index == 2 || index == 3 || index == 4 || index == 7 || (index >= 8 && index <= 11))
                EXPECT_EQ(back, u) << "index " << index << " text "
                                   << std::string(buffer, buffer + wcslen(buffer));
            else
                EXPECT_NEAR(back, u, 0.01) << "index " << index;
        }
    }
}

TEST(Laws, MakeupLawsInvertEachOther) {
    // total of the pair, the pair of a total (Makeup Gain first, up to +15 dB)
    struct {
        // The total is -5 + 20 * gain + 15 * extension, and the extension stays 0 until the gain
        // is full. For 20 dB the gain takes its whole 20 dB span up to +15, and the remaining 5 of
        // 15 dB make 1/3.
        double db, gain, extension;
    } cases[] = {{-5.0, 0.0, 0.0},       {0.0, 0.25, 0.0}, {8.75, 0.6875, 0.0}, {15.0, 1.0, 0.0},
                 {20.0, 1.0, 1.0 / 3.0}, {30.0, 1.0, 1.0}, {-12.0, 0.0, 0.0},   {45.0, 1.0, 1.0}};
    for (const auto& c : cases) {
        double m = -1.0, e = -1.0;
        ASSERT_TRUE(makeupPairOf(c.db, m, e)) << c.db;
        EXPECT_DOUBLE_EQ(m, c.gain) << c.db;
        EXPECT_DOUBLE_EQ(e, c.extension) << c.db;
        // Going back gives the requested total only within -5 to 30 dB; 45 returns as 30 and -12
        // as -5.
        EXPECT_DOUBLE_EQ(makeupTotalDb(m, e), std::clamp(c.db, -5.0, 30.0)) << c.db;
    }
    double m = 0.5, e = 0.5;
    // A total that is not finite is refused, infinity included, instead of being clamped. Both
    // outputs then keep their old values, so no half-written pair can result.
    EXPECT_FALSE(makeupPairOf(kNaN, m, e));
    EXPECT_FALSE(makeupPairOf(std::numeric_limits<double>::infinity(), m, e));
    EXPECT_EQ(m, 0.5);
    EXPECT_EQ(e, 0.5);

    // the editor's knob spans the whole total: -5 dB at 0, +30 dB at 1
    for (double v = 0.0; v <= 1.0; v += 1.0 / 64)
        EXPECT_NEAR(makeupKnobPosition(makeupKnobDb(v)), v, 1e-15) << v;
    EXPECT_EQ(makeupKnobPosition(-5.0), 0.0);
    EXPECT_EQ(makeupKnobPosition(30.0), 1.0);
    EXPECT_EQ(makeupKnobPosition(-40.0), 0.0);
    EXPECT_EQ(makeupKnobPosition(99.0), 1.0);
    // Out-of-range totals are clamped to the ends of the knob, but NaN passes through, so a caller
    // has to deal with it before using the position.
    EXPECT_TRUE(std::isnan(makeupKnobPosition(kNaN)));
    EXPECT_EQ(makeupKnobDb(-0.5), -5.0);
    EXPECT_EQ(makeupKnobDb(2.0), 30.0);
}

TEST(Laws, TableRowsMatchTheIdsTitlesAndDefaults) {
    for (int i = 0; i < kParamCount; ++i) {
        // The index is a place in the table and not the host's id. The two differ at the end,
        // where Bypass sits at index 11 with id 65536 and Makeup Extension at index 12 with id 11.
        EXPECT_EQ(indexOfId(kParams[i].id), i);
        // The ids and titles exist both here and in kParams, so a reordered or inserted row has to
        // be changed in both places.
        EXPECT_EQ(VeskTarrow::kIds[i], kParams[i].id);
        EXPECT_EQ(std::wstring(VeskTarrow::kTitles[i]), kParams[i].title);
        EXPECT_EQ(defaults[i], valid(i, kParams[i].defaultValue)) << "a default is a valid position";
        EXPECT_EQ(kParams[i].kind == Kind::choice, kParams[i].choices != nullptr) << i;
    }
    // Id 12 is a usable index but no parameter's id, so looking it up has to fail and not fall
    // back to the index.
    EXPECT_EQ(indexOfId(12), -1);
    EXPECT_EQ(indexOfId(65537), -1);
}

TEST(Laws, Utf16Conversion) {
    EXPECT_EQ(VeskText::utf16(nullptr), u"");
    EXPECT_EQ(VeskText::utf16(L"Ratio"), u"Ratio");
#if WCHAR_MAX > 0xFFFF
    // A 32-bit wchar_t holds this character in one unit, and the conversion has to split it:
    // 0x1F39A - 0x10000 = 0xF39A, whose upper bits give 0xD83C and whose low ten bits give 0xDF9A.
    const wchar_t wide[] = {0x1F39A, L'x', 0};
#else
    // 16-bit wchar_t (Windows) is UTF-16 already.
    const wchar_t wide[] = {0xD83C, 0xDF9A, L'x', 0};
#endif
    const std::u16string converted = VeskText::utf16(wide);
    // Two units for the pair and one for the x. This has to be an ASSERT, because the lines below
    // index into the string.
    ASSERT_EQ(converted.size(), 3u);
    EXPECT_EQ(converted[0], 0xD83C);
    EXPECT_EQ(converted[1], 0xDF9A);
    EXPECT_EQ(converted[2], u'x');
}
