#pragma once

// One PC-Lumetra under test with private home, data, config and runtime folders and the simulated
// USB bus, reached through its pipes by lumetra_pipe_client as another program would reach it.
// Linked instances (lumetra_linked_instance) also take frame commands on stdin and report on
// stdout; instances that must find each other's pipes share one runtime folder.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "support/ClosedPort.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace lumetra::e2e {

inline const QString kProgram = QStringLiteral(LUMETRA_BINARY_DIR "/PC-Lumetra");
inline const QString kLinkedProgram = QStringLiteral(LUMETRA_BINARY_DIR "/lumetra_linked_instance");
inline const QString kClient = QStringLiteral(LUMETRA_BINARY_DIR "/lumetra_pipe_client");
inline const QString kRemotePipe = QStringLiteral("pipe_lumetra");

class RunningProgram {
public:
    struct Options {
        bool autoConnect = true;
        bool pipelineOn = true;
        // Runs lumetra_linked_instance, whose stdin and stdout the test then uses.
        bool linked = false;
        // A 0700 folder for the sockets shared with other instances; empty: a private one.
        QString runtimeDir;
        // The program's command line, further profile lines ("Key=value" of its [Service] group)
        // and further environment entries.
        QStringList arguments = {};
        QStringList serviceSettings = {};
        QStringList environment = {};
    };

    // `scenario` is the simulated bus: a scenario file's JSON text.
    RunningProgram(const std::string& scenario, bool autoConnect)
        : RunningProgram(scenario, Options{.autoConnect = autoConnect, .runtimeDir = {}}) {}

    RunningProgram(const std::string& scenario, const Options& options) : m_linked(options.linked) {
        namespace fs = std::filesystem;
        const fs::path root = m_root.path().toStdString();
        for (const char* sub : {"home", "data/Norvexa", "config", "runtime"}) {
            fs::create_directories(root / sub);
        }
        fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        const auto flag = [](bool on) { return on ? "true" : "false"; };
        std::ofstream(root / "data/Norvexa/PC-LumetraConfig.json")
            << "{\"startup\": {\"auto_connect\": " << flag(options.autoConnect)
            << ", \"minimize\": false, \"pipeline_on\": " << flag(options.pipelineOn) << "}}";
        std::ofstream(root / "scenario.json") << scenario;
        // The update check and its connection test reach a port that refuses them.
        fs::create_directories(root / "config/Local AppWizard-Generated Applications");
        std::ofstream(root / "config/Local AppWizard-Generated Applications/PC-Lumetra.conf")
            << "[Update]\nWebHost=" << m_updateServer.hostAndPort()
            << "\nProbeAddress=" << m_updateServer.hostAndPort() << "\n";
        if (!options.serviceSettings.isEmpty()) {
            std::ofstream(root / "config/Local AppWizard-Generated Applications/PC-Lumetra.conf",
                          std::ios::app)
                << "[Service]\n"
                << options.serviceSettings.join('\n').toStdString() << "\n";
        }

        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert("HOME", path("home"));
        m_env.insert("XDG_DATA_HOME", path("data"));
        m_env.insert("XDG_CONFIG_HOME", path("config"));
        m_env.insert("XDG_RUNTIME_DIR",
                     options.runtimeDir.isEmpty() ? path("runtime") : options.runtimeDir);
        m_env.insert("LUMETRA_SIMULATE", path("scenario.json"));
        // The program may be ended from outside; its leak report at that point says nothing.
        m_env.insert("ASAN_OPTIONS", "detect_leaks=0");
        for (const QString& entry : options.environment) {
            m_env.insert(entry.section('=', 0, 0), entry.section('=', 1));
        }
        m_program.setProcessEnvironment(m_env);
        m_program.setProcessChannelMode(m_linked ? QProcess::ForwardedErrorChannel
                                                 : QProcess::ForwardedChannels);
        m_program.start(m_linked ? kLinkedProgram : kProgram, options.arguments);
    }

    ~RunningProgram() {
        if (m_program.state() != QProcess::NotRunning) {
            if (m_linked) {
                m_program.closeWriteChannel(); // the end of its inlet closes the frame
                m_program.waitForFinished(20000);
            }
            if (m_program.state() != QProcess::NotRunning) {
                m_program.terminate();
            }
            if (!m_program.waitForFinished(20000)) {
                m_program.kill();
                m_program.waitForFinished(5000);
            }
        }
    }

    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    QString path(const char* sub) const { return m_root.filePath(sub); }
    bool started() { return m_program.waitForStarted(20000); }
    bool running() const { return m_program.state() == QProcess::Running; }
    qint64 pid() const { return m_program.processId(); }

