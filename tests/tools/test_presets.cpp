// Presets: the factory presets of this build read by the SDK's own preset
// reader into a plug-in instance; vesk-render's --list-presets, --preset and
// --save-preset through the real tool; refused preset files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "params/params.h"
#include "plugin/tarrow.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/vstpresetfile.h"
#include "tests/tools/render_fixtures.h"
#include "tools/presets/factory_presets.h"
#include "tools/render/presets.h"

using namespace rendertest;
using Steinberg::IPtr;
using Steinberg::MemoryStream;
using Steinberg::owned;
using Steinberg::Vst::PresetFile;

namespace {

std::vector<uint8_t> bytesOf(const std::string& path) {
    const std::string s = slurp(path);
    return {s.begin(), s.end()};
}

std::string presetPath(const std::string& name) {
    return std::string(VESK_PRESET_DIR) + "/" + name + ".vstpreset";
}

std::array<char, 16> classIdOf(const Steinberg::FUID& id) {
    std::array<char, 16> out{};
    id.toTUID(out.data());
    return out;
}

int indexOfTitle(const std::string& title) {
    for (int i = 0; i < zovador::kParamCount; ++i) {
        const std::wstring t = VeskTarrow::kTitles[i];
        if (std::string(t.begin(), t.end()) == title) return i;
    }
    return -1;
}

// The normalized values a preset's settings give, by the parameter laws,
// applied to the defaults in order.
std::vector<double> expectedValues(const vesk::presets::FactoryPreset& preset) {
    std::vector<double> v(zovador::defaults, zovador::defaults + zovador::kParamCount);
    for (const auto& s : preset.settings) {
        const auto eq = s.find('=');
        const int index = indexOfTitle(s.substr(0, eq));
        EXPECT_GE(index, 0) << s;
        if (index < 0) continue;
        const std::string text = s.substr(eq + 1);
        const std::wstring wide(text.begin(), text.end());
        double n = -1;
        EXPECT_TRUE(zovador::parse(index, wide.c_str(), n)) << s;
        v[index] = n;
    }
    return v;
}

// A plug-in instance of its own, initialized as a host would.
struct Instance {
    Instance() : plugin(owned(new VeskTarrow::Tarrow())) {
        ok = plugin->initialize(nullptr) == Steinberg::kResultOk;
    }
    ~Instance() {
        if (ok) plugin->terminate();
    }
    IPtr<VeskTarrow::Tarrow> plugin;
    bool ok = false;
};

bool loadWithSdkReader(VeskTarrow::Tarrow& plugin, const std::vector<uint8_t>& file) {
    IPtr<MemoryStream> stream = owned(new MemoryStream());
    Steinberg::int32 written = 0;
    stream->write(const_cast<uint8_t*>(file.data()), static_cast<Steinberg::int32>(file.size()), &written);
    stream->seek(0, Steinberg::IBStream::kIBSeekSet, nullptr);
    return PresetFile::loadPreset(stream, VeskTarrow::kTarrowClassId, &plugin, &plugin);
}

}  // namespace

// Every factory preset is a file of the build, read by the SDK's preset
// reader into a fresh instance, whose values are then exactly those that the
// preset's texts give by the parameter laws; nothing else is changed.
TEST(FactoryPresets, EachLoadsThroughTheSdkReaderWithTheValuesOfItsTexts) {
    ASSERT_GE(vesk::presets::factoryPresets().size(), 6u);
    for (const auto& preset : vesk::presets::factoryPresets()) {
        SCOPED_TRACE(preset.name);
        const auto file = bytesOf(presetPath(preset.name));
        ASSERT_FALSE(file.empty()) << "no file " << presetPath(preset.name);
        Instance instance;
        ASSERT_TRUE(instance.ok);
        ASSERT_TRUE(loadWithSdkReader(*instance.plugin, file));
        const auto expected = expectedValues(preset);
        for (int i = 0; i < zovador::kParamCount; ++i)
            EXPECT_EQ(instance.plugin->getParamNormalized(VeskTarrow::kIds[i]), expected[i])
                << "parameter " << i;
    }
}

TEST(FactoryPresets, NamesAreDistinctAndMakeFileNames) {
    std::set<std::string> names;
    for (const auto& p : vesk::presets::factoryPresets()) {
        EXPECT_TRUE(names.insert(p.name).second) << p.name;
        EXPECT_EQ(p.name.find_first_of("/\\*?:<>|\""), std::string::npos) << p.name;
        EXPECT_FALSE(p.settings.empty()) << p.name;
    }
}

