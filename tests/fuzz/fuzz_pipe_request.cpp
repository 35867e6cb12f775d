// Bytes from a remote-control client: split into messages as the server reads its socket, each
// request dispatched through the whole command table to a recording stand-in for the program.
// Every request gets a reply of bounded size.

#include "shell/remote/PipeCommandTable.h"
#include "shell/remote/PipeMessage.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/shell/remote/FakePipeContext.h"

using namespace lumetra::remote;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    test::FakePipeContext context;
    // The first byte picks the program's state, so that both sides of the state checks are run.
    if (size > 0) {
        const std::uint8_t state = data[0];
        context.camera = (state & 1) != 0;
        context.capturing = (state & 2) != 0;
        context.background = (state & 4) != 0;
        context.accessoryMode = (state & 8) != 0;
        context.crosshairPage = (state & 16) != 0;
        context.backgroundCapture = (state & 32) != 0;
        ++data;
        --size;
    }
    PipeMessageReader reader;
    // In two pieces, as a socket may deliver them.
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    reader.append(bytes.substr(0, size / 2));
    reader.append(bytes.substr(size / 2));
    while (auto message = reader.next()) {
        LUMETRA_FUZZ_CHECK(message->text.size() <= 3 * kPipeMessageMaxBytes);
        if (message->oversized) {
            continue;
        }
        const std::string reply = dispatchPipeRequest(context, message->text);
        LUMETRA_FUZZ_CHECK(!reply.empty());
        LUMETRA_FUZZ_CHECK(encodePipeMessage(reply).size() <= kPipeMessageMaxBytes);
    }
    return 0;
}
