#include "resources/SoftwareVersion.h"

// The version is a header constant; this unit keeps it compiled into the core library.
namespace lumetra {
const char* softwareVersion() {
    return kSoftwareVersion;
}
} // namespace lumetra
