// A small offline VST 3 host: loads a bundle through the SDK's module
// loader, creates its first audio effect class, sets parameters by their own
// text, moves state streams, and processes audio block by block.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vesk::render {

struct ParamEntry {
    uint32_t id = 0;
    std::string title;
    int32_t steps = 0;
    int32_t flags = 0;
    double defaultValue = 0.0;
};

class PluginHost {
public:
    PluginHost();
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // Loads the bundle and creates and initializes the plug-in.
    bool load(const std::string& bundlePath, std::string& error);
    const std::string& pluginName() const;
    // The vendor of the module's factory (the name of its preset folder).
    const std::string& vendor() const;
    // The 16 bytes of the class id of the created plug-in class.
    const std::array<char, 16>& classId() const;

    const std::vector<ParamEntry>& params() const;
    // Finds a parameter by its title (case-insensitive); null when unknown.
    const ParamEntry* find(const std::string& title) const;
    double value(uint32_t id) const;
    double plain(uint32_t id, double normalized) const;
    std::string text(uint32_t id, double normalized) const;
    // Sets a parameter from text with the plug-in's own parsing.
    bool setByText(const ParamEntry& param, const std::string& text, std::string& error);

    bool loadState(const std::vector<uint8_t>& bytes, std::string& error);
    bool saveState(std::vector<uint8_t>& bytes, std::string& error);

    // Negotiates the buses (main: 1 or 2 channels; key: 0 for none, 1 or 2),
    // sets up processing at `rate`, activates and hands the parameter values
    // to the processor. Afterwards latency() holds the latency to compensate.
    bool start(double rate, int mainChannels, int keyChannels, int maxBlock, std::string& error);
    int latency() const;
    // True when the plug-in reported a latency change since start().
    bool latencyChangedWhileRunning() const;

    // Processes `frames` (<= maxBlock) frames. Buffers are planar; `key` may be
    // null when no key input is routed.
    bool process(const float* const* in, const float* const* key, float* const* out, int frames,
                 std::string& error);
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vesk::render
