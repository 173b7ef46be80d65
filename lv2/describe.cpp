// Writes the bundle's manifest.ttl and the plug-in description from the
// parameter table, so that port ranges, defaults and the texts of stepped
// positions always follow the value laws.
//
//   vesk-lv2-describe <folder> <dsp module file> <ui module file> [<preset file>]
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "lv2/ports.h"
#include "params/params.h"

namespace {

using namespace VeskTarrow;
using vesk::lv2::kParamSymbols;

// A decimal Turtle literal of a float port value.
std::string number(double v) {
    // Narrowing to float first makes the text describe the value the port will really hold, and
    // nine significant digits bring back the same float when read. 0.1 becomes 0.100000001.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(static_cast<float>(v)));
    std::string s = buf;
    // A whole number such as 3 prints without a point, so it becomes 3.0 and stays a decimal
    // literal. The n keeps nan and inf from getting the suffix.
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

// Label of one position as the value law formats it, made fit for a quoted Turtle string: quotes
// and backslashes get a backslash, and characters from 128 up become a question mark.
std::string text(int index, double normalized) {
    wchar_t wide[128] = {};
    zovador::format(index, normalized, wide, 128);
    std::string out;
    for (const wchar_t* p = wide; *p; ++p) {
        if (*p == L'"' || *p == L'\\') out += '\\';
        out += static_cast<char>(*p < 128 ? *p : '?');
    }
    return out;
}

// Unlike text(), this narrows each character without escaping or replacing it, so it suits only
// titles in plain ASCII that hold no quote or backslash.
std::string ascii(const wchar_t* w) {
    std::string out;
    for (; *w; ++w) out += static_cast<char>(*w);
    return out;
}

// A null result makes controlPort leave out the unit line, as for Ratio, Oversampling and the
// switches.
const char* unitOf(int index) {
    switch (index) {
        case kThreshold:
        case kMakeupGain:
        case kMakeupExtension:
            return "units:db";
        case kAttack:
            return "units:ms";
        case kRelease:
            return "units:s";
        case kSidechainHpf:
            return "units:hz";
        case kMix:
            return "units:pc";
        default:
            return nullptr;
    }
}

// Normalized positions shown as scale points.
std::vector<double> positionsOf(int index) {
    std::vector<double> out;
    // The row counts below are written by hand and must follow the choice tables: a larger one
    // reads past the table, a smaller one drops labels.
    auto rows = [&out](const zovador::Choice* c, int n) {
        for (int i = 0; i < n; ++i) out.push_back(c[i].normalized);
    };
    switch (index) {
        case kAttack:
            rows(zovador::attackChoices, 7);
            break;
        case kRelease:
            rows(zovador::releaseChoices, 9);
            break;
        case kRatio:
            rows(zovador::ratioChoices, 8);
            break;
        case kOversampling:
            // portValue turns these into the port values 1, 2 and 3.
            out = {0.0, 0.5, 1.0};
            break;
        case kSidechainHpf:
            // Only the lowest position gets a label. The port is not in stepped(), so hosts are
            // not told to limit it to that point.
            out = {0.0};
            break;
        case kExternalSc:
        case kMixLock:
        case kCompressor:
        case kBypass:
            out = {0.0, 1.0};
            break;
        default:
            break;
    }
    return out;
}

// These ports are declared as enumerations, so an index added here also needs its full list in
// positionsOf.
bool stepped(int index) {
    return index == kAttack || index == kRelease || index == kRatio || index == kOversampling;
}
// Relies on the switches having neighbouring indices, External S/C first and Bypass last. Makeup
// Extension comes after Bypass and so stays out.
bool toggle(int index) { return index >= kExternalSc && index <= kBypass; }

// Appends one port node with no separator after it, as the caller puts the comma between ports.
// Minimum and maximum are the port values at normalized 0 and 1, so Oversampling gets 1.0 and 3.0.
void controlPort(std::string& o, int index) {
    const uint32_t port = vesk::lv2::paramPort(index);
    o += "    [\n        a lv2:InputPort , lv2:ControlPort ;\n";
    o += "        lv2:index " + std::to_string(port) + " ;\n";
    o += "        lv2:symbol \"" + std::string(kParamSymbols[index]) + "\" ;\n";
    o += "        lv2:name \"" + ascii(kTitles[index]) + "\" ;\n";
    o += "        lv2:default " + number(vesk::lv2::portValue(index, zovador::defaults[index])) + " ;\n";
    o += "        lv2:minimum " + number(vesk::lv2::portValue(index, 0.0)) + " ;\n";
    o += "        lv2:maximum " + number(vesk::lv2::portValue(index, 1.0)) + " ;\n";
    if (const char* unit = unitOf(index)) o += std::string("        units:unit ") + unit + " ;\n";
    if (stepped(index)) o += "        lv2:portProperty lv2:enumeration ;\n";
    if (index == kOversampling) o += "        lv2:portProperty lv2:integer ;\n";
    if (toggle(index)) o += "        lv2:portProperty lv2:toggled ;\n";
    const std::vector<double> points = positionsOf(index);
    // With no positions the whole scalePoint statement is left out, because a Turtle predicate
    // needs at least one object. Otherwise the predicate stands once and its objects are joined by
    // commas.
    if (!points.empty()) {
        o += "        lv2:scalePoint";
        for (size_t i = 0; i < points.size(); ++i) {
            o += i == 0 ? " " : " ,\n            ";
            o += "[ rdfs:label \"" + text(index, points[i]) + "\" ; rdf:value " +
                 number(vesk::lv2::portValue(index, points[i])) + " ]";
        }
        o += " ;\n";
    }
    o += "    ]";
}

// Like controlPort, leaves the separator to the caller. The name line is left open so that the key
// properties can follow it before the node is closed.
void audioPort(std::string& o, uint32_t index, bool input, const char* symbol, const char* name, bool key) {
    o += "    [\n        a lv2:AudioPort , ";
    o += input ? "lv2:InputPort" : "lv2:OutputPort";
    o += " ;\n        lv2:index " + std::to_string(index) + " ;\n";
    o += std::string("        lv2:symbol \"") + symbol + "\" ;\n";
    o += std::string("        lv2:name \"") + name + "\"";
    if (key) o += " ;\n        lv2:portProperty lv2:isSideChain , lv2:connectionOptional";
    o += " ;\n    ]";
}

// Has to declare each prefix that plugin() and description() use, since an undeclared one makes
// the Turtle file unreadable. The manifest declares its own shorter set.
std::string prefixes() {
    std::string o;
    o += "@prefix doap: <http://usefulinc.com/ns/doap#> .\n";
    o += "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n";
    o += "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n";
    o += "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n";
    o += "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";
    o += "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n";
    o += "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n";
    o += "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n";
    o += "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";
    return o;
}

// Writes one plug-in as a single Turtle subject. Parameters take ports 0 to 12, latency 13 and
// gain reduction 14. Audio starts at 15 and runs to 20 for stereo and 18 for mono, with the
// numbers taken from the layout that the DSP connects by.
void plugin(std::string& o, const vesk::lv2::Layout& layout, const char* name) {
    using namespace vesk::lv2;
    o += std::string("<") + layout.uri + ">\n";
    o += "    a lv2:Plugin , lv2:CompressorPlugin , doap:Project ;\n";
    o += std::string("    doap:name \"") + name + "\" ;\n";
    o += "    doap:maintainer [ foaf:name \"Vesk\" ; foaf:homepage <https://www.vesk.audio> ] ;\n";
    o += "    lv2:minorVersion 0 ;\n    lv2:microVersion 0 ;\n";
    // urid:map serves only the state extension.
    o += "    lv2:optionalFeature lv2:hardRTCapable , urid:map ;\n";
    o += "    lv2:extensionData state:interface ;\n";
    o += "    ui:ui <" VESK_LV2_UI_URI "> ;\n";
    o += "    lv2:port\n";
    for (int i = 0; i < zovador::kParamCount; ++i) {
        if (i > 0) o += " ,\n";
        controlPort(o, i);
    }
    // The two meter outputs have no value law behind them, so their ranges are literals here.
    // Their indices still come from the shared port enum.
    o += " ,\n    [\n        a lv2:OutputPort , lv2:ControlPort ;\n";
    o += "        lv2:index " + std::to_string(kLatency) + " ;\n";
    o += "        lv2:symbol \"latency\" ;\n        lv2:name \"Latency\" ;\n";
    o += "        lv2:designation lv2:latency ;\n";
    o += "        lv2:portProperty lv2:reportsLatency , lv2:integer ;\n";
    o += "        lv2:minimum 0.0 ;\n        lv2:maximum 127.0 ;\n        units:unit units:frame ;\n    ]";
    o += " ,\n    [\n        a lv2:OutputPort , lv2:ControlPort ;\n";
    o += "        lv2:index " + std::to_string(kGainReduction) + " ;\n";
    o += "        lv2:symbol \"gain_reduction\" ;\n        lv2:name \"Gain Reduction\" ;\n";
    o += "        lv2:minimum 0.0 ;\n        lv2:maximum 40.0 ;\n        units:unit units:db ;\n    ]";
    if (layout.channels == 2) {
        o += " ,\n";
        audioPort(o, layout.in[0], true, "in_l", "Input L", false);
        o += " ,\n";
        audioPort(o, layout.in[1], true, "in_r", "Input R", false);
        o += " ,\n";
        audioPort(o, layout.out[0], false, "out_l", "Output L", false);
        o += " ,\n";
        audioPort(o, layout.out[1], false, "out_r", "Output R", false);
    } else {
        // In the mono layout the second input and output repeat the first one's index, so only
        // element 0 is written; writing both would declare the same port twice.
        o += " ,\n";
        audioPort(o, layout.in[0], true, "in", "Input", false);
        o += " ,\n";
        audioPort(o, layout.out[0], false, "out", "Output", false);
    }
    o += " ,\n";
    audioPort(o, layout.key[0], true, "key_l", "Key Input L", true);
    o += " ,\n";
    audioPort(o, layout.key[1], true, "key_r", "Key Input R", true);
    // The full stop ends the subject, so no port may be appended after this.
    o += " .\n\n";
}

std::string description() {
    std::string o = prefixes();
    plugin(o, vesk::lv2::kStereo, "Vesk Orvo");
    plugin(o, vesk::lv2::kMono, "Vesk Orvo Mono");

    // One UI for both: their parameter and meter ports are the same.
    o += "<" VESK_LV2_UI_URI ">\n";
    o += "    a ui:X11UI ;\n";
    o += "    lv2:requiredFeature ui:parent ;\n";
    o += "    lv2:optionalFeature ui:resize , ui:touch , ui:idleInterface ;\n";
    o += "    lv2:extensionData ui:idleInterface ;\n";
    // Asks the host to pass gain reduction changes to the UI, once for each plug-in. The symbol
    // has to match the one plugin() gives that port.
    o += "    ui:portNotification [\n        ui:plugin <" VESK_LV2_URI "> ;\n";
    o += "        lv2:symbol \"gain_reduction\" ;\n        ui:protocol ui:floatProtocol ;\n    ] , [\n";
    o += "        ui:plugin <" VESK_LV2_MONO_URI "> ;\n";
    o += "        lv2:symbol \"gain_reduction\" ;\n        ui:protocol ui:floatProtocol ;\n    ] .\n";
    return o;
}

// `presets` names the bundle's preset file, or is empty.
std::string manifest(const std::string& dsp, const std::string& ui, const std::string& presets) {
    // The file names go between angle brackets unescaped, as references relative to the bundle, so
    // they must hold only characters a URI allows; a space would break them.
    std::string o;
    o += "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n";
    o += "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";
    o += "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n\n";
    for (const char* uri : {VESK_LV2_URI, VESK_LV2_MONO_URI}) {
        o += std::string("<") + uri + ">\n    a lv2:Plugin ;\n";
        // This name must stay the same as the file main writes, or hosts won't find the
        // description. The statement is left open for the preset file.
        o += "    lv2:binary <" + dsp + "> ;\n    rdfs:seeAlso <vesk-orvo.ttl>";
        // Hosts find presets among the data of the plug-ins they apply to.
        if (!presets.empty()) o += " , <" + presets + ">";
        o += " .\n\n";
    }
    o += "<" VESK_LV2_UI_URI ">\n    a ui:X11UI ;\n";
    o += "    ui:binary <" + ui + "> ;\n    rdfs:seeAlso <vesk-orvo.ttl> .\n";
    return o;
}

// Binary mode keeps the line ends the same on each platform. The folder must already exist, since
// fopen does not create it.
bool write(const std::string& path, const std::string& content) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "vesk-lv2-describe: cannot write %s\n", path.c_str());
        return false;
    }
    const bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // too, because buffered bytes may fail only when they are flushed.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    // Exit code 2 means wrong arguments, and 1 means a file could not be written.
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: vesk-lv2-describe <folder> <dsp module> <ui module> [<preset file>]\n");
        return 2;
    }
    const std::string folder = argv[1];
    // The manifest goes first, and if it fails the description is not attempted. Without a fifth
    // argument the preset name is empty and the manifest lists none.
    if (!write(folder + "/manifest.ttl", manifest(argv[2], argv[3], argc == 5 ? argv[4] : "")) ||
        !write(folder + "/vesk-orvo.ttl", description()))
        return 1;
    return 0;
}
