// The render loop (see render.h).
#include "tools/render/render.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "tools/render/analysis.h"
#include "tools/render/audiofile.h"
#include "tools/render/host.h"

namespace vesk::render {

namespace {

// A bar on stderr that redraws itself in place, at most once per percent step.
class Progress {
public:
    Progress(int64_t total, int rate, bool enabled) : total_(total), rate_(rate), on_(enabled) {}
    void update(int64_t done) {
        if (!on_ || total_ <= 0) return;
        // With 240000 of 960000 frames done this gives 25, which fills 10 of the 40 places.
        // `last_` starts at -1 so that 0 % is drawn too.
        const int pct = static_cast<int>(100 * done / total_);
        if (pct == last_) return;
        last_ = pct;
        const int width = 40, fill = pct * width / 100;
        std::fprintf(stderr, "\r[%.*s%.*s] %3d%%  %.1f / %.1f s", fill,
                     "########################################", width - fill,
                     "----------------------------------------", pct, static_cast<double>(done) / rate_,
                     static_cast<double>(total_) / rate_);
        std::fflush(stderr);
    }
    void finish() {
        // Returns to the line's start and erases it, but only if a bar was ever drawn.
        if (on_ && last_ >= 0) std::fprintf(stderr, "\r\033[K");
    }

private:
    int64_t total_;
    int rate_;
    bool on_;
    int last_ = -1;
};

}  // namespace

// The plug-in's output lags its input by `latency` frames. That many frames are dropped from the
// start of the output, and silence is fed after the input to push out the tail. `key` may have at
// most two channels, the size of its buffers. `frames` is set only on success.
bool renderAudio(PluginHost& host, AudioReader& input, AudioReader* key, const RenderRun& run,
                 AudioWriter& writer, Analyzer& analysis, int64_t& frames, std::string& error) {
    const int channels = input.info().channels;
    const int rate = input.info().rate;
    const int keyChannels = key ? key->info().channels : 0;
    const int latency = run.latency;
    const int B = run.block;
    std::vector<float> inBuf(static_cast<size_t>(B) * channels), keyBuf(static_cast<size_t>(B) * 2);
    std::vector<float> outBuf(static_cast<size_t>(B) * channels);
    std::vector<std::vector<float>> inP(channels, std::vector<float>(B)),
        outP(channels, std::vector<float>(B));
    std::vector<std::vector<float>> keyP(2, std::vector<float>(B));
    std::vector<const float*> inPtr(channels), keyPtr(2);
    std::vector<float*> outPtr(channels);
    // The pointers stay valid because the channel vectors are never resized after this.
    for (int c = 0; c < channels; ++c) inPtr[c] = inP[c].data(), outPtr[c] = outP[c].data();
    for (int c = 0; c < 2; ++c) keyPtr[c] = keyP[c].data();

    std::vector<float> history;  // input frames waiting for their output
    int64_t expected = std::max<int64_t>(0, input.info().frames);
    bool ended = false, keyEnded = key == nullptr;
    int64_t readFrames = 0, fed = 0, written = 0, skip = latency;
    // The bar appears only for inputs longer than ten seconds.
    Progress progress(expected, rate, run.progress && expected > 10LL * rate);

    while (!(ended && written >= expected)) {
        int want = B;
        if (ended) {
            // What remains to be fed is the input length plus the latency, less what has already
            // gone in.
            const int64_t left = expected + latency - fed;
            if (left <= 0) break;
            want = static_cast<int>(std::min<int64_t>(B, left));
        }
        int64_t got = 0;
        if (!ended) {
            got = input.read(inBuf.data(), want);
            readFrames += got;
            if (got < want) {
                ended = true;
                // The frames really read replace the count from the file's header, so a file
                // shorter than announced is not padded.
                expected = readFrames;
                // Only what is still needed to flush the latency is fed.
                const int64_t left = expected + latency - fed;
                // `left` is `got` + `latency` here. With a block of 512, a latency of 100 and a
                // last read of 200 frames, 300 are fed: 200 of input and 100 of silence. With a
                // latency of 700 the block stays full and later rounds feed the rest.
                want = static_cast<int>(std::clamp<int64_t>(left, got, want));
                if (want == 0) break;
            }
            history.insert(history.end(), inBuf.begin(), inBuf.begin() + got * channels);
        }
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < want; ++i) inP[c][i] = i < got ? inBuf[i * channels + c] : 0.f;
        if (key) {
            int64_t k = 0;
            if (!keyEnded) {
                k = key->read(keyBuf.data(), want);
                if (k < want) keyEnded = true;
            }
            for (int c = 0; c < keyChannels; ++c)
                for (int i = 0; i < want; ++i) keyP[c][i] = i < k ? keyBuf[i * keyChannels + c] : 0.f;
        }
        if (!host.process(inPtr.data(), key ? keyPtr.data() : nullptr, outPtr.data(), want, error))
            return false;
        fed += want;

        int first = 0;
        // With a latency of 700 and blocks of 512, the first block is dropped whole and the second
        // loses 188 frames, leaving 324 to write.
        if (skip > 0) {
            first = static_cast<int>(std::min<int64_t>(skip, want));
            skip -= first;
        }
        const int emit = static_cast<int>(std::min<int64_t>(want - first, expected - written));
        if (emit > 0) {
            for (int i = 0; i < emit; ++i)
                for (int c = 0; c < channels; ++c) outBuf[i * channels + c] = outP[c][first + i];
            // `history` begins with the input frame that belongs to the first frame of `outBuf`.
            // Erasing exactly the emitted frames afterwards keeps the two aligned for the next
            // block.
            analysis.add(history.data(), outBuf.data(), emit);
            history.erase(history.begin(), history.begin() + static_cast<int64_t>(emit) * channels);
            if (!writer.write(outBuf.data(), emit, error)) return false;
            written += emit;
        }
        progress.update(written);
    }
    progress.finish();
    frames = written;
    return true;
}

}  // namespace vesk::render
