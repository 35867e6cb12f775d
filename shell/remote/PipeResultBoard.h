#pragma once

#include "shell/remote/PipeResultSnapshot.h"

#include <mutex>

namespace lumetra::remote {

// Where the frame and its pages publish the results that remote value queries read: written on
// the GUI or processing thread after each measurement, read by the server threads, which so never
// wait for a frame or touch a page.
class PipeResultBoard {
public:
    PipeResultSnapshot snapshot() const {
        std::lock_guard lock(m_mutex);
        return m_snapshot;
    }
    // Changes the published results in one step: readers see all of the change or none of it.
    template <class Change>
    void update(Change&& change) {
        std::lock_guard lock(m_mutex);
        change(m_snapshot);
    }

private:
    mutable std::mutex m_mutex;
    PipeResultSnapshot m_snapshot;
};

} // namespace lumetra::remote
