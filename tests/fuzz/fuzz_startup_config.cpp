// "PC-LumetraConfig.json" as start-up reads it: any content gives options, and a file that was
// not understood is rewritten to one that reads back to the same options.

#include "shell/StartupConfig.h"
#include "tests/fuzz/FuzzSupport.h"

#include <fstream>

using namespace lumetra::shell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto folder = lumetra::fuzz::scratchFolder() / "config";
    std::filesystem::create_directories(folder);
    {
        std::ofstream out(folder / kStartupConfigName, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const StartupConfigResult first = loadStartupConfig(folder);
    LUMETRA_FUZZ_CHECK(!first.path.empty());
    const StartupConfigResult second = loadStartupConfig(folder);
    LUMETRA_FUZZ_CHECK(second.options == first.options);
    LUMETRA_FUZZ_CHECK(!second.rewritten);
    return 0;
}
