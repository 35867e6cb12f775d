#pragma once
// The frame's look-ups of the camera list and of its settings pages, shared by its source files.

#include "analysis/CTabMeasure.h"
#include "camera/CCameraList.h"
#include "camera/CTabCamSetup.h"
#include "shell/CLumetraView.h"

#include <mutex>

namespace lumetra::shell {

inline bool cameraListed() {
    std::lock_guard lock(g_cameraList.m_fieldsMutex);
    return !g_cameraList.m_cameras.empty();
}

inline CTabCamSetup* setupPageOf(CLumetraView* view) {
    return view != nullptr ? qobject_cast<CTabCamSetup*>(view->page(CLumetraView::kCamSetup))
                           : nullptr;
}

inline CTabMeasure* measurePageOf(CLumetraView* view) {
    return view != nullptr ? qobject_cast<CTabMeasure*>(view->page(CLumetraView::kHome)) : nullptr;
}

} // namespace lumetra::shell
