// The interface through which the editor reaches the plug-in: parameter
// values, host edit gestures, the combined make-up gain, the meter and the
// key-input lamp, and the reference that keeps the plug-in alive.
#pragma once

#include <cstdint>

namespace zovador {

class UiHost {
public:
    virtual double uiGet(unsigned id) = 0;
    virtual void uiBegin(unsigned id) = 0;
    virtual void uiSet(unsigned id, double normalized) = 0;
    virtual void uiEnd(unsigned id) = 0;
    virtual double uiMakeupDb() const = 0;
    virtual void uiSetMakeupDb(double db) = 0;
    virtual void uiRestoreMakeup(double makeupNormalized, double extensionNormalized) = 0;
    virtual void uiNotify(unsigned id) = 0;
    virtual uint32_t uiRetain() = 0;
    virtual uint32_t uiRelease() = 0;
    virtual double uiMeterDb() = 0;
    virtual bool uiExternalSidechainActive() const = 0;
    virtual ~UiHost() = default;
};

}  // namespace zovador
