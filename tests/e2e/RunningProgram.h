#pragma once

// One PC-Lumetra under test with private home, data, config and runtime folders and the simulated
// USB bus, reached through its pipes by lumetra_pipe_client as another program would reach it.
// Linked instances (lumetra_linked_instance) also take frame commands on stdin and report on
// stdout; instances that must find each other's pipes share one runtime folder.
//
// The program ends as a user ends it, its main window closed (close(), or at the latest when the
// RunningProgram goes), and the test fails when it then does not end by itself, crashes, ends
// with a status other than the expected one (0 unless expectExitCode() says otherwise), or wrote
// a sanitizer report (a leak, a race, ...) to stderr. Its stderr is kept in a file of its folder
// and passed on to the test's stderr when it has ended.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "support/ClosedPort.h"
#include "tests/e2e/ProcessChecks.h"

#include <gtest/gtest.h>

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
inline const QString kCloseWindow = QStringLiteral(LUMETRA_BINARY_DIR "/lumetra_close_window");
inline const QString kKeepLibraries =
    QStringLiteral(LUMETRA_BINARY_DIR "/liblumetra_keep_libraries.so");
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
        // Leaks are checked as for the unit tests, with only the system libraries suppressed,
        // also when the test program is started without the check's environment.
        if (!m_env.value("LSAN_OPTIONS").contains("suppressions=")) {
            m_env.insert("LSAN_OPTIONS",
                         "suppressions=" LUMETRA_FIXTURES_DIR "/../lsan.supp:print_suppressions=0");
        }
        // Allocation stacks are taken by the frame-pointer walk, whatever the caller's
        // ASAN_OPTIONS say. The software renderer registers the unwind tables of the code it
        // compiles and the unwinder allocates while it holds its own lock; recorded through the
        // unwinder (fast_unwind_on_malloc=0), that allocation waits for the same lock on the same
        // thread, and the GUI thread stops for good in its first paints.
        const QString asan = m_env.value("ASAN_OPTIONS");
        m_env.insert("ASAN_OPTIONS",
                     (asan.isEmpty() ? QString() : asan + ':') + "fast_unwind_on_malloc=1");
        // Libraries stay mapped to the end, where the leak check names them (keep_libraries.c);
        // a sanitizer's runtime must come first among the preloaded ones.
        m_env.insert("LD_PRELOAD", (sanitizerRuntime() + ' ' + kKeepLibraries).trimmed());
        if (!m_env.value("TSAN_OPTIONS").contains("suppressions=")) {
            m_env.insert("TSAN_OPTIONS", "suppressions=" LUMETRA_FIXTURES_DIR
                                         "/../tsan.supp:second_deadlock_stack=1");
        }
        for (const QString& entry : options.environment) {
            const QString name = entry.section('=', 0, 0);
            QString value = entry.section('=', 1);
            // A test's own preloads (an emulation's, after the sanitizer's runtime) keep the
            // libraries mapped too.
            if (name == "LD_PRELOAD" && !value.contains(kKeepLibraries)) {
                value = (value + ' ' + kKeepLibraries).trimmed();
            }
            m_env.insert(name, value);
        }
        m_program.setProcessEnvironment(m_env);
        m_program.setProcessChannelMode(m_linked ? QProcess::SeparateChannels
                                                 : QProcess::ForwardedOutputChannel);
        m_program.setStandardErrorFile(path("stderr.txt"));
        m_program.start(m_linked ? kLinkedProgram : kProgram, options.arguments);
    }

    ~RunningProgram() { finish(); }

    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    QString path(const char* sub) const { return m_root.filePath(sub); }
    bool started() { return m_program.waitForStarted(20000); }
    // The exit status the program is to end with (0 unless said otherwise).
    void expectExitCode(int code) { m_expectedExit = code; }
    bool running() const { return m_program.state() == QProcess::Running; }
    qint64 pid() const { return m_program.processId(); }

    // The address or thread sanitizer's runtime this test program runs with (the programs under
    // test were built with the same), or empty; a test's own LD_PRELOAD names it first.
    static QString sanitizerRuntime() {
        std::ifstream maps("/proc/self/maps");
        std::string line;
        while (std::getline(maps, line)) {
            const auto slash = line.find('/');
            if (slash != std::string::npos && (line.find("/libasan.so") != std::string::npos ||
                                               line.find("/libtsan.so") != std::string::npos)) {
                return QString::fromStdString(line.substr(slash));
            }
        }
        return {};
    }

    // One connection to `pipe`, every request in turn; each reply on its own line.
    QStringList ask(const QStringList& requests, int timeoutMs = 20000,
                    const QString& pipe = kRemotePipe) const {
        QProcess client;
        client.setProcessEnvironment(m_env);
        client.start(kClient, QStringList{"--pipe", pipe, "--timeout", QString::number(timeoutMs)} +
                                  requests);
        client.waitForFinished(timeoutMs * (requests.size() + 1));
        const QList<QByteArray> report = sanitizerReportLines(client.readAllStandardError());
        if (!report.isEmpty()) {
            ADD_FAILURE() << "lumetra_pipe_client wrote a sanitizer report: "
                          << report.front().toStdString();
        }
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

    // Clicks the ribbon's element `id` as a user would: its check mark after the click ("0" or
    // "1"), "disabled" when the ribbon shows it disabled, "unknown" when it has no such element.
    QString ribbon(int id) {
        const QString prefix = QStringLiteral("ribbon %1 ").arg(id);
        send(prefix.trimmed());
        return waitForLine(prefix).value_or(QString()).mid(prefix.size());
    }

    // The title of the dialog in front of the linked instance, "none" when no dialog is.
    QString modalTitle() {
        const QString prefix = QStringLiteral("modal ");
        send(prefix.trimmed());
        return waitForLine(prefix).value_or(QString()).mid(prefix.size());
    }

    // Every line the program has written so far.
    QStringList output() {
        readOutput(0);
        return m_output;
    }

    // Closes the main window as a user would and waits for the program to end: its exit code
    // (-1 after a crash), or nothing when it has not ended within `timeoutMs`. A linked instance
    // closes its frame on the command of its inlet; PC-Lumetra itself is sent the window
    // manager's close message. Either is asked again every second until the program ends, as a
    // user presses the close button again: a window not shown yet cannot be closed, and a close
    // during a print preview ends the preview only.
    std::optional<int> close(int timeoutMs = 60000) {
        if (m_program.state() != QProcess::NotRunning) {
            const auto deadline =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            do {
                if (m_linked) {
                    send(QStringLiteral("close"));
                } else {
                    QProcess::execute(kCloseWindow, {QString::number(m_program.processId())});
                }
            } while (!m_program.waitForFinished(1000) &&
                     std::chrono::steady_clock::now() < deadline);
        }
        if (m_program.state() != QProcess::NotRunning) {
            return std::nullopt;
        }
        return m_program.exitStatus() == QProcess::NormalExit ? m_program.exitCode() : -1;
    }

    // Ends the program as close() does unless it has ended, and fails the test when it does not
    // end by itself, crashed, ended with another status than expected or wrote a sanitizer
    // report; its stderr then goes to the test's. Once only; the destructor calls it too.
    void finish() {
        if (m_finished || (m_program.state() == QProcess::NotRunning && !everStarted())) {
            m_finished = true;
            return;
        }
        m_finished = true;
        const QString name =
            m_linked ? QStringLiteral("lumetra_linked_instance") : QStringLiteral("PC-Lumetra");
        const bool ended = close(kEndTimeoutMs).has_value();
        if (!ended) {
            ADD_FAILURE() << name.toStdString() << " did not end within " << kEndTimeoutMs / 1000
                          << " s of its main window being closed; its threads were at:\n"
                          << threadStacks(m_program.processId()).toStdString();
            m_program.kill();
            m_program.waitForFinished(5000);
        }
        QFile file(path("stderr.txt"));
        const QByteArray errors = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        passOnErrors(name, errors);
        if (ended) {
            expectCleanEnd(name, m_program, errors, m_expectedExit);
        } else {
            const QList<QByteArray> report = sanitizerReportLines(errors);
            if (!report.isEmpty()) {
                ADD_FAILURE() << name.toStdString() << " wrote a sanitizer report to stderr: "
                              << report.front().toStdString();
            }
        }
    }

private:
    // Every thread's stack of the running process `pid` as the debugger reads it, for a program
    // that hangs; a line saying why not when the debugger is missing or cannot attach.
    static QString threadStacks(qint64 pid) {
        QProcess gdb;
        gdb.setProcessChannelMode(QProcess::MergedChannels);
        gdb.start(QStringLiteral("gdb"),
                  {QStringLiteral("-nx"), QStringLiteral("-batch"), QStringLiteral("-p"),
                   QString::number(pid), QStringLiteral("-ex"),
                   QStringLiteral("thread apply all bt 40")});
        if (!gdb.waitForStarted(5000)) {
            return QStringLiteral("(no debugger to read them)");
        }
        if (!gdb.waitForFinished(90000)) {
            gdb.kill();
            gdb.waitForFinished(5000);
        }
        QStringList kept;
        for (const QString& line : QString::fromLocal8Bit(gdb.readAll()).split(u'\n')) {
            if (line.startsWith(u'#') || line.startsWith(QStringLiteral("Thread "))) {
                kept.append(line);
            }
        }
        return kept.isEmpty() ? QStringLiteral("(the debugger could not attach)")
                              : kept.join(u'\n');
    }

    // A sanitized program's exit (its leak check, the threads' ends) takes a while.
    static constexpr int kEndTimeoutMs = 120000;

    // Whether the program was ever started (a failed start leaves nothing to end or check).
    bool everStarted() const { return m_program.error() != QProcess::FailedToStart; }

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
    bool m_finished = false;
    int m_expectedExit = 0;
    QByteArray m_partial;
    QStringList m_output;
    qsizetype m_next = 0;
};

} // namespace lumetra::e2e
