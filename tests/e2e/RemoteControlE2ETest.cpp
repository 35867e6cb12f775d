// PC-Lumetra under test, driven through its remote-control pipe by lumetra_pipe_client, as another
// program would drive it. Each test runs the real program with private home, data, config and
// runtime folders, "pipeline_on" set and the simulated USB bus.

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const QString kProgram = QStringLiteral(LUMETRA_BINARY_DIR "/PC-Lumetra");
const QString kClient = QStringLiteral(LUMETRA_BINARY_DIR "/lumetra_pipe_client");

struct Exchange {
    const char* request;
    const char* reply;
};

// One running PC-Lumetra with its own folders.
class RunningProgram {
public:
    // `scenario` is the simulated bus: a scenario file's JSON text.
    RunningProgram(const std::string& scenario, bool autoConnect) {
        const fs::path root = m_root.path().toStdString();
        for (const char* sub : {"home", "data/Norvexa", "config", "runtime"}) {
            fs::create_directories(root / sub);
        }
        fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        std::ofstream(root / "data/Norvexa/PC-LumetraConfig.json")
            << "{\"startup\": {\"auto_connect\": " << (autoConnect ? "true" : "false")
            << ", \"minimize\": false, \"pipeline_on\": true}}";
        std::ofstream(root / "scenario.json") << scenario;

        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert("HOME", path("home"));
        m_env.insert("XDG_DATA_HOME", path("data"));
        m_env.insert("XDG_CONFIG_HOME", path("config"));
        m_env.insert("XDG_RUNTIME_DIR", path("runtime"));
        m_env.insert("LUMETRA_SIMULATE", path("scenario.json"));
        // The program is ended from outside; its leak report at that point says nothing.
        m_env.insert("ASAN_OPTIONS", "detect_leaks=0");
        m_program.setProcessEnvironment(m_env);
        m_program.setProcessChannelMode(QProcess::ForwardedChannels);
        m_program.start(kProgram, {});
    }
    ~RunningProgram() {
        m_program.terminate();
        if (!m_program.waitForFinished(20000)) {
            m_program.kill();
            m_program.waitForFinished(5000);
        }
    }

    QString path(const char* sub) const { return m_root.filePath(sub); }
    bool started() { return m_program.waitForStarted(20000); }

    // One connection, every request in turn; each reply on its own line.
    QStringList ask(const QStringList& requests, int timeoutMs = 20000) {
        QProcess client;
        client.setProcessEnvironment(m_env);
        client.start(kClient, QStringList{"--timeout", QString::number(timeoutMs)} + requests);
        client.waitForFinished(timeoutMs * (requests.size() + 1));
        QStringList lines = QString::fromUtf8(client.readAllStandardOutput()).split('\n');
        lines.removeAll(QString());
        return lines;
    }

    // The server exists once the program has built its frame; until then the client cannot
    // connect. Polls until it answers or the program has had a minute.
    bool waitForPipe() {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (m_program.state() != QProcess::Running) {
                return false;
            }
            if (ask({"*VER"}, 2000) == QStringList{"Version 1.08.04"}) {
                return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

private:
    QTemporaryDir m_root;
    QProcessEnvironment m_env;
    QProcess m_program;
};

QStringList requestsOf(const std::vector<Exchange>& table) {
    QStringList out;
    for (const auto& e : table) {
        out << e.request;
    }
    return out;
}

QStringList repliesOf(const std::vector<Exchange>& table) {
    QStringList out;
    for (const auto& e : table) {
        out << e.reply;
    }
    return out;
}

} // namespace

TEST(RemoteControlE2E, AnswersWithoutACamera) {
    RunningProgram program(R"({"devices": []})", false);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitForPipe());
    const std::vector<Exchange> table = {
        {"*VER", "Version 1.08.04"}, // requests are upper-cased
        {"*ver", "Version 1.08.04"},
        {"*NOSUCHCMD", "ERR"},
        {"*MD", "ERR"}, // shorter than a command
        {"*CTLSTART", "ERR"},
        {"*CTLIMGSAVE", "ERR"},
        {"*CTLSTOP", "ERR"},
    };
    EXPECT_EQ(program.ask(requestsOf(table)), repliesOf(table));
    // A second connection is served as well.
    EXPECT_EQ(program.ask({"*VER"}), QStringList{"Version 1.08.04"});
}
