/*
 * Keeps the decoded artwork of the process in one object and hands it out through shared pointers.
 * A request stamps the files first, then reuses the remembered object if folder and stamps match,
 * or loads a new one. Images are filled before the object is published, while the model and the
 * sized values are built later, on demand, under their own locks. Holders of an older object keep
 * it after the files change, so several can be alive at once.
 */
#include "panel/shared_artwork.h"

#include "panel/module_files.h"

#include <algorithm>
#include <atomic>

namespace zovador {

namespace {

struct Registry {
    std::mutex lock;
    // Weak, so the registry itself does not keep the artwork in memory once its last holder lets
    // go.
    std::weak_ptr<SharedArtwork> current;
};

Registry& registry() {
    static Registry r;
    return r;
}

std::atomic<int>& aliveCount() {
    static std::atomic<int> n{0};
    return n;
}

// Identity of the artwork files as they lie in `folder` now: size, change
// time and inode of each, so that a replaced file is loaded anew.
std::string signatureOf(const std::string& folder) {
    std::string sig;
    auto add = [&](const char* name) {
        const std::string stamp = Gdiplus::fileStamp(folder + "/" + name);
        // A missing file counts as "-", so its later appearance changes the signature and causes a
        // reload.
        sig += stamp.empty() ? std::string("-") : stamp;
        sig += ';';
    };
    add(kPanelFile);
    for (int slot = 0; slot < ApprovedHardware::kSlotCount; ++slot) add(ApprovedHardware::fileName(slot));
    return sig;
}

}  // namespace

std::shared_ptr<SharedArtwork> SharedArtwork::acquire() {
    const std::string folder = Gdiplus::resourceFolder();
    // Taken before loading: if a file changes while it is being decoded, the stored signature is
    // the older one and the next call loads again.
    const std::string signature = signatureOf(folder);
    Registry& r = registry();
    // Held through load(), so two callers arriving together cannot both decode the files.
    std::lock_guard<std::mutex> hold(r.lock);
    if (std::shared_ptr<SharedArtwork> a = r.current.lock()) {
        if (a->folder_ == folder && a->signature_ == signature) return a;
    }
    std::shared_ptr<SharedArtwork> a(new SharedArtwork());
    a->folder_ = folder;
    a->signature_ = signature;
    a->load();
    r.current = a;
    return a;
}

int SharedArtwork::alive() { return aliveCount().load(); }

void SharedArtwork::load() {
    // Pairs with the decrement in the destructor, so load() must run exactly once for each object.
    aliveCount().fetch_add(1);
    loadPanelImage(panel_);
    hardwareLoaded_ = hardware_.load(nullptr);
}

SharedArtwork::~SharedArtwork() {
    sized_.clear();
    model_.reset();
    hardware_.reset();
    panel_.reset();
    aliveCount().fetch_sub(1);
}

bool SharedArtwork::panelUsable() const { return panelImageUsable(panel_.get()); }

const approved::Knobs* SharedArtwork::model() const {
    std::lock_guard<std::mutex> hold(fitLock_);
    if (!fitTried_) {
        // Set before the attempt, so a failed fit is remembered and not repeated on each call.
        fitTried_ = true;
        if (panelUsable()) {
            auto k = std::make_unique<approved::Knobs>();
            if (k->fitPanel(*panel_)) model_ = std::move(k);
        }
    }
    return model_.get();
}

bool SharedArtwork::fitted() const {
    std::lock_guard<std::mutex> hold(fitLock_);
    return model_ != nullptr;
}

std::shared_ptr<const void> SharedArtwork::sized(
    int kind, int width, int height, size_t* bytes,
    const std::function<std::shared_ptr<const void>(size_t*)>& build) const {
    // Stays locked while `build` runs, so `build` must not call sized() or bytes() on this object.
    std::lock_guard<std::mutex> hold(sizedLock_);
    for (const Sized& s : sized_) {
        if (s.kind != kind || s.width != width || s.height != height) continue;
        if (std::shared_ptr<const void> v = s.value.lock()) {
            if (bytes) *bytes = s.bytes;
            return v;
        }
    }
    size_t n = 0;
    std::shared_ptr<const void> v = build(&n);
    // A failed build is not stored and leaves the cached entries as they were, so the next request
    // tries again.
    if (!v) return nullptr;
    sized_.erase(std::remove_if(sized_.begin(), sized_.end(),
                                [](const Sized& s) { return !s.latest && s.value.expired(); }),
                 sized_.end());
    // Demotes the kind's previous latest value to its weak reference. If nobody holds it, its
    // memory goes now, but its entry stays until the clean-up of a later successful build.
    for (Sized& s : sized_)
        if (s.kind == kind) s.latest.reset();
    sized_.push_back(Sized{kind, width, height, n, v, v});
    if (bytes) *bytes = n;
    return v;
}

size_t SharedArtwork::bytes() const {
    size_t n = 0;
    {
        std::lock_guard<std::mutex> hold(sizedLock_);
        for (const Sized& s : sized_)
            if (!s.value.expired()) n += s.bytes;
    }
    if (panel_) n += size_t(panel_->stride) * size_t(panel_->height);
    for (const auto& image : hardware_.images)
        if (image) n += size_t(image->stride) * size_t(image->height);
    return n + bank_.bytes();
}

}  // namespace zovador
