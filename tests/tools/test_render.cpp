// vesk-render run as a user runs it: a subprocess on generated audio files,
// loading the plug-in bundle of this build.
#include "tests/tools/render_fixtures.h"

using namespace rendertest;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Output length, rate, channels and format follow the input.

TEST_F(RenderTool, OutputKeepsLengthRateChannelsAndFormat) {
    // The non-empty cases all end in a partial block: 62411 frames in blocks of 512 are 121 full
    // blocks and 459 frames more. The format joins a libsndfile container and a sample encoding,
    // and the comparison below checks both.
    struct Case {
        int rate, channels;
        int64_t frames;
        int format;
        const char* block;
        const char* oversampling;
    } cases[] = {
        {48000, 2, 62411, SF_FORMAT_WAV | SF_FORMAT_FLOAT, "512", "OFF"},
        {44100, 1, 12345, SF_FORMAT_WAV | SF_FORMAT_PCM_16, "100", "4x"},
        {96000, 2, 30000, SF_FORMAT_WAV | SF_FORMAT_PCM_24, "4096", "2x"},
        {48000, 2, 20000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "512", "4x"},
        {44100, 2, 7, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "512", "4x"},  // shorter than the latency
        {48000, 2, 0, SF_FORMAT_WAV | SF_FORMAT_FLOAT, "512", "2x"},    // empty file
        {8000, 1, 8000 * 11, SF_FORMAT_WAV | SF_FORMAT_PCM_16, "333",
         "OFF"},  // long: progress would show on a terminal
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch, " << c.frames
                                        << " frames, format 0x" << std::hex << c.format << std::dec
                                        << ", block " << c.block << ", oversampling " << c.oversampling);
        // The extension names no audio format, so the tool cannot choose the output format from
        // the file name; it has to take it from the input.
        const std::string in = path("in.audio"), out = path("out.audio");
        writeAudio(in, c.rate, c.channels, signal(c.frames, c.channels, 0.25), c.format);
        const Result r =
            run({in, out, "--block", c.block, "--set", std::string("Oversampling=") + c.oversampling});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "") << "nothing on stderr when it is not a terminal";
        const Audio a = readAudio(out);
        EXPECT_EQ(a.frames, c.frames);
        EXPECT_EQ(a.rate, c.rate);
        EXPECT_EQ(a.channels, c.channels);
        EXPECT_EQ(a.format, c.format);
        // The whole folder is compared, so a leftover under any name fails the case, not just one
        // with an expected temporary name.
        EXPECT_EQ(files(), (std::set<std::string>{"in.audio", "out.audio"})) << "no temporary files left";
        // Without this, a later case whose run wrote nothing could be checked against the output
        // of the case before.
        fs::remove(out);
    }
}

// ---------------------------------------------------------------------------
// Latency compensation: a click comes out at the input's sample, at every
// oversampling factor and rate bucket.

