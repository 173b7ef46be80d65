// The editor's view of the plug-in, and the make-up model that spreads one
// make-up control over Makeup Gain and Makeup Extension.
#include <algorithm>
#include <cmath>

#include "plugin/tarrow.h"

namespace VeskTarrow {

namespace {
bool gestureId(unsigned id) { return zovador::indexOfId(id) >= 0; }
}  // namespace

double Tarrow::uiGet(unsigned id) { return getParamNormalized(id); }

void Tarrow::uiBegin(unsigned id) {
    if (gestureId(id)) beginEdit(id);
}

void Tarrow::uiSet(unsigned id, double normalized) {
    // A refused value ends here, so the host hears nothing of it. Otherwise performEdit reports
    // what the slot now holds, not the caller's argument.
    if (setParamNormalized(id, normalized) != kResultOk) return;
    performEdit(id, mailbox[zovador::indexOfId(id)].load());
}

void Tarrow::uiEnd(unsigned id) {
    if (gestureId(id)) endEdit(id);
}

double Tarrow::uiMakeupDb() const {
    MakeupPair pair;
    if (!readMakeupPair(pair, 3)) return lastMakeupDb;  // the pair kept changing under the reads
    lastMakeupDb = zovador::makeupTotalDb(pair.makeup, pair.extension);
    return lastMakeupDb;
}

void Tarrow::uiSetMakeupDb(double db) {
    double m = 0.0, e = 0.0;
    if (zovador::makeupPairOf(db, m, e)) uiRestoreMakeup(m, e);
}

void Tarrow::uiRestoreMakeup(double makeupNormalized, double extensionNormalized) {
    // std::clamp would pass a NaN through, so it has to be dropped first. One bad value rejects
    // both, so the pair is not half changed.
    if (!std::isfinite(makeupNormalized) || !std::isfinite(extensionNormalized)) return;
    const double m = std::clamp(makeupNormalized, 0.0, 1.0);
    const double e = std::clamp(extensionNormalized, 0.0, 1.0);
    // Readers fall back on makeupSaved while makeupSeq is odd, so the old pair must be complete
    // before the first increment. From 4, the counter goes to 5 during the slot writes and to 6
    // after them; without that, a reader could join the new gain to the old extension.
    makeupSaved[0].store(mailbox[kMakeupGain].load());
    makeupSaved[1].store(mailbox[kMakeupExtension].load());
    makeupSeq.fetch_add(1);
    writeSlot(kMakeupGain, m);
    // The base class is called directly because the slot is already written. No performEdit
    // happens here; uiNotify reports the slot's value to the host.
    EditControllerEx1::setParamNormalized(kIds[kMakeupGain], m);
    writeSlot(kMakeupExtension, e);
    EditControllerEx1::setParamNormalized(kMakeupExtensionId, e);
    makeupSeq.fetch_add(1);
}

void Tarrow::uiNotify(unsigned id) {
    if (!gestureId(id)) return;
    performEdit(id, mailbox[zovador::indexOfId(id)].load());
}

uint32_t Tarrow::uiRetain() { return addRef(); }
uint32_t Tarrow::uiRelease() { return release(); }

double Tarrow::uiMeterDb() {
    // Each meter reading also retries a restart request that is still waiting to be posted.
    postRestart();
    return engine.meterDb.load();
}

bool Tarrow::uiExternalSidechainActive() const {
    const uint32_t flags = busFlags.load();
    return (flags & keyArranged) && (flags & keyActive);
}

}  // namespace VeskTarrow
