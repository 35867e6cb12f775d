#pragma once

// What became of one call of the per-frame pipeline.
enum class FrameResult {
    // The camera had no new frame: nothing changed.
    NoNewFrame,
    // The frame went the whole road.
    Processed,
};
