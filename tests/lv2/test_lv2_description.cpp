// The generated LV2 description, port by port, as lilv reads it from the
// built bundle: class, index, symbol, name, range, default, unit, port
// properties, designation and scale points of every port of both plug-ins,
// against a table written out from the parameter table and its value laws
// (ranges from the plain laws at 0 and 1, defaults from the default
// positions, the stepped positions with their printed texts).
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/units/units.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lv2/ports.h"

namespace {

using vesk::lv2::Layout;

// Port property URIs by short name.
const char* const kEnumeration = LV2_CORE__enumeration;
// Expected together with the enumeration property on Oversampling, whose positions are whole
// numbers, and with reportsLatency on the latency port.
const char* const kInteger = LV2_CORE__integer;
// Marks the on/off ports; their rows still list both scale points, since the texts differ (FREE
// and LOCKED, IN and OUT).
const char* const kToggled = LV2_CORE__toggled;
const char* const kSideChain = LV2_CORE_PREFIX "isSideChain";
// Lets a host leave the port unconnected; in this table only the key inputs have it.
const char* const kOptional = LV2_CORE__connectionOptional;
const char* const kReportsLatency = LV2_CORE__reportsLatency;

// NaN is unequal even to itself, so a row value must be compared through sameFloat(), not with ==.
constexpr double kNone = NAN;  // no range value, no default

// One scale point: the plain port value and the text a host shows for it.
struct Point {
    double value;
    const char* label;
};

// Filled by position in the tables below, so a new field belongs at the end with a default, as
// `designation` has; one put in the middle would shift the values after it.
struct PortRow {
    uint32_t index;
    bool input;
    bool audio;
    const char* symbol;
    const char* name;
    // Held as double and rounded to float only for the comparison, because lilv returns floats.
    double minimum, maximum, defaultValue;
    const char* unit;  // units: URI, or null
    // A set, because the order of properties in the description carries no meaning.
    std::set<std::string> properties;
    std::vector<Point> points;
    const char* designation = nullptr;
};

// The thirteen parameter ports, in parameter-index order, then the two
// output ports. Plain values: Threshold 40u - 20 dB, Makeup Gain 20u - 5 dB,
// Sidechain HPF 165u + 20 Hz above 0 (0 is OFF), Mix 100u %, Makeup
// Extension 15u dB; Attack, Release and Ratio at their rows' values,
// Oversampling its position 1, 2 or 3 (OFF, 2x, 4x), the switches 0 or 1.
std::vector<PortRow> controlRows() {
    // Worked from the laws: Threshold runs from 40·0 - 20 = -20 to 40·1 - 20 = 20, and its default
    // 20 is position 1; Makeup Gain's default 0 is position 0.25. Sidechain HPF tops out at 165 +
    // 20 = 185, but starts at 0, not 20, since position 0 is OFF. In the enumerated rows the first
    // and last points equal the minimum and maximum; AUTO, at 6, is thus both maximum and default
    // of Release. Points must be listed in rising value, as checkPorts() sorts only what it reads.
    return {
        {0, true, false, "threshold", "Threshold", -20.0, 20.0, 20.0, LV2_UNITS__db, {}, {}},
        {1, true, false, "makeup_gain", "Makeup Gain", -5.0, 15.0, 0.0, LV2_UNITS__db, {}, {}},
        {2,
         true,
         false,
         "attack",
         "Attack",
         0.1,
         30.0,
         10.0,
         LV2_UNITS__ms,
         {kEnumeration},
         {{0.1, ".1 ms"},
          {0.3, ".3 ms"},
          {1.0, "1 ms"},
          {3.0, "3 ms"},
          {10.0, "10 ms"},
          {20.0, "20 ms"},
          {30.0, "30 ms"}}},
        {3,
         true,
         false,
         "release",
         "Release",
         0.1,
         6.0,
         6.0,
         LV2_UNITS__s,
         {kEnumeration},
         {{0.1, ".1 s"},
          {0.2, ".2 s"},
          {0.3, ".3 s"},
          {0.4, ".4 s"},
          {0.6, ".6 s"},
          {0.8, ".8 s"},
          {1.2, "1.2 s"},
          {1.6, "1.6 s"},
          {6.0, "AUTO"}}},
        {4,
         true,
         false,
         "ratio",
         "Ratio",
         1.5,
         40.0,
         2.0,
         nullptr,
         {kEnumeration},
         {{1.5, "1.5:1"},
          {2.0, "2:1"},
          {3.0, "3:1"},
          {4.0, "4:1"},
          {5.0, "5:1"},
          {10.0, "10:1"},
          {20.0, "20:1"},
          {40.0, "40:1"}}},
        {5,
         true,
         false,
         "sidechain_hpf",
         "Sidechain HPF",
         0.0,
         185.0,
         0.0,
         LV2_UNITS__hz,
         {},
         {{0.0, "OFF"}}},
        {6, true, false, "mix", "Dry/Wet Mix", 0.0, 100.0, 100.0, LV2_UNITS__pc, {}, {}},
        {7,
         true,
         false,
         "oversampling",
         "Oversampling",
         1.0,
         3.0,
         1.0,
         nullptr,
         {kEnumeration, kInteger},
         {{1.0, "OFF"}, {2.0, "2x"}, {3.0, "4x"}}},
        {8,
         true,
         false,
         "external_sc",
         "External S/C",
         0.0,
         1.0,
         0.0,
         nullptr,
         {kToggled},
         {{0.0, "OFF"}, {1.0, "ON"}}},
        {9,
         true,
         false,
         "mix_lock",
         "Mix Lock",
         0.0,
         1.0,
         0.0,
         nullptr,
         {kToggled},
         {{0.0, "FREE"}, {1.0, "LOCKED"}}},
        {10,
         true,
         false,
         "compressor",
         "Compressor",
         0.0,
         1.0,
         0.0,
         nullptr,
         {kToggled},
         {{0.0, "IN"}, {1.0, "OUT"}}},
        {11,
         true,
         false,
         "bypass",
         "Bypass",
         0.0,
         1.0,
         0.0,
         nullptr,
         {kToggled},
         {{0.0, "OFF"}, {1.0, "ON"}}},
        {12, true, false, "makeup_extension", "Makeup Extension", 0.0, 15.0, 0.0, LV2_UNITS__db, {}, {}},
        {13,
         false,
         false,
         "latency",
         "Latency",
         0.0,
         127.0,
         kNone,
         LV2_UNITS__frame,
         {kReportsLatency, kInteger},
         {},
         LV2_CORE__latency},
        {14, false, false, "gain_reduction", "Gain Reduction", 0.0, 40.0, kNone, LV2_UNITS__db, {}, {}},
    };
}

// An audio port is expected to have no range, default, unit, scale points or designation, so a
// stray one in the bundle makes the check fail.
PortRow audioRow(uint32_t index, bool input, const char* symbol, const char* name,
                 std::set<std::string> properties = {}) {
    return {index, input, true, symbol, name, kNone, kNone, kNone, nullptr, std::move(properties), {}};
}

// Both plug-ins share ports 0 to 14 and differ from 15 on: stereo has 21 ports in all, mono 19.
// Mono keeps two key channels, but at 17 and 18, where stereo has its outputs, so an audio index
// means nothing without its layout.
std::vector<PortRow> rowsOf(const Layout& layout) {
    std::vector<PortRow> rows = controlRows();
    if (layout.channels == 2) {
        rows.push_back(audioRow(15, true, "in_l", "Input L"));
        rows.push_back(audioRow(16, true, "in_r", "Input R"));
        rows.push_back(audioRow(17, false, "out_l", "Output L"));
        rows.push_back(audioRow(18, false, "out_r", "Output R"));
        rows.push_back(audioRow(19, true, "key_l", "Key Input L", {kSideChain, kOptional}));
        rows.push_back(audioRow(20, true, "key_r", "Key Input R", {kSideChain, kOptional}));
    } else {
        rows.push_back(audioRow(15, true, "in", "Input"));
        rows.push_back(audioRow(16, false, "out", "Output"));
        rows.push_back(audioRow(17, true, "key_l", "Key Input L", {kSideChain, kOptional}));
        rows.push_back(audioRow(18, true, "key_r", "Key Input R", {kSideChain, kOptional}));
    }
    return rows;
}

// Owns the lilv world for one test; the plug-ins and ports obtained from it are valid only while
// it lives.
struct World {
    World() {
        world = lilv_world_new();
        // lilv needs the trailing slash to take the path as a bundle directory.
        LilvNode* bundle = lilv_new_file_uri(world, nullptr, (std::string(VESK_LV2_BUNDLE) + "/").c_str());
        lilv_world_load_bundle(world, bundle);
        lilv_node_free(bundle);
    }
    ~World() { lilv_world_free(world); }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Null when the bundle does not list the URI; checkPorts() stops on that before it touches a
    // port.
    const LilvPlugin* plugin(const char* uri) const {
        LilvNode* node = lilv_new_uri(world, uri);
        const LilvPlugin* p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
        lilv_node_free(node);
        return p;
    }
    // Tests one class at a time, so the caller can also ask for the class a port must not have.
    bool is(const LilvPlugin* p, const LilvPort* port, const char* classUri) const {
        LilvNode* c = lilv_new_uri(world, classUri);
        const bool yes = lilv_port_is_a(p, port, c);
        lilv_node_free(c);
        return yes;
    }
    // The URIs of the port's values for a predicate.
    std::set<std::string> values(const LilvPlugin* p, const LilvPort* port, const char* predicate) const {
        LilvNode* pred = lilv_new_uri(world, predicate);
        LilvNodes* nodes = lilv_port_get_value(p, port, pred);
        // Remains empty when the port has no value for the predicate, which is what a row without
        // a unit, property or designation expects.
        std::set<std::string> out;
        // The macro's first argument is not the variable but the lilv collection name from which
        // it builds the function names; the last one is the collection. The strings are copied
        // into the set before the nodes are freed.
        LILV_FOREACH(nodes, it, nodes) out.insert(lilv_node_as_string(lilv_nodes_get(nodes, it)));
        lilv_nodes_free(nodes);
        lilv_node_free(pred);
        return out;
    }

