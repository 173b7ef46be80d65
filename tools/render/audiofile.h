// Audio files through libsndfile, and outputs that appear only when complete:
// every file the tool writes goes to a temporary name beside its final path
// and is renamed into place once it is whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace vesk::render {

struct AudioInfo {
    int rate = 0;
    int channels = 0;
    int64_t frames = 0;
    int format = 0;  // libsndfile major format | subtype
};

class AudioReader {
public:
    AudioReader() = default;
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    bool open(const std::string& path, std::string& error);
    const AudioInfo& info() const { return info_; }
    // Reads up to `frames` interleaved frames; returns the number read.
    int64_t read(float* interleaved, int64_t frames);

private:
    SNDFILE* file_ = nullptr;
    AudioInfo info_;
};

// A file that is written under a temporary name and renamed into place by
// commit(). Until then the final path is untouched; destruction without
// commit removes the temporary file.
class PendingFile {
public:
    explicit PendingFile(std::string finalPath);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::string& finalPath() const { return final_; }
    const std::string& tempPath() const { return temp_; }
    bool commit(std::string& error);
    void discard();

private:
    std::string final_;
    std::string temp_;
    int slot_ = -1;
    bool created_ = false;
    bool done_ = false;
};

class AudioWriter {
public:
    AudioWriter() = default;
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    // Opens the temporary file of `target` for writing in the given format.
    bool open(PendingFile& target, const AudioInfo& info, std::string& error);
    bool write(const float* interleaved, int64_t frames, std::string& error);
    bool close(std::string& error);

private:
    SNDFILE* file_ = nullptr;
};

// Removes every pending temporary file when a signal ends the process: every
// catchable signal whose default action is to end it, except those that are
// ignored or already handled when this is called.
void installInterruptCleanup();
// Removes every pending temporary file now (before an early exit).
void discardPendingFiles();

// Writes `bytes` into the temporary file of `target` (the caller commits it).
bool writeBytes(PendingFile& target, const std::vector<uint8_t>& bytes, std::string& error);

}  // namespace vesk::render
