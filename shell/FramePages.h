/*
 * Finds the settings pages of a view by their page bit and returns them as their concrete classes,
 * and tells whether the camera list has entries. The look-ups accept a null view and return null
 * for it, so a caller can pass GetActiveView() straight in and test only the result.
 */
#pragma once
// The frame's look-ups of the camera list and of its settings pages, shared by its source files.

#include "analysis/CTabCLCalibration.h"
#include "analysis/CTabDivergence.h"
#include "analysis/CTabFixedCrosshair.h"
#include "analysis/CTabMeasure.h"
#include "analysis/CTabRelative.h"
#include "camera/CCameraList.h"
#include "camera/CTabCamSetup.h"
#include "shell/CLumetraView.h"

#include <mutex>

namespace lumetra::shell {

// The lock covers just this test; the list may change as soon as the function has returned.
inline bool cameraListed() {
    std::lock_guard lock(g_cameraList.m_fieldsMutex);
    return !g_cameraList.m_cameras.empty();
}

// qobject_cast gives null for a missing page and for one of another class alike, so one null test
// covers both.
inline CTabCamSetup* setupPageOf(CLumetraView* view) {
    return view != nullptr ? qobject_cast<CTabCamSetup*>(view->page(CLumetraView::kCamSetup))
                           : nullptr;
}

inline CTabMeasure* measurePageOf(CLumetraView* view) {
    return view != nullptr ? qobject_cast<CTabMeasure*>(view->page(CLumetraView::kHome)) : nullptr;
}

// Page and bit must belong together: a mismatched pair compiles but yields null.
template <class Page>
Page* optionPageOf(CLumetraView* view, unsigned bit) {
    return view != nullptr ? qobject_cast<Page*>(view->page(bit)) : nullptr;
}
inline CTabRelative* relativePageOf(CLumetraView* view) {
    return optionPageOf<CTabRelative>(view, CLumetraView::kRelative);
}
inline CTabDivergence* divergencePageOf(CLumetraView* view) {
    return optionPageOf<CTabDivergence>(view, CLumetraView::kDivergence);
}
inline CTabCLCalibration* lensPageOf(CLumetraView* view) {
    return optionPageOf<CTabCLCalibration>(view, CLumetraView::kCameraLens);
}
inline CTabFixedCrosshair* fixedCrosshairPageOf(CLumetraView* view) {
    return optionPageOf<CTabFixedCrosshair>(view, CLumetraView::kFixedCrosshair);
}

} // namespace lumetra::shell
