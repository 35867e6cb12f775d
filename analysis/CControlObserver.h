#pragma once

#include "analysis/CObserver.h"
#include "analysis/Subject.h"

#include <atomic>

// Raised (1) when the diameter definition or the crosshair orientation changed while the M²
// layout is shown; the M² manual page polls it and resets it to 0.
extern std::atomic<int> g_definitionChanged;

// The observer that raises g_definitionChanged.
class CControlObserver : public CObserver, public Subject {
public:
    void Update() override;
};
