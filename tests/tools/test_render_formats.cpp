// vesk-render at the edges of its file formats: levels above full scale into
// integer sample formats, the channel-count limit, and the limits of the
// sample rate and the block size.
#include "tests/tools/render_fixtures.h"

using namespace rendertest;

namespace {

// +30 dB of make-up, on a 3:1 law that a sine of 0.1 never reaches: the
// output is the input times 31.6, three times full scale at its peaks.
const std::vector<std::string> kThirtyDbUp = {
    "--set", "Makeup Gain=+15 dB", "--set", "Makeup Extension=+15 dB", "--set", "Ratio=3:1"};

// The first list is a copy, so a caller's list grows only where the result is assigned back to it,
// as in the key loop below.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

}  // namespace

// Each case raises a quiet sine by 30 dB and compares every output sample with the input times the
// gain, held to full scale for the integer formats. A peak of 0.1 comes to 3.16 and has to come
// out as 1; a value that wrapped would land far off, 1.5 turning into -0.5.
TEST_F(RenderTool, IntegerFormatsClipAboveFullScaleAndNeverWrap) {
    struct Case {
        const char* name;
        int format;
        double step;  // one step of the format at full scale; 0: floating point
    } cases[] = {
        {"WAV 8-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1.0 / 128},
        {"WAV 16-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0 / 32768},
        {"WAV 24-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1.0 / 8388608},
        {"WAV 32-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 1.0 / 2147483648.0},
        {"AIFF 16-bit", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1.0 / 32768},
        {"FLAC 16-bit", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1.0 / 32768},
        {"FLAC 24-bit", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1.0 / 8388608},
        {"WAV float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.0},  // keeps what lies above full scale
    };
    const double gain = std::pow(10.0, 30.0 / 20.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = path("in.audio"), out = path("out.audio");
        writeAudio(in, 48000, 2, sine(4800, 2, 48000, 441.0, 0.1), c.format);
        const Result r = run(with({in, out}, kThirtyDbUp));
        ASSERT_EQ(r.code, 0) << r.err;
        const Audio x = readAudio(in), y = readAudio(out);
        ASSERT_EQ(y.format, c.format);
        ASSERT_EQ(y.data.size(), x.data.size());
        int above = 0, wrong = 0;
        std::string first;
        for (size_t i = 0; i < x.data.size(); ++i) {
            // Worked out from the input as read back, so that the input's own rounding is not
            // taken for an error: in 8 bits half a step, 1/256, times 31.6 is 0.12, well beyond
            // the tolerance of 0.023.
            const double loud = gain * x.data[i];
            const double expected = c.step > 0.0 ? std::clamp(loud, -1.0, 1.0) : loud;
            // The highest positive integer code lies one step below 1.0, so even a rightly held
            // peak misses by a step. Float output has no steps, and its limit grows with the
            // sample instead.
            const double tolerance = c.step > 0.0 ? 3.0 * c.step + 2e-6 : 1e-6 * std::fabs(loud) + 1e-7;
            if (std::fabs(loud) > 1.0) ++above;
            if (std::fabs(y.data[i] - expected) > tolerance && wrong++ == 0)
                first = "sample " + std::to_string(i) + ": " + std::to_string(y.data[i]) + " for " +
                        std::to_string(expected);
        }
        EXPECT_EQ(wrong, 0) << first;
        // Keeps the case from passing on quiet output: a sine with a peak of 3.16 is beyond 1 for
        // about four fifths of its samples.
        EXPECT_GT(above, static_cast<int>(x.data.size()) / 2) << "most of the output lies above full scale";
        fs::remove(out);
    }
}

TEST_F(RenderTool, MonoAndStereoAreTakenThreeChannelsAreNot) {
    writeAudio(path("in3.wav"), 48000, 3, signal(480, 3, 0.25));
    writeAudio(path("key3.wav"), 48000, 3, signal(480, 3, 0.25));
    writeAudio(path("in1.wav"), 48000, 1, signal(480, 1, 0.25));
    writeAudio(path("in2.wav"), 48000, 2, signal(480, 2, 0.25));
    // Taken once the inputs exist and before any run. The accepted runs remove their output, so
    // the comparison at the end shows anything a refused run left behind.
    const std::set<std::string> fixtures = files();
    const std::string out = path("out.wav");

    for (const char* ok : {"in1.wav", "in2.wav"})
        for (const char* key : {"", "in1.wav", "in2.wav"}) {
            SCOPED_TRACE(std::string(ok) + " with key " + key);
            std::vector<std::string> args = {path(ok), out};
            if (*key) args = with(args, {"--key", path(key)});
            const Result r = run(args);
            EXPECT_EQ(r.code, 0) << r.err;
            // The main input alone sets the channel count: a mono input with a stereo key still
            // gives one channel.
            EXPECT_EQ(readAudio(out).channels, std::string(ok) == "in1.wav" ? 1 : 2);
            fs::remove(out);
        }

    const Result main3 = run({path("in3.wav"), out});
    EXPECT_NE(main3.code, 0);
    EXPECT_NE(main3.err.find("'" + path("in3.wav") + "' has 3 channels; only mono and stereo are supported"),
              std::string::npos)
        << main3.err;
    const Result key3 = run({path("in2.wav"), out, "--key", path("key3.wav")});
    EXPECT_NE(key3.code, 0);
    EXPECT_NE(key3.err.find("key input '" + path("key3.wav") + "' has 3 channels"), std::string::npos)
        << key3.err;
    EXPECT_EQ(files(), fixtures) << "no output and no temporary file";
}

TEST_F(RenderTool, SampleRateAndBlockSizeAtTheirLimits) {
    struct Case {
        int rate;
        const char* block;
        int code;  // 0 accepted, 1 refused by the plug-in, 2 refused as usage
        const char* message;
    } cases[] = {
        {8000, "512", 0, ""},
        {7999, "512", 1, "does not accept a sample rate of 7999 Hz"},
        {384000, "512", 0, ""},
        {384001, "512", 1, "does not accept a sample rate of 384001 Hz"},
        {48000, "1", 0, ""},
        {48000, "8192", 0, ""},
        {48000, "0", 2, "--block takes a whole number from 1 to 8192"},
        {48000, "8193", 2, "--block takes a whole number from 1 to 8192"},
        {48000, "2.5", 2, "--block takes a whole number from 1 to 8192"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, block " << c.block);
        const std::string in = path("in.wav"), out = path("out.wav");
        // 9000 frames are not a whole number of blocks of 512 (17 blocks make 8704, leaving 296)
        // or of 8192, so the frame count checked below also shows that the last, partly filled
        // block is written in full.
        writeAudio(in, c.rate, 2, signal(9000, 2, 0.25));
        const Result r = run({in, out, "--block", c.block, "--set", "Oversampling=4x"});
        EXPECT_EQ(r.code, c.code) << r.err;
        if (c.code == 0) {
            const Audio a = readAudio(out);
            EXPECT_EQ(a.rate, c.rate);
            EXPECT_EQ(a.frames, 9000);
        } else {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(out));
        }
        // Removing a file that is not there is no error, so this also serves the refused cases.
        // The next case then cannot find an old output.
        fs::remove(out);
        fs::remove(in);
    }
}