// The preset container: written and read back, refused when it is not one,
// belongs to another class, or points outside itself.
TEST(PresetFileFormat, RoundTripAndRefusals) {
    const auto id = classIdOf(VeskTarrow::kTarrowClassId);
    const std::vector<uint8_t> state = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<uint8_t> file, back;
    std::string error;
    ASSERT_TRUE(vesk::render::presetFile(id, state, file, error)) << error;
    ASSERT_TRUE(vesk::render::presetState(file, id, back, error)) << error;
    EXPECT_EQ(back, state);

    auto other = id;
    other[0] ^= 0x55;
    EXPECT_FALSE(vesk::render::presetState(file, other, back, error));
    EXPECT_NE(error.find("another plug-in"), std::string::npos) << error;

    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } bad[] = {
        {"empty", {}},
        {"truncated", std::vector<uint8_t>(file.begin(), file.begin() + 40)},
        {"no header", std::vector<uint8_t>(200, 'x')},
    };
    for (const auto& b : bad) {
        error.clear();
        EXPECT_FALSE(vesk::render::presetState(b.bytes, id, back, error)) << b.what;
        EXPECT_NE(error.find("not a VST 3 preset"), std::string::npos) << b.what << ": " << error;
    }

    // The chunk list ends the file: its one entry is "Comp", offset, size.
    // An entry whose size runs past the end is refused.
    std::vector<uint8_t> damaged = file;
    const size_t sizeField = damaged.size() - 8;
    damaged[sizeField + 3] = 0x7f;
    EXPECT_FALSE(vesk::render::presetState(damaged, id, back, error));
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
}

class RenderPresets : public RenderTool {
protected:
    void SetUp() override {
        RenderTool::SetUp();
        // Presets of the user's own ~/.vst3 stay out of the tool's list.
        ::setenv("HOME", dir.c_str(), 1);
        writeAudio(path("in.wav"), 48000, 2, signal(24000, 2, 0.7, 3));
    }
};

