/*
 * Runs every area's install step in two fixed passes, one before the frame exists and one with the
 * frame in hand, and supplies the memory, disk and AC line readings itself. Those readings are
 * taken on each call and not cached.
 */
#include "shell/assembly/ApplicationAssembly.h"

#include "platform/PowerStatus.h"
#include "platform/SystemMemory.h"
#include "shell/FrameHosts.h"
#include "shell/ProgressDialogSink.h"

#include <QStorageInfo>

#include <algorithm>

namespace lumetra::assembly {

namespace {

class PlatformSystemSources final : public shell::SystemSourcesHost {
public:
    std::optional<double> freePhysicalMegabytes() const override {
        return platform::availablePhysicalMegabytes();
    }
    std::optional<std::uint64_t> freeDiskBytes(const std::filesystem::path& folder) const override {
        namespace fs = std::filesystem;
        fs::path path = folder;
        std::error_code ec;
        // Free space can be asked for a folder not made yet, so the nearest existing ancestor
        // answers: with only /data present, /data/new/run climbs to /data. A root is its own
        // parent and would loop for ever without the break; a relative path ends empty.
        while (!path.empty() && !fs::exists(path, ec)) {
            const fs::path parent = path.parent_path();
            if (parent == path) {
                break;
            }
            path = parent;
        }
        const QStorageInfo storage(QString::fromStdString(path.string()));
        if (!storage.isValid()) {
            return std::nullopt;
        }
        // A negative count is raised to 0 before the cast, since -1 as an unsigned value would
        // read as an enormous free space.
        return static_cast<std::uint64_t>(std::max<qint64>(storage.bytesAvailable(), 0));
    }
    int acLineStatus() const override { return platform::acLineStatus(); }
};

PlatformSystemSources g_systemSources;

} // namespace

void installSystemSourcesBeforeFrame() {
    shell::frameHosts().install(g_systemSources);
}

void installBeforeFrame() {
    installSystemSourcesBeforeFrame();
    installAcquisitionBeforeFrame();
    installOptionPagesBeforeFrame();
    installDisplayBeforeFrame();
    installRemoteBeforeFrame();
    installFilesBeforeFrame();
    installCommandsBeforeFrame();
    installStageBeforeFrame();
    installM2PagesBeforeFrame();
    installM2ToolsBeforeFrame();
    installUpdateBeforeFrame();
    shell::installProgressDialogSink();
}

void installOnFrame(CMainFrame& frame) {
    installDisplayOnFrame(frame);
    installAcquisitionOnFrame(frame);
    installDeviceChangeOnFrame(frame);
    installRemoteOnFrame(frame);
    installCommandsOnFrame(frame);
    installFilesOnFrame(frame);
    installReportsOnFrame(frame);
    installM2OnFrame(frame);
    installManualM2OnFrame(frame);
    installUpdateOnFrame(frame);
}

} // namespace lumetra::assembly
