// vesk-lv2-render: renders a stereo (or mono) sound file through the LV2
// plug-in with lilv, in blocks of 512 frames, with the latency compensated:
// the first `latency` output frames are dropped and silence is fed after
// the end of the input. The output has the input's format.
//
//   vesk-lv2-render [--bundle DIR] [--set SYMBOL=VALUE]... IN OUT
#include <lilv/lilv.h>
#include <lv2/urid/urid.h>
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "lv2/ports.h"

namespace {

// Returns 1, so that main can report an error and end with a failing exit status in one statement.
int fail(const std::string& message) {
    std::fprintf(stderr, "vesk-lv2-render: %s\n", message.c_str());
    return 1;
}

// The ids count up from 1, because 0 is not a valid URID. Nothing is erased, so size() + 1 is
// still unused for a new URI, and a URI asked for again gets its first id.
std::map<std::string, LV2_URID> uris;
LV2_URID mapUri(LV2_URID_Map_Handle, const char* uri) {
    auto it = uris.find(uri);
    if (it != uris.end()) return it->second;
    const LV2_URID id = static_cast<LV2_URID>(uris.size() + 1);
    uris.emplace(uri, id);
    return id;
}

}  // namespace

// The order of the steps matters: the ports are connected before activation, the latency is read
// after a run, and the output file is opened only once the plug-in and the settings were accepted,
// so that a mistyped symbol leaves an existing OUT untouched.
int main(int argc, char** argv) {
    using namespace vesk::lv2;
    std::string bundle, inPath, outPath;
    std::vector<std::pair<std::string, float>> settings;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--bundle" && i + 1 < argc) {
            bundle = argv[++i];
        } else if (a == "--set" && i + 1 < argc) {
            const std::string s = argv[++i];
            const size_t eq = s.find('=');
            char* end = nullptr;
            const float v = eq == std::string::npos ? 0.0f : std::strtof(s.c_str() + eq + 1, &end);
            // strtof has to reach the end of the text: in "4x" it stops at the x and *end is not
            // zero. Without a '=' end stays null.
            if (eq == std::string::npos || !end || *end)
                return fail("--set takes SYMBOL=VALUE, not '" + s + "'");
            settings.emplace_back(s.substr(0, eq), v);
        } else if (inPath.empty()) {
            inPath = a;
        } else if (outPath.empty()) {
            outPath = a;
        } else {
            return fail("usage: vesk-lv2-render [--bundle DIR] [--set SYMBOL=VALUE]... IN OUT");
        }
    }
    if (inPath.empty() || outPath.empty())
        return fail("usage: vesk-lv2-render [--bundle DIR] [--set SYMBOL=VALUE]... IN OUT");

    // Zeroed because libsndfile expects the format field to be 0 when it opens a file for reading.
    SF_INFO info{};
    SNDFILE* in = sf_open(inPath.c_str(), SFM_READ, &info);
    if (!in) return fail("cannot read '" + inPath + "': " + sf_strerror(nullptr));
    if (info.channels != 1 && info.channels != 2) return fail("the input must be mono or stereo");

    LilvWorld* world = lilv_world_new();
    if (bundle.empty()) {
        lilv_world_load_all(world);
    } else {
        // An LV2 bundle URI names a directory and ends with a slash.
        if (bundle.back() != '/') bundle += '/';
        LilvNode* b = lilv_new_file_uri(world, nullptr, bundle.c_str());
        lilv_world_load_bundle(world, b);
        lilv_node_free(b);
    }
    LilvNode* uri = lilv_new_uri(world, VESK_LV2_URI);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    lilv_node_free(uri);
    if (!plugin) return fail(std::string("no plug-in ") + VESK_LV2_URI + " found");

    // The map, the feature and the null-terminated list stay valid until main returns, so the
    // plug-in may use them for as long as the instance lives.
    LV2_URID_Map map{nullptr, mapUri};
    LV2_Feature mapFeature{LV2_URID__map, &map};
    const LV2_Feature* features[] = {&mapFeature, nullptr};
    LilvInstance* instance = lilv_plugin_instantiate(plugin, info.samplerate, features);
    if (!instance) return fail("the plug-in did not instantiate at this rate");

    constexpr int kBlock = 512;
    // Two of the buffers are fed from the file and two are read back. The program writes nothing
    // more into the others, so a key input hears the zeros set here.
    std::vector<float> audio[6];
    for (auto& a : audio) a.assign(kBlock, 0.0f);
    float control[zovador::kParamCount];
    const Layout& layout = kStereo;
    std::vector<float> mins(layout.portCount), maxs(layout.portCount), defs(layout.portCount);
    lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxs.data(), defs.data());
    // The ranges are indexed by port number, control by parameter index.
    for (int i = 0; i < zovador::kParamCount; ++i) control[i] = defs[paramPort(i)];
    // Applied in command-line order over the defaults, so the last value wins when a symbol is
    // repeated.
    for (auto& [symbol, value] : settings) {
        int found = -1;
        for (int i = 0; i < zovador::kParamCount; ++i)
            if (symbol == kParamSymbols[i]) found = i;
        if (found < 0) return fail("no control port '" + symbol + "'");
        control[found] = value;
    }
    float latency = 0.0f, reduction = 0.0f;
    // The plug-in keeps these addresses, so neither the buffers nor control may be resized or
    // moved from here on. The audio ports and the two output values are tested first, since what
    // remains is taken as a parameter port.
    for (uint32_t p = 0; p < layout.portCount; ++p) {
        void* data = p >= kFirstAudio      ? static_cast<void*>(audio[p - kFirstAudio].data())
                     : p == kLatency       ? static_cast<void*>(&latency)
                     : p == kGainReduction ? static_cast<void*>(&reduction)
                                           : static_cast<void*>(&control[paramOfPort(p)]);
        lilv_instance_connect_port(instance, p, data);
    }
    std::vector<float>& inL = audio[layout.in[0] - kFirstAudio];
    std::vector<float>& inR = audio[layout.in[1] - kFirstAudio];
    std::vector<float>& outL = audio[layout.out[0] - kFirstAudio];
    std::vector<float>& outR = audio[layout.out[1] - kFirstAudio];
    lilv_instance_activate(instance);
    // A run without frames takes the settings and reports the latency.
    lilv_instance_run(instance, 0);
    const int64_t delay = static_cast<int64_t>(latency);

    SF_INFO outInfo = info;
    SNDFILE* out = sf_open(outPath.c_str(), SFM_WRITE, &outInfo);
    if (!out) return fail("cannot write '" + outPath + "': " + sf_strerror(nullptr));
    // Makes samples beyond full scale clip instead of wrapping round when the file has an integer
    // format.
    sf_command(out, SFC_SET_CLIPPING, nullptr, SF_TRUE);

    const int ch = info.channels;
    std::vector<float> frames(static_cast<size_t>(kBlock) * ch), emitted(static_cast<size_t>(kBlock) * ch);
    // The frame count from the header is only a first value; the short read that ends the input
    // replaces it with the count really read. fed includes the silence after the end, and skip is
    // what is left of the latency to drop.
    int64_t expected = info.frames, fed = 0, written = 0, skip = delay;
    bool ended = false;
    // With 1000 input frames and a latency of 100, the first block writes 512 - 100 = 412 frames.
    // The second reads 488, sets expected to 1000 and writes 512. The third feeds 1100 - 1024 = 76
    // frames of silence and writes the last 76.
    while (written < expected || !ended) {
        int want = kBlock;
        int64_t got = 0;
        if (!ended) {
            got = sf_readf_float(in, frames.data(), kBlock);
            if (got < kBlock) {
                ended = true;
                expected = fed + got;
            }
        }
        if (ended)
            want = static_cast<int>(std::min<int64_t>(kBlock, std::max<int64_t>(expected + delay - fed, 0)));
        // Reached when the input is an exact multiple of 512 frames and there is no latency: the
        // end shows only in a read of 0 frames, when nothing is left to feed.
        if (want == 0) break;
        for (int i = 0; i < want; ++i) {
            inL[i] = i < got ? frames[static_cast<size_t>(i) * ch] : 0.0f;
            // For a mono file ch - 1 is 0, so both channels get the same sample; on the way out
            // only the left one is kept.
            inR[i] = i < got ? frames[static_cast<size_t>(i) * ch + ch - 1] : 0.0f;
        }
        lilv_instance_run(instance, static_cast<uint32_t>(want));
        fed += want;
        int first = 0;
        if (skip > 0) {
            first = static_cast<int>(std::min<int64_t>(skip, want));
            skip -= first;
        }
        const int emit = static_cast<int>(std::min<int64_t>(want - first, expected - written));
        for (int i = 0; i < emit; ++i) {
            emitted[static_cast<size_t>(i) * ch] = outL[first + i];
            if (ch == 2) emitted[static_cast<size_t>(i) * ch + 1] = outR[first + i];
        }
        // emit is 0 while a whole block still falls within the latency.
        if (emit > 0 && sf_writef_float(out, emitted.data(), emit) != emit) return fail("write failed");
        written += std::max(emit, 0);
    }
    sf_close(in);
    if (sf_close(out) != 0) return fail("cannot finish '" + outPath + "'");
    // The instance goes before the world, which owns the plug-in's description.
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
    lilv_world_free(world);
    std::printf("vesk-lv2-render: %lld frames, latency %lld, last gain reduction %.2f dB\n",
                static_cast<long long>(written), static_cast<long long>(delay), reduction);
    return 0;
}