    LilvWorld* world = nullptr;
};

// A range value as lilv reads it: the float, or NaN when absent.
float floatOf(const LilvNode* node) { return node ? lilv_node_as_float(node) : NAN; }

// Exact on purpose, with both sides rounded to float: 0.1 read as a float differs from the double
// 0.1, but equals it after the cast. An expected NaN matches only an absent value, and an absent
// value fails against a number.
bool sameFloat(float read, double expected) {
    if (std::isnan(expected)) return std::isnan(read);
    return read == static_cast<float>(expected);
}

// Failure text only; an absent value that was read prints as nan, an absent expected one as
// "none".
std::string describe(float read, double expected) {
    return std::to_string(read) + " (expected " + (std::isnan(expected) ? "none" : std::to_string(expected)) +
           ")";
}

// Returns void because the ASSERT macros leave the function they stand in. They end the check of
// this plug-in only, so the test still goes on to the other layout.
void checkPorts(const World& w, const Layout& layout) {
    const LilvPlugin* p = w.plugin(layout.uri);
    ASSERT_NE(p, nullptr) << "bundle " << VESK_LV2_BUNDLE << " has no " << layout.uri;
    const std::vector<PortRow> rows = rowsOf(layout);
    // Comes before the loop so that a surplus port fails too; walking the rows alone would not
    // notice it.
    ASSERT_EQ(lilv_plugin_get_num_ports(p), rows.size());
    for (const PortRow& row : rows) {
        // Adds the port to each message below, since the same expectations run for every row.
        SCOPED_TRACE(std::string("port ") + std::to_string(row.index) + " " + row.symbol);
        const LilvPort* port = lilv_plugin_get_port_by_index(p, row.index);
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(lilv_port_get_index(p, port), row.index);
        EXPECT_EQ(w.is(p, port, LV2_CORE__InputPort), row.input);
        // Asked separately from the input class, so a port declared as both or as neither fails;
        // the audio and control classes are paired the same way.
        EXPECT_EQ(w.is(p, port, LV2_CORE__OutputPort), !row.input);
        EXPECT_EQ(w.is(p, port, LV2_CORE__AudioPort), row.audio);
        EXPECT_EQ(w.is(p, port, LV2_CORE__ControlPort), !row.audio);
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(p, port)), row.symbol);
        LilvNode* name = lilv_port_get_name(p, port);
        // A missing name is compared as an empty string, which turns it into an ordinary failure
        // instead of a null dereference.
        EXPECT_STREQ(name ? lilv_node_as_string(name) : "", row.name);
        // The name is a new node that the caller must free, while the symbol above belongs to the
        // port.
        lilv_node_free(name);

