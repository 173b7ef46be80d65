#include "tools/render/audiofile.h"

#include <sndfile.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace vesk::render {

namespace {

// Temporary paths that an interrupt must remove. Fixed storage, so that the
// signal handler touches no allocator.
constexpr int kMaxPending = 8;
constexpr int kMaxPath = 4096;
char pendingPaths[kMaxPending][kMaxPath];
std::atomic<bool> pendingUsed[kMaxPending];

int registerPending(const std::string& path) {
    if (path.size() >= kMaxPath) return -1;
    for (int i = 0; i < kMaxPending; ++i) {
        bool expected = false;
        if (pendingUsed[i].compare_exchange_strong(expected, true)) {
            std::memcpy(pendingPaths[i], path.c_str(), path.size() + 1);
            return i;
        }
    }
    return -1;
}

void unregisterPending(int slot) {
    if (slot >= 0) pendingUsed[slot].store(false);
}

void unlinkAll() {
    for (int i = 0; i < kMaxPending; ++i)
        if (pendingUsed[i].load()) ::unlink(pendingPaths[i]);
}

void onInterrupt(int sig) {
    unlinkAll();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

std::string makeTempPath(const std::string& finalPath) {
    const auto slash = finalPath.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : finalPath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    for (int n = 0;; ++n) {
        std::string candidate = dir + "." + name + ".part" + std::to_string(::getpid());
        if (n > 0) candidate += "-" + std::to_string(n);
        if (::access(candidate.c_str(), F_OK) != 0) return candidate;
    }
}

}  // namespace

void discardPendingFiles() {
    unlinkAll();
    for (int i = 0; i < kMaxPending; ++i) pendingUsed[i].store(false);
}

void installInterruptCleanup() {
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    std::signal(SIGHUP, onInterrupt);
}

// ---------------------------------------------------------------------------

AudioReader::~AudioReader() {
    if (file_) sf_close(file_);
}

bool AudioReader::open(const std::string& path, std::string& error) {
    SF_INFO sf{};
    file_ = sf_open(path.c_str(), SFM_READ, &sf);
    if (!file_) {
        if (::access(path.c_str(), F_OK) != 0)
            error = "cannot open '" + path + "': " + std::strerror(errno);
        else
            error = "cannot read '" + path + "' as audio: " + sf_strerror(nullptr);
        return false;
    }
    info_.rate = sf.samplerate;
    info_.channels = sf.channels;
    info_.frames = sf.frames;
    info_.format = sf.format;
    return true;
}

int64_t AudioReader::read(float* interleaved, int64_t frames) {
    if (!file_ || frames <= 0) return 0;
    return sf_readf_float(file_, interleaved, frames);
}

// ---------------------------------------------------------------------------

PendingFile::PendingFile(std::string finalPath) : final_(std::move(finalPath)) {
    temp_ = makeTempPath(final_);
    slot_ = registerPending(temp_);
}

PendingFile::~PendingFile() { discard(); }

bool PendingFile::commit(std::string& error) {
    if (done_) return true;
    if (std::rename(temp_.c_str(), final_.c_str()) != 0) {
        error = "cannot write '" + final_ + "': " + std::strerror(errno);
        discard();
        return false;
    }
    done_ = true;
    unregisterPending(slot_);
    return true;
}

void PendingFile::discard() {
    if (done_) return;
    ::unlink(temp_.c_str());
    done_ = true;
    unregisterPending(slot_);
}

// ---------------------------------------------------------------------------

AudioWriter::~AudioWriter() {
    if (file_) sf_close(file_);
}

bool AudioWriter::open(PendingFile& target, const AudioInfo& info, std::string& error) {
    SF_INFO sf{};
    sf.samplerate = info.rate;
    sf.channels = info.channels;
    sf.format = info.format;
    if (!sf_format_check(&sf)) {
        error = "cannot write '" + target.finalPath() + "': libsndfile cannot write this format";
        return false;
    }
    file_ = sf_open(target.tempPath().c_str(), SFM_WRITE, &sf);
    if (!file_) {
        error = "cannot write '" + target.finalPath() + "': " + sf_strerror(nullptr);
        return false;
    }
    // Float input that goes to an integer format is clipped rather than
    // wrapped around.
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return true;
}

bool AudioWriter::write(const float* interleaved, int64_t frames, std::string& error) {
    if (frames <= 0) return true;
    if (sf_writef_float(file_, interleaved, frames) != frames) {
        error = std::string("write failed: ") + sf_strerror(file_);
        return false;
    }
    return true;
}

bool AudioWriter::close(std::string& error) {
    if (!file_) return true;
    const int rc = sf_close(file_);
    file_ = nullptr;
    if (rc != 0) {
        error = std::string("closing the output failed: ") + sf_error_number(rc);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------

bool readBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open '" + path + "': " + std::strerror(errno);
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read '" + path + "'";
        return false;
    }
    return true;
}

bool writeBytes(PendingFile& target, const std::vector<uint8_t>& bytes, std::string& error) {
    std::FILE* f = std::fopen(target.tempPath().c_str(), "wb");
    if (!f) {
        error = "cannot write '" + target.finalPath() + "': " + std::strerror(errno);
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const bool closed = std::fclose(f) == 0;
    if (!ok || !closed) {
        error = "cannot write '" + target.finalPath() + "'";
        return false;
    }
    return true;
}

}  // namespace vesk::render
