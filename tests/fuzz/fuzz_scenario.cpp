// The simulator's scenario file (LUMETRA_SIMULATE=path): parsed into a scenario or refused with
// a reason.

#include "simulators/SimulatorScenario.h"
#include "tests/fuzz/FuzzSupport.h"

using lumetra::simulators::SimulatorScenario;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    const auto scenario =
        SimulatorScenario::parse(std::string(reinterpret_cast<const char*>(data), size), error);
    if (!scenario) {
        LUMETRA_FUZZ_CHECK(!error.empty());
    }
    return 0;
}
