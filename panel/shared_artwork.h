// The editor's artwork as read from the bundle's files, once per process:
// the panel photograph, the six overlays, the knobs' lighting model fitted
// from the photograph (on first use) and the bank of knob patch bases. It
// depends only on those files, so every editor of the process shares one,
// read-only; it lives while an editor or a plug-in instance holds it, and
// the files are decoded again only when none does or when they changed.
//
// Threads: acquire() and model() lock; everything else only reads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "panel/gdiplus.h"
#include "panel/hardware.h"
#include "panel/knobs.h"

namespace zovador {

class SharedArtwork {
public:
    // The artwork of the resource folder in use (Gdiplus::resourceFolder):
    // the one already loaded while its files are unchanged, else loaded
    // now. Never null; see panelUsable() and hardwareLoaded().
    static std::shared_ptr<SharedArtwork> acquire();
    // Artwork objects alive in the process.
    static int alive();

    SharedArtwork(const SharedArtwork&) = delete;
    SharedArtwork& operator=(const SharedArtwork&) = delete;
    ~SharedArtwork();

    // "approved-panel.png"; null when it did not load. Never modified.
    Gdiplus::Bitmap* panel() const { return panel_.get(); }
    // The photograph loaded at exactly 827 x 1902 pixels with a context.
    bool panelUsable() const;
    // The six overlays, all or none (ApprovedHardware::load).
    const ApprovedHardware& hardware() const { return hardware_; }
    bool hardwareLoaded() const { return hardwareLoaded_; }

    // The lighting model fitted from the photograph, fitted on the first
    // call; null when the photograph is unusable or the fit failed.
    const approved::Knobs* model() const;
    bool fitted() const;
    // Patch bases of the knobs, shared by the editors' patches.
    approved::PatchBank& patchBank() const { return bank_; }

    // A value that depends only on the artwork and a frame size (a scaled
    // photograph, say): built by `build` on first request and shared after
    // that. The latest value of each kind stays while the artwork lives;
    // older ones while someone holds them. `bytes` counts its memory.
    std::shared_ptr<const void> sized(int kind, int width, int height, size_t* bytes,
                                      const std::function<std::shared_ptr<const void>(size_t*)>& build) const;

    // Bytes of decoded pixels held: photograph, overlays, patch bases and
    // sized values.
    size_t bytes() const;

private:
    SharedArtwork() = default;
    void load();

    std::unique_ptr<Gdiplus::Bitmap> panel_;
    ApprovedHardware hardware_;
    bool hardwareLoaded_ = false;
    mutable std::mutex fitLock_;
    mutable std::unique_ptr<approved::Knobs> model_;
    mutable bool fitTried_ = false;
    mutable approved::PatchBank bank_;
    struct Sized {
        int kind;
        int width;
        int height;
        size_t bytes;
        std::weak_ptr<const void> value;
        std::shared_ptr<const void> latest;  // set for the kind's latest
    };
    mutable std::mutex sizedLock_;
    mutable std::vector<Sized> sized_;
    std::string folder_;
    std::string signature_;  // the files' identity when loaded
};

}  // namespace zovador
