#pragma once

// lumetra_jig_sim as its own process beside the program under test, its output read line by line.

#include "tests/e2e/RunningProgram.h"
#include "tests/e2e/SimulatorProcess.h"

#include <QString>
#include <QStringList>

#include <string>

namespace lumetra::e2e {

inline const QString kJigProgram = QStringLiteral(LUMETRA_BINARY_DIR "/lumetra_jig_sim");

class JigProgram : public SimulatorProcess {
public:
    explicit JigProgram(const QString& stateFile)
        : SimulatorProcess(kJigProgram, {"--state", stateFile}) {}
};

// PC-Lumetra in service mode, its production share at `share` and the jig on `jigPort`.
inline RunningProgram::Options serviceModeOptions(const std::string& share,
                                                  const QString& jigPort) {
    return RunningProgram::Options{
        .autoConnect = true,
        .pipelineOn = false,
        .linked = true,
        .runtimeDir = {},
        .arguments = {"/NVXSERVICE"},
        .serviceSettings = {"ProductionServer=" + QString::fromStdString(share)},
        .environment = {"LUMETRA_SERIAL_PORTS=" + jigPort}};
}

// Waits until the camera search has connected the camera and opened the Utility Tools on it:
// the program's last answer, "tools open SERIAL" once they are open.
inline QString waitForServiceTools(RunningProgram& program, const QString& serial) {
    QString tools;
    program.pollUntil([&] {
        program.send("tools");
        tools = program.waitForLine("tools ").value_or(QString());
        return tools == "tools open " + serial;
    });
    return tools;
}

} // namespace lumetra::e2e