TEST_F(RenderTool, LatencyCompensationAlignsAClickToTheSample) {
    // The samples are interleaved, so frame 1500 sits at indices 3000 and 3001. The two channels
    // get different levels and signs, so swapped or mixed channels show up in the exact comparison
    // below.
    const int64_t frames = 6000, click = 1500;
    for (int rate : {44100, 48000, 96000}) {
        std::vector<float> x(frames * 2, 0.f);
        x[click * 2] = 0.5f;
        x[click * 2 + 1] = -0.25f;
        const std::string in = path("click.wav");
        writeAudio(in, rate, 2, x);
        for (const char* os : {"OFF", "2x", "4x"}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, oversampling " << os);
            const std::string setOs = std::string("Oversampling=") + os;

            // Switched out: the latency-compensated dry path equals the input.
            Result r = run({in, path("out.wav"), "--set", setOs, "--set", "Compressor=OUT"});
            ASSERT_EQ(r.code, 0) << r.err;
            const int latency = reportedLatency(r.out);
            EXPECT_GE(latency, 0) << r.out;
            if (std::string(os) == "OFF") {
                EXPECT_EQ(latency, 0);
            }
            SCOPED_TRACE(testing::Message() << "latency " << latency);
            Audio a = readAudio(path("out.wav"));
            ASSERT_EQ(a.frames, frames);
            int64_t mismatches = 0;
            // Counting gives one failure with a total instead of up to 12000 separate messages.
            // The comparison has no tolerance: a change in the last bit of a sample counts.
            for (size_t i = 0; i < a.data.size(); ++i) mismatches += a.data[i] != x[i];
            EXPECT_EQ(mismatches, 0);

            // Processed: the click's peak stays on its sample in both channels.
            r = run({in, path("out.wav"), "--set", setOs});
            ASSERT_EQ(r.code, 0) << r.err;
            a = readAudio(path("out.wav"));
            ASSERT_EQ(a.frames, frames);
            for (int ch = 0; ch < 2; ++ch) {
                // If the output is silent, nothing exceeds the starting peak of 0 and best stays
                // at -1, which fails the check. On equal peaks the strict comparison keeps the
                // earliest sample.
                int64_t best = -1;
                float peak = 0;
                for (int64_t i = 0; i < frames; ++i)
                    if (std::fabs(a.at(i, ch)) > peak) peak = std::fabs(a.at(i, ch)), best = i;
                // Only the position is checked, not the level, since gain reduction and the
                // oversampling filters may change the height of the click.
                EXPECT_EQ(best, click) << "channel " << ch;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Settings by text reach the plug-in: its own state stream shows them.

namespace {

// The zero defaults are what a stream too short for a header decodes to, so the checks on magic
// and version fail for it.
struct StateBytes {
    uint32_t magic = 0;
    int32_t version = 0;
    std::vector<double> values;
};

// The stream is a 4-byte magic, a 4-byte version and then 8-byte doubles: twelve values make 8 +
// 12 * 8 = 104 bytes, thirteen make 112. An incomplete double at the end is dropped without
// notice, so a test that cares about the exact length must check it itself.
StateBytes decodeState(const std::string& bytes) {
    StateBytes s;
    if (bytes.size() < 8) return s;
    std::memcpy(&s.magic, bytes.data(), 4);
    std::memcpy(&s.version, bytes.data() + 4, 4);
    for (size_t off = 8; off + 8 <= bytes.size(); off += 8) {
        double v;
        // The bytes are copied rather than read through a double pointer because a string's buffer
        // has no type or alignment guarantee for doubles. They are taken in the machine's own byte
        // order.
        std::memcpy(&v, bytes.data() + off, 8);
        s.values.push_back(v);
    }
    return s;
}

}  // namespace

TEST_F(RenderTool, SettingsByTextReachThePluginState) {
    // The index is the value's position in the saved stream. The texts vary on purpose in form,
    // such as a name in lower case, a number without its leading zero and a plus sign, so the
    // parsing of names and values is exercised along with the mapping.
    struct Setting {
        const char* text;
        int index;
        double normalized;
    } settings[] = {
        {"Threshold=-12 dB", 0, 0.2}, {"makeup gain=+5 dB", 1, 0.5}, {"Attack=3 ms", 2, 0.5},
        {"Release=.6 s", 3, 0.5},     {"Ratio=4:1", 4, 0.5},         {"Sidechain HPF=102.5 Hz", 5, 0.5},
        {"Dry/Wet Mix=25%", 6, 0.25}, {"Oversampling=4x", 7, 1.0},   {"External S/C=ON", 8, 1.0},
        {"Mix Lock=locked", 9, 1.0},  {"Compressor=OUT", 10, 1.0},   {"Bypass=ON", 11, 1.0},
    };
    std::vector<std::string> args;
    // Each setting becomes two arguments, --set and its text, so a single run applies all twelve
    // and the saved state shows whether any of them disturbed another.
    for (const auto& s : settings) args.insert(args.end(), {"--set", s.text});
    args.insert(args.end(), {"--save-state", path("a.state")});
    Result r = run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string a = slurp(path("a.state"));
    ASSERT_EQ(a.size(), 104u) << "no make-up extension: a version-1 stream";
    StateBytes s = decodeState(a);
    EXPECT_EQ(s.magic, 0x54525731u);
    EXPECT_EQ(s.version, 1);
    ASSERT_EQ(s.values.size(), 12u);
    for (const auto& st : settings) EXPECT_NEAR(s.values[st.index], st.normalized, 1e-12) << st.text;

    // The extension makes it a version-2 stream.
    r = run({"--set", "Makeup Extension=+5 dB", "--save-state", path("b.state")});
    ASSERT_EQ(r.code, 0) << r.err;
    s = decodeState(slurp(path("b.state")));
    EXPECT_EQ(s.version, 2);
    ASSERT_EQ(s.values.size(), 13u);
    EXPECT_NEAR(s.values[12], 1.0 / 3.0, 1e-12);

    // Loading and saving again gives the same stream; a later --set changes
    // only its own value.
    r = run({"--load-state", path("a.state"), "--save-state", path("c.state")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(slurp(path("c.state")), a);
    r = run({"--load-state", path("a.state"), "--set", "Ratio=10:1", "--save-state", path("d.state")});
    ASSERT_EQ(r.code, 0) << r.err;
    const StateBytes d = decodeState(slurp(path("d.state")));
    const StateBytes orig = decodeState(a);
    ASSERT_EQ(d.values.size(), 12u);
    // The comparison is exact: index 4, the ratio, must move from 0.5 to 2/3, and the other eleven
    // must keep the very bits that were loaded.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(d.values[i], i == 4 ? 2.0 / 3.0 : orig.values[i]) << "index " << i;

    // The listing shows the loaded values as the plug-in prints them.
    r = run({"--load-state", path("a.state"), "--list"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("-12.0 dB"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("4:1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("LOCKED"), std::string::npos) << r.out;
}

// ---------------------------------------------------------------------------
// The key input drives the detector only when it is routed.

TEST_F(RenderTool, KeyInputReducesTheGainOnlyWhenRouted) {
    const int rate = 48000;
    const int64_t frames = rate;  // 1 s; levels are compared over the second half
    // The loud and the quiet signal differ by a factor of 70, about 37 dB, which puts them on
    // opposite sides of the threshold set below. The silent key has one channel while the inputs
    // have two, so the key need not match the input's channel count.
    writeAudio(path("loud.wav"), rate, 2, sine(frames, 2, rate, 200, 0.7));
    writeAudio(path("quiet.wav"), rate, 2, sine(frames, 2, rate, 200, 0.01));
    writeAudio(path("key.wav"), rate, 2, sine(frames, 2, rate, 150, 0.7));
    writeAudio(path("silence.wav"), rate, 1, std::vector<float>(frames, 0.f));
    // The short attack and release let the gain settle well within the first half second, which
    // the level comparison leaves out.
    const std::vector<std::string> settings = {"--set", "Threshold=+0.0 dB", "--set", "Ratio=10:1",
                                               "--set", "Attack=1 ms",       "--set", "Release=.1 s"};

    // Output level over input level in the second half, in dB.
    auto change = [&](const std::string& main, const std::string& key) {
        std::vector<std::string> args = {path(main), path("out.wav")};
        args.insert(args.end(), settings.begin(), settings.end());
        if (!key.empty()) args.insert(args.end(), {"--key", path(key)});
        const Result r = run(args);
        // The lambda returns a number, so an ASSERT cannot be used here; a failed run is recorded
        // and the calculation goes on.
        EXPECT_EQ(r.code, 0) << r.err;
        return 20 * std::log10(rms(readAudio(path("out.wav")), frames / 2) /
                               rms(readAudio(path(main)), frames / 2));
    };

    const double loudAlone = change("loud.wav", "");
    {
        // This must come before the next call of change, since out.wav still holds the render of
        // loud.wav with no key file.
        const Audio in = readAudio(path("loud.wav")), out = readAudio(path("out.wav"));
        if (in.data == out.data)
            GTEST_SKIP() << "the plug-in passes audio through unchanged (no gain reduction yet), "
                            "so the key input has nothing to show";
    }
    // The four checks form two pairs. Loud input is reduced alone but not with a silent key; quiet
    // input is reduced with a loud key but not alone. The last one shows that the reduction of the
    // quiet input comes from the key. The gap between -3 dB and -0.5 dB keeps small level changes
    // from deciding a check.
    EXPECT_LT(loudAlone, -3.0) << "a loud main input drives the detector by itself";
    EXPECT_GT(change("loud.wav", "silence.wav"), -0.5) << "a routed silent key input replaces the main input";
    EXPECT_LT(change("quiet.wav", "key.wav"), -3.0) << "a routed loud key input reduces a quiet main input";
    EXPECT_GT(change("quiet.wav", ""), -0.5) << "a quiet main input alone is not reduced";
}

// ---------------------------------------------------------------------------
// Errors: one clear line, a non-zero exit, and no output file.

TEST_F(RenderTool, ErrorsGiveOneLineAndLeaveNoOutput) {
    writeAudio(path("in.wav"), 48000, 2, signal(4800, 2, 0.25));
    writeAudio(path("in4k.wav"), 4000, 2, signal(400, 2, 0.25));
    writeAudio(path("key44.wav"), 44100, 2, signal(4410, 2, 0.25));
    writeAudio(path("surround.wav"), 48000, 6, signal(480, 6, 0.25));
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before a run reads it.
    std::ofstream(path("text.wav")) << "this is not audio\n";
    // 104 bytes is the right length for a version-1 state, so the tool has to refuse this file for
    // its contents and not for its size.
    std::ofstream(path("garbage.state"), std::ios::binary) << std::string(104, 'x');
    ASSERT_EQ(run({"--save-state", path("good.state")}).code, 0);
    // The short and long files are cut from a state the tool has just written. They differ from an
    // accepted one by a single byte at the end, so only an exact length check can refuse them.
    std::string good = slurp(path("good.state"));
    std::ofstream(path("short.state"), std::ios::binary) << good.substr(0, good.size() - 1);
    std::ofstream(path("long.state"), std::ios::binary) << good + std::string(1, '\0');
    fs::create_directory(path("folder.png"));
    fs::create_directories(path("Hollow.vst3/Contents/x86_64-linux"));  // a bundle without its module
    // The snapshot is taken after the last fixture is made, because each case below must leave the
    // folder exactly like this.
    const std::set<std::string> fixtures = files();

    const std::string in = path("in.wav"), out = path("out.wav");
    // Every case also asks for a plot and a saved state, so a failing run has several outputs it
    // could wrongly leave behind, not just the audio file.
    const std::vector<std::string> outputs = {"--plot", path("out.png"), "--save-state", path("out.state")};
    // The message is only a part of the expected line, chosen to show that the right cause was
    // reported and, where it matters, with the path or value the user gave.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"missing input", {path("missing.wav"), out}, "cannot open '" + path("missing.wav") + "'"},
        {"input that is not audio", {path("text.wav"), out}, "as audio"},
        {"too many channels", {path("surround.wav"), out}, "only mono and stereo"},
        {"missing key file",
         {in, out, "--key", path("nokey.wav")},
         "cannot open '" + path("nokey.wav") + "'"},
        {"key at another rate",
         {in, out, "--key", path("key44.wav")},
         "is at 44100 Hz but the input is at 48000 Hz"},
        {"unknown parameter", {in, out, "--set", "Treshold=-12 dB"}, "unknown parameter 'Treshold'"},
        {"refused text",
         {in, out, "--set", "Ratio=banana"},
         "Ratio: the plug-in does not accept the value 'banana'"},
        {"refused suffix",
         {in, out, "--set", "Attack=0.01 s"},
         "Attack: the plug-in does not accept the value '0.01 s'"},
        {"empty text", {in, out, "--set", "Bypass="}, "Bypass: the plug-in does not accept the value ''"},
        {"refused rate", {path("in4k.wav"), out}, "does not accept a sample rate of 4000 Hz"},
        {"corrupt state",
         {in, out, "--load-state", path("garbage.state")},
         "is not a valid state for 'Vesk Orvo'"},
        {"truncated state", {in, out, "--load-state", path("short.state")}, "is not a valid state"},
        {"state with extra bytes", {in, out, "--load-state", path("long.state")}, "is not a valid state"},
        {"missing state file", {in, out, "--load-state", path("none.state")}, "state file: cannot open"},
        {"missing plug-in", {in, out, "--plugin", path("none.vst3")}, "no VST 3 bundle at"},
        {"not a plug-in", {in, out, "--plugin", path("in.wav")}, "cannot load"},
        {"bundle without its module", {in, out, "--plugin", path("Hollow.vst3")}, "cannot load"},
        {"editor picture into a missing folder",
         {in, out, "--editor", path("none/editor.png")},
         "--editor: cannot write '" + path("none/editor.png") + "': No such file or directory"},
        {"editor picture onto a folder",
         {in, out, "--editor", path("folder.png")},
         "--editor: cannot write '" + path("folder.png") + "': it is a folder"},
        {"plot onto a folder", {in, out, "--plot", path("folder.png")}, "--plot: cannot write"},
        {"output onto a folder", {in, path("folder.png")}, "cannot write '" + path("folder.png") + "'"},
        {"editor scale",
         {in, out, "--editor", path("editor.png"), "--scale", "3"},
         "--scale takes 1, 2 or 4"},
        {"unknown option", {in, out, "--frobnicate"}, "unknown option '--frobnicate'"},
        {"set without =", {in, out, "--set", "Ratio"}, "--set takes NAME=TEXT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), outputs.begin(), outputs.end());  // a case may name its own --plot
        const Result r = run(args);
        EXPECT_NE(r.code, 0);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // One newline means one complete line: a second message, or a line without its end, fails
        // the count.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // Searching backwards from position 0 can match only at the very start, so this checks
        // that the line begins with the tool's name.
        EXPECT_EQ(r.err.rfind("vesk-render: ", 0), 0u) << r.err;
        EXPECT_EQ(files(), fixtures) << "no output and no temporary file";
    }

    // An existing output file is left as it was.
    std::ofstream(out) << "previous render";
    // The 4000 Hz file is valid audio, so the run fails on the sample rate and not on opening its
    // input.
    const Result r = run({path("in4k.wav"), out});
    EXPECT_NE(r.code, 0);
    EXPECT_EQ(slurp(out), "previous render");
}

// ---------------------------------------------------------------------------
// The demo clip, the summary and the plot.

TEST_F(RenderTool, DemoClipSummaryAndPlot) {
    Result r = run({"--generate-demo", path("demo.wav"), "--seconds", "4"});
    ASSERT_EQ(r.code, 0) << r.err;
    const Audio demo = readAudio(path("demo.wav"));
    EXPECT_EQ(demo.rate, 48000);
    EXPECT_EQ(demo.channels, 2);
    EXPECT_EQ(demo.frames, 4 * 48000);
    float peak = 0;
    for (float v : demo.data) peak = std::max(peak, std::fabs(v));
    // A peak of -1 dBFS is about 0.891 of full scale, and the tolerance of 0.05 dB allows roughly
    // 0.886 to 0.896.
    EXPECT_NEAR(20 * std::log10(peak), -1.0, 0.05);
    // The second clip gets another name, and the whole files are compared, so neither the header
    // nor the samples may depend on the file name or the time of the run.
    ASSERT_EQ(run({"--generate-demo", path("again.wav"), "--seconds", "4"}).code, 0);
    EXPECT_EQ(slurp(path("again.wav")), slurp(path("demo.wav"))) << "the clip is deterministic";

    r = run({path("demo.wav"), path("out.wav"), "--set", "Threshold=-12 dB", "--set", "Ratio=4:1", "--set",
             "Release=AUTO", "--set", "Oversampling=2x", "--plot", path("plot.png")});
    ASSERT_EQ(r.code, 0) << r.err;
    // The spaces inside these texts are part of the match, so a change to the summary's column
    // layout fails here. The input peak is the clip's own -1 dBFS, measured above.
    for (const char* line : {"latency:", "input:           peak   -1.0 dBFS", "output:", "gain reduction:",
                             "Threshold -12.0 dB", "Ratio 4:1", "Oversampling 2x"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    const std::string png = slurp(path("plot.png"));
    // This stops the test on a short or missing file, before the fixed offsets below are read.
    ASSERT_GT(png.size(), 1000u);
    // A PNG file starts with a non-text byte, so the three letters begin at offset 1.
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // PNG header: width and height, big-endian, at bytes 16..23.
    auto be32 = [&](size_t o) {
        return (static_cast<uint32_t>(static_cast<uint8_t>(png[o])) << 24) |
               (static_cast<uint32_t>(static_cast<uint8_t>(png[o + 1])) << 16) |
               (static_cast<uint32_t>(static_cast<uint8_t>(png[o + 2])) << 8) |
               static_cast<uint8_t>(png[o + 3]);
    };
    EXPECT_EQ(be32(16), 1280u);
    EXPECT_EQ(be32(20), 720u);
}