    // One connection to `pipe`, every request in turn; each reply on its own line.
    QStringList ask(const QStringList& requests, int timeoutMs = 20000,
                    const QString& pipe = kRemotePipe) const {
        QProcess client;
        client.setProcessEnvironment(m_env);
        client.start(kClient, QStringList{"--pipe", pipe, "--timeout", QString::number(timeoutMs)} +
                                  requests);
        client.waitForFinished(timeoutMs * (requests.size() + 1));
        QStringList lines = QString::fromUtf8(client.readAllStandardOutput()).split('\n');
        lines.removeAll(QString());
        return lines;
    }

    // A server exists once the program has built its frame and started it; until then the client
    // cannot connect. Polls until it answers or the program has had a minute.
    bool waitForPipe(const QString& pipe = kRemotePipe) {
        return pollUntil(
            [&] { return ask({"*VER"}, 2000, pipe) == QStringList{"Version 1.08.04"}; });
    }

    // Asks `request` on `pipe` until the reply is `expected` or a minute has passed; the last
    // reply.
    QStringList askUntil(const QString& request, const QStringList& expected,
                         const QString& pipe = kRemotePipe) {
        QStringList reply;
        pollUntil([&] { return (reply = ask({request}, 5000, pipe)) == expected; });
        return reply;
    }

    // The X and Y diameters ("*GV4", "*GV5") once the beam is measured below saturation: capture
    // starts at the longest exposure and auto-exposure then brings the peak below full scale, so
    // they are read from the first two polls in a row that see an unsaturated peak (before the
    // first measured frame every value reads -1). Empty when that does not happen in two minutes.
    QStringList settledDiameters(const QString& pipe = kRemotePipe) {
        QStringList diameters;
        int unsaturated = 0;
        pollUntil(
            [&] {
                const QStringList read = ask({"*MEAPKSAT", "*GV4", "*GV5"}, 5000, pipe);
                const double peak = read.isEmpty() ? -1.0 : read[0].toDouble();
                unsaturated = peak > 0 && peak < 100 && read.size() == 3 ? unsaturated + 1 : 0;
                diameters = read.mid(1);
                return unsaturated == 2;
            },
            std::chrono::seconds(120));
        return unsaturated == 2 ? diameters : QStringList{};
    }

    // Polls `done` every 100 ms while the program runs, for at most `limit`.
    template <typename Done>
    bool pollUntil(Done done, std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (m_program.state() == QProcess::NotRunning) {
                return false;
            }
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // --- Linked instances ------------------------------------------------------------------
    // Sends one line to the program's inlet.
    void send(const QString& line) {
        m_program.write((line + '\n').toUtf8());
        m_program.waitForBytesWritten(5000);
    }

    // The next output line that begins with `prefix` (earlier ones are passed over), or none
    // when the program ends or says nothing of the kind in time.
    std::optional<QString> waitForLine(const QString& prefix, int timeoutMs = 60000) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            while (m_next < m_output.size()) {
                const QString line = m_output[m_next++];
                if (line.startsWith(prefix)) {
                    return line;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0 || !readOutput(static_cast<int>(left))) {
                return std::nullopt;
            }
        }
    }

    // Runs frame command `id` and waits until it has returned.
    bool command(int id) {
        const QString done = QStringLiteral("done command %1").arg(id);
        send(QStringLiteral("command %1").arg(id));
        return waitForLine(done) == done;
    }

    // Every line the program has written so far.
    QStringList output() {
        readOutput(0);
        return m_output;
    }

    // Closes the frame as a user would and waits for the program to end: its exit code, or
    // nothing when it has not ended within `timeoutMs`.
    std::optional<int> close(int timeoutMs = 60000) {
        send(QStringLiteral("close"));
        if (!m_program.waitForFinished(timeoutMs)) {
            return std::nullopt;
        }
        return m_program.exitStatus() == QProcess::NormalExit ? m_program.exitCode() : -1;
    }

private:
    // Takes what the program has written; waits up to `timeoutMs` for more when nothing is
    // there. False once the program has ended and nothing is left.
    bool readOutput(int timeoutMs) {
        if (m_program.bytesAvailable() == 0 && timeoutMs > 0 &&
            !m_program.waitForReadyRead(timeoutMs)) {
            return false;
        }
        m_partial += m_program.readAllStandardOutput();
        for (qsizetype end = m_partial.indexOf('\n'); end >= 0; end = m_partial.indexOf('\n')) {
            m_output << QString::fromUtf8(m_partial.left(end));
            m_partial.remove(0, end + 1);
        }
        return true;
    }

    QTemporaryDir m_root;

    lumetra::test::ClosedPort m_updateServer;
    QProcessEnvironment m_env;
    QProcess m_program;
    bool m_linked = false;
    QByteArray m_partial;
    QStringList m_output;
    qsizetype m_next = 0;
};

} // namespace lumetra::e2e
