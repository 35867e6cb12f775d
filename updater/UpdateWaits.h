#pragma once

#include <chrono>

namespace lumetra::updater {

// Every wait of the update in one table, so that tests can shorten them.
struct UpdateWaits {
    using Duration = std::chrono::milliseconds;

    // Before the programming image is loaded (the controller settles after it is plugged).
    Duration beforeLoad{3000};
    // After the download: at least this long, and on until the programmer is on the bus ...
    Duration afterLoad{1000};
    // ... but no longer than this from the end of the download.
    Duration programmerArrival{10000};
    // Between the erase and the write.
    Duration beforeWrite{1000};
    // The coordinator looks at a step's done flag at least this often (it also looks as soon as
    // the step ends).
    Duration doneLook{2000};
    // A sector whose erase status is still busy after this long has failed.
    Duration eraseTimeout{10000};
};

} // namespace lumetra::updater
