// The factory presets of the LV2 bundle, read through lilv as a host reads
// them: every plug-in of the bundle lists each factory preset once, and the
// port values of each preset, taken by the parameter laws, are exactly the
// values of its .vstpreset.
#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "lv2/ports.h"
#include "params/params.h"
#include "plugin/tarrow.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/vstpresetfile.h"
#include "tools/presets/factory_presets.h"

namespace {

// These full URIs are matched as whole nodes against the bundle's data. A mistyped one raises no
// error: its lookup finds nothing, and the tests below then see a missing preset, name, port or
// value.
const char* const kPresetClass = "http://lv2plug.in/ns/ext/presets#Preset";
const char* const kPort = "http://lv2plug.in/ns/lv2core#port";
const char* const kSymbol = "http://lv2plug.in/ns/lv2core#symbol";
const char* const kValue = "http://lv2plug.in/ns/ext/presets#value";
const char* const kLabel = "http://www.w3.org/2000/01/rdf-schema#label";

// A file that cannot be opened gives an empty string instead of an error, so a missing preset
// shows up later, when the SDK reader refuses the empty stream.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The normalized values a .vstpreset gives a fresh instance through the
// SDK's preset reader.
std::vector<double> vst3Values(const std::string& name) {
    const std::string bytes = slurp(std::string(VESK_PRESET_DIR) + "/" + name + ".vstpreset");
    Steinberg::IPtr<VeskTarrow::Tarrow> plugin = Steinberg::owned(new VeskTarrow::Tarrow());
    EXPECT_EQ(plugin->initialize(nullptr), Steinberg::kResultOk);
    Steinberg::IPtr<Steinberg::MemoryStream> stream = Steinberg::owned(new Steinberg::MemoryStream());
    Steinberg::int32 written = 0;
    stream->write(const_cast<char*>(bytes.data()), static_cast<Steinberg::int32>(bytes.size()), &written);
    // Writing leaves the stream position at its end, and the reader starts from the current
    // position, so without this seek it would find no header.
    stream->seek(0, Steinberg::IBStream::kIBSeekSet, nullptr);
    // The plug-in is passed twice because one object serves as both component and edit controller.
    // EXPECT is used since ASSERT cannot return from a function that has a value.
    EXPECT_TRUE(Steinberg::Vst::PresetFile::loadPreset(stream, VeskTarrow::kTarrowClassId, plugin, plugin))
        << name;
    // Values are stored by parameter index, not by id, so that the caller can compare them with
    // port symbols under the same index.
    std::vector<double> v;
    for (int i = 0; i < zovador::kParamCount; ++i)
        v.push_back(plugin->getParamNormalized(VeskTarrow::kIds[i]));
    plugin->terminate();
    return v;
}

// Each test gets a world of its own into which just the build's bundle is loaded, so LV2 plug-ins
// installed on the machine cannot add presets or hide missing ones.
class Lv2Presets : public ::testing::Test {
protected:
    void SetUp() override {
        world = lilv_world_new();
        // lilv takes a bundle as a directory URI, which must end in a slash.
        const std::string folder = std::string(VESK_LV2_BUNDLE) + "/";
        LilvNode* bundle = lilv_new_file_uri(world, nullptr, folder.c_str());
        lilv_world_load_bundle(world, bundle);
        lilv_node_free(bundle);
    }
    void TearDown() override { lilv_world_free(world); }

    // label -> symbol -> value of every preset related to the plug-in.
    std::map<std::string, std::map<std::string, double>> presetsOf(const char* pluginUri) {
        std::map<std::string, std::map<std::string, double>> out;
        LilvNode* uri = lilv_new_uri(world, pluginUri);
        const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
        EXPECT_NE(plugin, nullptr) << pluginUri;
        // The EXPECT above does not stop the function. The empty map returned here keeps the null
        // plug-in out of the calls below and makes the caller's count fail too.
        if (!plugin) return out;
        LilvNode *presetClass = lilv_new_uri(world, kPresetClass), *port = lilv_new_uri(world, kPort),
                 *symbol = lilv_new_uri(world, kSymbol), *value = lilv_new_uri(world, kValue),
                 *label = lilv_new_uri(world, kLabel);
        LilvNodes* presets = lilv_plugin_get_related(plugin, presetClass);
        LILV_FOREACH(nodes, i, presets) {
            const LilvNode* preset = lilv_nodes_get(presets, i);
            // lilv reads the files that a preset points to with rdfs:seeAlso on this call, so a
            // label or ports kept there could not be found before it.
            lilv_world_load_resource(world, preset);
            LilvNode* name = lilv_world_get(world, preset, label, nullptr);
            EXPECT_NE(name, nullptr);
            if (!name) continue;
            // The index operator makes an empty entry for a new label. An entry that already holds
            // ports therefore means that an earlier preset had the same label.
            auto& values = out[lilv_node_as_string(name)];
            EXPECT_TRUE(values.empty()) << "preset listed twice: " << lilv_node_as_string(name);
            lilv_node_free(name);
            LilvNodes* ports = lilv_world_find_nodes(world, preset, port, nullptr);
            LILV_FOREACH(nodes, p, ports) {
                const LilvNode* node = lilv_nodes_get(ports, p);
                LilvNode* s = lilv_world_get(world, node, symbol, nullptr);
                LilvNode* v = lilv_world_get(world, node, value, nullptr);
                EXPECT_TRUE(s && v);
                // A port lacking a symbol or a value is reported and left out, so the caller also
                // finds one port too few. Freeing a null node afterwards is allowed.
                if (s && v) values[lilv_node_as_string(s)] = lilv_node_as_float(v);
                lilv_node_free(s);
                lilv_node_free(v);
            }
            lilv_nodes_free(ports);
        }
        lilv_nodes_free(presets);
        for (LilvNode* n : {presetClass, port, symbol, value, label}) lilv_node_free(n);
        return out;
    }

    LilvWorld* world = nullptr;
};

TEST_F(Lv2Presets, EveryPluginListsTheFactoryPresetsWithTheirVst3Values) {
    std::vector<const char*> plugins = {VESK_LV2_URI};
#ifdef VESK_LV2_MONO_URI
    plugins.push_back(VESK_LV2_MONO_URI);
#endif
    for (const char* uri : plugins) {
        SCOPED_TRACE(uri);
        const auto presets = presetsOf(uri);
        // Equal counts here, together with the lookup of each factory name below, mean that the
        // plug-in lists no preset beyond the factory ones. The port count and symbol lookups work
        // the same way.
        EXPECT_EQ(presets.size(), vesk::presets::factoryPresets().size());
        for (const auto& preset : vesk::presets::factoryPresets()) {
            SCOPED_TRACE(preset.name);
            ASSERT_TRUE(presets.count(preset.name));
            const auto& ports = presets.at(preset.name);
            EXPECT_EQ(ports.size(), static_cast<size_t>(zovador::kParamCount));
            const auto expected = vst3Values(preset.name);
            for (int i = 0; i < zovador::kParamCount; ++i) {
                const char* symbol = vesk::lv2::kParamSymbols[i];
                ASSERT_TRUE(ports.count(symbol)) << symbol;
                // lilv reads a value as a float; the laws snap it as the
                // plug-in's port handling does.
                const double plain = ports.at(symbol);
                // The tolerance covers the rounding to float: 0.1, for example, comes back as
                // about 0.1000000015.
                EXPECT_NEAR(zovador::valid(i, vesk::lv2::fromPortValue(i, plain)), expected[i], 1e-7)
                    << symbol;
            }
        }
    }
}

}  // namespace
