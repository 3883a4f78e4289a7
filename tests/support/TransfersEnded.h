#pragma once
// Whether every download component below Owner (a window, a preview) has let its worker go: a
// test waits for this before the window goes, so that no worker outlives what it reports to.
#include "transfer/HTTPGet.h"

#include <QObject>

namespace galvora_test {

inline bool NoTransferRuns(const QObject& Owner) {
    for (const THTTPGet* get : Owner.findChildren<THTTPGet*>())
        if (get->Worker)
            return false;
    return true;
}

} // namespace galvora_test
