// The update server's version document: any body gives at most one version text, and only a
// version text can ever count as newer (it alone reaches the installer's address and file name).

#include "files/update/UpdateVersion.h"
#include "tests/fuzz/FuzzSupport.h"

#include <string_view>

using namespace lumetra::update;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const std::string latest = latestVersionFromDocument(body);
    const int result = CompareVersions(kBuiltInVersion, latest);
    LUMETRA_FUZZ_CHECK(result == 0 || result == 1 || result == 2);
    LUMETRA_FUZZ_CHECK((result == 2) == !isVersionText(latest));
    // The body itself taken as a version text obeys the same rule.
    LUMETRA_FUZZ_CHECK((CompareVersions(kBuiltInVersion, body) == 2) == !isVersionText(body));
    return 0;
}
