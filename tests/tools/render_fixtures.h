// Fixtures of the render tool's tests: the tool run as a subprocess in a
// private folder, and generated audio files.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace rendertest {

inline constexpr double kPi = 3.14159265358979323846;

struct Result {
    int code = -1;
    std::string out, err;
};

struct Audio {
    int rate = 0, channels = 0, format = 0;
    int64_t frames = 0;
    std::vector<float> data;  // interleaved
    // There is no range check: frame must be below frames and channel below channels. In stereo,
    // frame 3 of channel 1 is data[7].
    float at(int64_t frame, int channel) const { return data[frame * channels + channel]; }
};

// Reads the bytes unchanged, so two files can be compared by content. A file that does not open
// gives an empty string.
inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes one shell word of the text. Nothing is special inside single quotes except the quote
// itself, which closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
inline std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The data is interleaved, and only whole frames are written: 5 samples in stereo make 2 frames. A
// failed open returns from this helper alone, so the calling test goes on.
inline void writeAudio(const std::string& path, int rate, int channels, const std::vector<float>& data,
                       int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    const sf_count_t frames = static_cast<sf_count_t>(data.size() / channels);
    if (frames > 0) {
        EXPECT_EQ(sf_writef_float(f, data.data(), frames), frames);
    }
    sf_close(f);
}

// Samples arrive as floats whatever the format of the file. If it does not open, the result keeps
// its zeros and has no data.
inline Audio readAudio(const std::string& path) {
    Audio a;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return a;
    a.rate = info.samplerate;
    a.channels = info.channels;
    a.format = info.format;
    a.frames = info.frames;
    a.data.resize(static_cast<size_t>(info.frames) * info.channels);
    if (info.frames > 0) sf_readf_float(f, a.data.data(), info.frames);
    sf_close(f);
    return a;
}

// A deterministic broadband test signal of the given peak amplitude.
inline std::vector<float> signal(int64_t frames, int channels, double amplitude, uint32_t seed = 1) {
    std::vector<float> v(static_cast<size_t>(frames) * channels);
    // A xorshift state of 0 would stay 0 for good; the added 1 makes seed 0 start from 1.
    uint32_t s = seed * 2654435761u + 1;
    for (auto& x : v) {
        s ^= s << 13, s ^= s >> 17, s ^= s << 5;
        // Maps the 32-bit state to the range from -amplitude to amplitude; 2147483648 is half of
        // the range and gives 0.
        x = static_cast<float>(amplitude * (static_cast<double>(s) / 4294967296.0 * 2 - 1));
    }
    return v;
}

// Each channel is shifted by its index in radians, so the channels of a stereo tone differ and a
// swap would show.
inline std::vector<float> sine(int64_t frames, int channels, int rate, double freq, double amplitude) {
    std::vector<float> v(static_cast<size_t>(frames) * channels);
    for (int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            v[i * channels + c] = static_cast<float>(amplitude * std::sin(2 * kPi * freq * i / rate + c));
    return v;
}

// Pools the samples of all channels from frame `from` to the end. A start at or past the end gives
// 0, as the divisor is never less than 1.
inline double rms(const Audio& a, int64_t from) {
    double sum = 0;
    int64_t n = 0;
    for (int64_t i = from * a.channels; i < static_cast<int64_t>(a.data.size()); ++i, ++n)
        sum += static_cast<double>(a.data[i]) * a.data[i];
    return std::sqrt(sum / std::max<int64_t>(1, n));
}

class RenderTool : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vesk-render-test-XXXXXX";
        // mkdtemp writes the final name over the X's, so the template must be a writable array and
        // dir can be set only afterwards.
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    // Runs the tool through the shell, which is why each argument is quoted. The bundle under test
    // is added unless the arguments hold a separate "--plugin" of their own.
    Result run(const std::vector<std::string>& args) const {
        std::string cmd = quote(VESK_RENDER_TOOL);
        bool plugin = false;
        for (const auto& a : args) plugin |= a == "--plugin";
        if (!plugin) cmd += " --plugin " + quote(VESK_BUNDLE);
        for (const auto& a : args) cmd += " " + quote(a);
        // The captured streams lie in the test's own folder and are removed before returning, so
        // files() does not list them.
        const std::string out = path(".stdout"), err = path(".stderr");
        cmd += " </dev/null >" + quote(out) + " 2>" + quote(err);
        const int status = std::system(cmd.c_str());
        Result r;
        // A tool ended by a signal is reported as 128 plus its number, as shells do: signal 11
        // gives 139, which no test can take for success.
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = slurp(out);
        r.err = slurp(err);
        fs::remove(out);
        fs::remove(err);
        return r;
    }

    // Lists the top level only, folders included, so a file inside a subfolder does not show. The
    // set makes comparisons independent of directory order.
    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
        return names;
    }

    std::string dir;
};

// The number after "latency:" in the summary.
inline int reportedLatency(const std::string& out) {
    // The 8 is the length of "latency:", and atoi skips the blanks after it: "latency:  64" gives
    // 64. Without the label the result is -1.
    const auto p = out.find("latency:");
    return p == std::string::npos ? -1 : std::atoi(out.c_str() + p + 8);
}

}  // namespace rendertest
