/*
 * Turns each notification into a raised flag; repeats before a reset merge.
 */
#include "analysis/CControlObserver.h"

std::atomic<int> g_definitionChanged{0};

void CControlObserver::Update() {
    g_definitionChanged = 1;
}