        // Start as null so that a part of the range the port does not declare reads as NaN through
        // floatOf().
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range(p, port, &def, &min, &max);
        EXPECT_TRUE(sameFloat(floatOf(min), row.minimum))
            << "minimum " << describe(floatOf(min), row.minimum);
        EXPECT_TRUE(sameFloat(floatOf(max), row.maximum))
            << "maximum " << describe(floatOf(max), row.maximum);
        EXPECT_TRUE(sameFloat(floatOf(def), row.defaultValue))
            << "default " << describe(floatOf(def), row.defaultValue);
        // Freed only here, since the expectations and their messages above still read the nodes.
        lilv_node_free(def);
        lilv_node_free(min);
        lilv_node_free(max);

        const std::set<std::string> units = w.values(p, port, LV2_UNITS__unit);
        // Compares whole sets, so a second unit fails as well as a missing or wrong one.
        EXPECT_EQ(units, row.unit ? std::set<std::string>{row.unit} : std::set<std::string>{});
        EXPECT_EQ(w.values(p, port, LV2_CORE__portProperty), row.properties);
        EXPECT_EQ(w.values(p, port, LV2_CORE__designation),
                  row.designation ? std::set<std::string>{row.designation} : std::set<std::string>{});

        // scale points in value order
        std::vector<std::pair<float, std::string>> read, expected;
        LilvScalePoints* points = lilv_port_get_scale_points(p, port);
        // `scale_points` is again the collection name for the macro, `points` the collection
        // itself.
        LILV_FOREACH(scale_points, it, points) {
            const LilvScalePoint* sp = lilv_scale_points_get(points, it);
            // Copies value and label, so `read` stays valid once the points are freed.
            read.emplace_back(lilv_node_as_float(lilv_scale_point_get_value(sp)),
                              lilv_node_as_string(lilv_scale_point_get_label(sp)));
        }
        lilv_scale_points_free(points);
        // lilv promises no order for scale points; sorting the pairs by value brings them into the
        // order of the rows.
        std::sort(read.begin(), read.end());
        for (const Point& point : row.points)
            expected.emplace_back(static_cast<float>(point.value), point.label);
        // Equal size, values and labels are all required. The table's values went through the same
        // cast to float, so .1 ms compares equal without a tolerance.
        EXPECT_EQ(read, expected);
    }
}

}  // namespace

// One world serves both layouts, and the trace with the plug-in's URI tells which of them a
// failure belongs to.
TEST(Lv2Ports, EveryPortOfBothPluginsAsTheParameterTableHasIt) {
    World w;
    for (const Layout* layout : {&vesk::lv2::kStereo, &vesk::lv2::kMono}) {
        SCOPED_TRACE(layout->uri);
        checkPorts(w, *layout);
    }
}
