#pragma once

#include <optional>
#include <string_view>

namespace lumetra::platform {

// Physical memory the system can still hand out without swapping, in megabytes of 10^6 bytes;
// none when the system does not say.
std::optional<double> availablePhysicalMegabytes();
// The same figure read from the text of /proc/meminfo ("MemAvailable:  123456 kB").
std::optional<double> availableMegabytesFromMeminfo(std::string_view meminfo);

// Hands the pages of freed memory back to the system. The C library keeps what a large free
// left inside its heaps (below the top of a heap, or under its trim threshold) for later
// allocations; after a large buffer has gone for good (a capture stopped, an image buffer
// emptied) that memory would stay resident. Costs a walk over the free lists: not for every
// frame.
void returnFreedMemory();

// Gives every block of a megabyte or more pages of its own, handed back to the system when it is
// freed. By default the C library raises that threshold to the size of each large block freed,
// so the frames, pictures and textures that come and go (16 MB each) end up in heaps that keep
// their pages resident after them. Called once at start-up, before the threads run.
void keepLargeBlocksApart();

} // namespace lumetra::platform