TEST_F(RenderPresets, ListNamesEveryFactoryPresetWithItsSettings) {
    const Result r = run({"--list-presets"});
    ASSERT_EQ(r.code, 0) << r.err;
    const size_t n = vesk::presets::factoryPresets().size();
    EXPECT_NE(r.out.find("Vesk Orvo: " + std::to_string(n) + " presets"), std::string::npos) << r.out;
    for (const auto& p : vesk::presets::factoryPresets())
        EXPECT_NE(r.out.find("  " + p.name + " "), std::string::npos);
    EXPECT_NE(r.out.find("Ratio 20:1"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("refused"), std::string::npos) << r.out;
}

// A preset by name renders exactly as its texts given with --set do.
TEST_F(RenderPresets, EachPresetRendersLikeItsSettings) {
    for (const auto& preset : vesk::presets::factoryPresets()) {
        SCOPED_TRACE(preset.name);
        const Result a = run({"--preset", preset.name, path("in.wav"), path("a.wav")});
        ASSERT_EQ(a.code, 0) << a.err;
        std::vector<std::string> args;
        for (const auto& s : preset.settings) args.insert(args.end(), {"--set", s});
        args.insert(args.end(), {"--quiet", path("in.wav"), path("b.wav")});
        const Result b = run(args);
        ASSERT_EQ(b.code, 0) << b.err;
        const Audio x = readAudio(path("a.wav")), y = readAudio(path("b.wav"));
        ASSERT_EQ(x.frames, 24000);
        EXPECT_EQ(x.data, y.data);
        EXPECT_NE(a.out.find("gain reduction:"), std::string::npos);
    }
}

// --save-preset writes what --preset FILE restores, case of the name aside.
TEST_F(RenderPresets, SavedPresetRestoresTheSettings) {
    Result r = run({"--set", "Threshold=-7 dB", "--set", "Ratio=10:1", "--set", "Oversampling=4x",
                    "--save-preset", path("mine.vstpreset"), "--save-state", path("set.state")});
    ASSERT_EQ(r.code, 0) << r.err;
    r = run({"--preset", path("mine.vstpreset"), "--save-state", path("loaded.state")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(slurp(path("set.state")), slurp(path("loaded.state")));
    r = run({"--preset", "drum bus punch", "--save-state", path("named.state")});
    EXPECT_EQ(r.code, 0) << r.err;
}

// A refused preset gives one line on stderr, exit status 1, and neither
// changes the settings nor leaves any output behind.
TEST_F(RenderPresets, RefusedPresetFilesChangeNothing) {
    // A well-formed preset of another class.
    std::vector<uint8_t> foreign;
    std::string error;
    auto other = classIdOf(VeskTarrow::kTarrowClassId);
    other[5] ^= 0x21;
    ASSERT_TRUE(vesk::render::presetFile(other, bytesOf(presetPath("Parallel Crush")), foreign, error));
    {
        std::ofstream f(path("foreign.vstpreset"), std::ios::binary);
        f.write(reinterpret_cast<const char*>(foreign.data()), static_cast<std::streamsize>(foreign.size()));
    }
    {
        std::ofstream f(path("junk.vstpreset"), std::ios::binary);
        f << "this is no preset";
    }
    fs::create_directory(path("folder.vstpreset"));
    // A Vesk Orvo preset whose state the plug-in refuses (a value of 1.5).
    std::vector<uint8_t> state(8 + 12 * 8, 0), refused;
    const uint32_t magic = 0x54525731;
    const int32_t version = 1;
    const double big = 1.5;
    std::memcpy(state.data(), &magic, 4);
    std::memcpy(state.data() + 4, &version, 4);
    std::memcpy(state.data() + 8, &big, 8);
    ASSERT_TRUE(vesk::render::presetFile(classIdOf(VeskTarrow::kTarrowClassId), state, refused, error));
    {
        std::ofstream f(path("badstate.vstpreset"), std::ios::binary);
        f.write(reinterpret_cast<const char*>(refused.data()), static_cast<std::streamsize>(refused.size()));
    }

    const struct {
        std::string preset, message;
    } cases[] = {
        {path("foreign.vstpreset"), "another plug-in"},
        {path("junk.vstpreset"), "not a VST 3 preset file"},
        {path("folder.vstpreset"), "is a folder"},
        {path("missing.vstpreset"), "cannot open"},
        {path("badstate.vstpreset"), "not a valid state"},
        {"No Such Preset", "no preset named"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        const auto before = files();
        const Result r = run({"--set", "Ratio=4:1", "--preset", c.preset, "--save-state", path("out.state"),
                              "--save-preset", path("out.vstpreset"), path("in.wav"), path("out.wav")});
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(files(), before);
    }
}

// --save-preset obeys the rules of every output: checked before the render,
// written whole or not at all, never replacing a folder.
TEST_F(RenderPresets, SavePresetRefusesUnwritablePlaces) {
    fs::create_directory(path("taken.vstpreset"));
    const Result a = run({"--save-preset", path("taken.vstpreset"), path("in.wav"), path("out.wav")});
    EXPECT_EQ(a.code, 1);
    EXPECT_NE(a.err.find("--save-preset: "), std::string::npos) << a.err;
    EXPECT_FALSE(fs::exists(path("out.wav")));
    EXPECT_TRUE(fs::is_directory(path("taken.vstpreset")));

    const Result b = run({"--save-preset", path("no/such/folder/x.vstpreset")});
    EXPECT_EQ(b.code, 1);
    EXPECT_NE(b.err.find("--save-preset: "), std::string::npos) << b.err;

    // An existing file is replaced only by a complete preset.
    {
        std::ofstream f(path("old.vstpreset"));
        f << "old";
    }
    const Result c = run({"--set", "Ratio=40:1", "--save-preset", path("old.vstpreset")});
    ASSERT_EQ(c.code, 0) << c.err;
    std::vector<uint8_t> st;
    std::string error;
    EXPECT_TRUE(vesk::render::presetState(bytesOf(path("old.vstpreset")),
                                          classIdOf(VeskTarrow::kTarrowClassId), st, error))
        << error;
    EXPECT_EQ(files(), (std::set<std::string>{"in.wav", "old.vstpreset", "taken.vstpreset"}));
}

// Presets the user saved in ~/.vst3/presets/VENDOR/PLUGIN are listed and
// loaded by name beside the factory ones; a user preset named like a
// factory preset does not replace the factory one of the build tree.
TEST_F(RenderPresets, UserPresetsAreFoundInTheHomePresetFolder) {
    const std::string folder = dir + "/.vst3/presets/Vesk/Vesk Orvo";
    fs::create_directories(folder);
    Result r = run({"--set", "Ratio=40:1", "--save-preset", folder + "/My Bus.vstpreset", "--save-state",
                    path("mine.state")});
    ASSERT_EQ(r.code, 0) << r.err;
    r = run({"--set", "Ratio=1.5:1", "--save-preset", folder + "/Parallel Crush.vstpreset"});
    ASSERT_EQ(r.code, 0) << r.err;

    r = run({"--list-presets"});
    ASSERT_EQ(r.code, 0) << r.err;
    const size_t n = vesk::presets::factoryPresets().size() + 1;
    EXPECT_NE(r.out.find("Vesk Orvo: " + std::to_string(n) + " presets"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  My Bus "), std::string::npos) << r.out;

    r = run({"--preset", "my bus", "--save-state", path("loaded.state")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(slurp(path("loaded.state")), slurp(path("mine.state")));
    r = run({"--preset", "Parallel Crush", "--list"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("20:1"), std::string::npos) << r.out;
}
