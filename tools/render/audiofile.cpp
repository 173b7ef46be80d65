#include "tools/render/audiofile.h"

#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "tools/render/checks.h"

namespace vesk::render {

namespace {

// Temporary paths that a fatal signal must remove. Fixed storage, so that
// the signal handler touches no allocator. A slot is taken, then filled,
// then armed: the handler only reads armed slots, whose path is complete.
constexpr int kMaxPending = 16;
constexpr int kMaxPath = 4096;
enum : int { kFree = 0, kTaken = 1, kArmed = 2 };
char pendingPaths[kMaxPending][kMaxPath];
std::atomic<int> pendingState[kMaxPending];

int registerPending(const std::string& path) {
    if (path.size() >= kMaxPath) return -1;
    for (int i = 0; i < kMaxPending; ++i) {
        int expected = kFree;
        if (pendingState[i].compare_exchange_strong(expected, kTaken)) {
            std::memcpy(pendingPaths[i], path.c_str(), path.size() + 1);
            pendingState[i].store(kArmed);
            return i;
        }
    }
    return -1;
}

void unregisterPending(int slot) {
    if (slot >= 0) pendingState[slot].store(kFree);
}

void unlinkAll() {
    for (int i = 0; i < kMaxPending; ++i)
        if (pendingState[i].load() == kArmed) ::unlink(pendingPaths[i]);
}

// Every signal whose default action ends the process and that a handler may
// catch (SIGKILL and SIGSTOP cannot be caught).
constexpr int kFatalSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
    SIGPIPE,   SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,  SIGPWR,  SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// What each signal did before: SIG_DFL, or a handler of a runtime (a
// sanitizer) that is called after the cleanup.
struct sigaction previous[NSIG];

void onFatalSignal(int sig, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    unlinkAll();
    const struct sigaction& before = previous[sig];
    ::sigaction(sig, &before, nullptr);
    if (before.sa_flags & SA_SIGINFO) {
        before.sa_sigaction(sig, info, context);
    } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
        before.sa_handler(sig);
    } else {
        // The default action ends the process with this signal once the
        // handler returns (the signal is blocked until then).
        ::raise(sig);
    }
    errno = savedErrno;
}

void catchSignal(int sig) {
    if (sig <= 0 || sig >= NSIG) return;
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0) return;
    // A signal the caller ignores (nohup, a shell's trap '') stays ignored.
    if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) return;
    if ((old.sa_flags & SA_SIGINFO) && old.sa_sigaction == onFatalSignal) return;  // installed already
    previous[sig] = old;
    struct sigaction sa {};
    sa.sa_sigaction = onFatalSignal;
    sa.sa_flags = SA_SIGINFO | (old.sa_flags & SA_ONSTACK);
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
}

// A new, empty temporary file beside `finalPath`, created exclusively so
// that nothing already there (a file, a planted link) is opened instead.
std::string makeTempPath(const std::string& finalPath) {
    const auto slash = finalPath.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : finalPath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    for (int n = 0; n < 1000; ++n) {
        std::string candidate = dir + "." + name + ".part" + std::to_string(::getpid());
        if (n > 0) candidate += "-" + std::to_string(n);
        struct stat st {};
        if (::lstat(candidate.c_str(), &st) == 0) continue;
        return candidate;
    }
    return dir + "." + name + ".part" + std::to_string(::getpid());
}

}  // namespace

void discardPendingFiles() {
    unlinkAll();
    for (int i = 0; i < kMaxPending; ++i) pendingState[i].store(kFree);
}

void installInterruptCleanup() {
    for (int sig : kFatalSignals) catchSignal(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) catchSignal(sig);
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
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_ = makeTempPath(final_);
        // Registered before it exists, so that a signal in between leaves
        // nothing behind.
        slot_ = registerPending(temp_);
        const int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            created_ = true;
            return;
        }
        unregisterPending(slot_);
        slot_ = -1;
        if (errno != EEXIST) break;  // the writer that opens it reports why
    }
}

PendingFile::~PendingFile() { discard(); }

bool PendingFile::commit(std::string& error) {
    if (done_) return true;
    // The final path is checked again just before it is replaced: it may
    // have become something else than a regular file since the start.
    std::string why;
    if (!replaceable(final_, why)) {
        error = "cannot write '" + final_ + "': " + why;
        discard();
        return false;
    }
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
    if (created_) ::unlink(temp_.c_str());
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
