#pragma once

// lumetra_jig_sim as its own process beside the program under test, its output read line by line.

#include "tests/e2e/RunningProgram.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>

namespace lumetra::e2e {

inline const QString kJigProgram = QStringLiteral(LUMETRA_BINARY_DIR "/lumetra_jig_sim");

class JigProgram {
public:
    explicit JigProgram(const QString& stateFile) {
        m_process.start(kJigProgram, {"--state", stateFile});
    }
    ~JigProgram() {
        m_process.write("quit\n");
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    JigProgram(const JigProgram&) = delete;
    JigProgram& operator=(const JigProgram&) = delete;

    // The next line that begins with `prefix` (earlier ones are passed over), or none when the
    // jig says nothing of the kind within `timeoutMs`.
    std::optional<QString> waitForLine(const QString& prefix, int timeoutMs = 60000) {
        for (;;) {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                m_lines << line;
                if (line.startsWith(prefix)) {
                    return line;
                }
            }
            if (!m_process.waitForReadyRead(timeoutMs)) {
                return std::nullopt;
            }
        }
    }

    // Every line the jig has written so far.
    QStringList lines() {
        waitForLine(QStringLiteral("\n"), 0); // no line begins so: reads what has come
        return m_lines;
    }

private:
    QProcess m_process;
    QStringList m_lines;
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
