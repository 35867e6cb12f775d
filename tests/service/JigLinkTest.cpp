// The jig's serial port and the probe scan, against simulated jigs on pseudo-terminals.
#include "service/JigLink.h"
#include "service/CSerialPort.h"
#include "simulators/SimulatedJig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// The simulated jig is a thread of this program: on a loaded machine it may answer after the
// real jig's probe wait.
[[maybe_unused]] const bool g_patientProbe = (lumetra::service::setJigProbeWaitMs(2000), true);

using lumetra::simulators::SimulatedJig;
using Fault = SimulatedJig::Fault;

// A failed start is reported but the jig is still returned, because a fatal assertion cannot be
// used in a function that returns a value.
std::unique_ptr<SimulatedJig> startJig(Fault fault = Fault::None, std::string state = {}) {
    auto jig = std::make_unique<SimulatedJig>(fault, std::move(state));
    EXPECT_TRUE(jig->start()) << jig->error();
    return jig;
}

// These are the settings the simulated jig listens at, 9600 8N1; at another rate it logs the bytes
// but does not take them.
bool openAtJigSettings(CSerialPort& port, const std::string& path) {
    return port.Open(path, 9600, CSerialPort::NOPARITY, CSerialPort::ONESTOPBIT, 8);
}

// The file is opened afresh on each call, so the current state is seen. A missing or empty file
// gives an empty string.
std::string readState(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string word;
    in >> word;
    return word;
}

TEST(JigLink, TheJigSeesTheLineTheProgramSet) {
    auto jig = startJig();
    CSerialPort port;
    ASSERT_TRUE(openAtJigSettings(port, jig->portPath())) << port.m_lastError;
    EXPECT_EQ(port.WriteLines("P"), 1);
    // The jig runs on its own thread, so the log may be read only once the byte has arrived there.
    jig->waitForBytes(1);
    const auto log = jig->log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].byte, 'P');
    EXPECT_EQ(log[0].line, "9600 8N1");
    EXPECT_TRUE(log[0].taken);
    ASSERT_TRUE(port.WaitForData(10000));
    char reply[8] = {};
    EXPECT_EQ(port.ReadData(reply, sizeof reply), 1);
    EXPECT_EQ(reply[0], 'Q');
}

TEST(JigLink, AJigAtAnotherRateStaysSilent) {
    auto jig = startJig();
    CSerialPort port;
    // A pseudo-terminal keeps the rate it is given (its framing is always 8N1).
    ASSERT_TRUE(
        port.Open(jig->portPath(), 115200, CSerialPort::NOPARITY, CSerialPort::ONESTOPBIT, 8));
    port.WriteLines("PJ");
    jig->waitForBytes(2);
    for (const auto& r : jig->log()) {
        EXPECT_EQ(r.line, "115200 8N1");
        EXPECT_FALSE(r.taken);
    }
    // A taken J would have lit the lamp and a taken P would have brought a reply, so a dark lamp
    // and an empty input show that both were ignored.
    EXPECT_EQ(jig->light(), SimulatedJig::Light::Dark);
    EXPECT_EQ(port.BytesWaiting(), 0);
}

TEST(JigLink, TwoCharactersAreTwoOneByteWrites) {
    auto jig = startJig();
    CSerialPort port;
    ASSERT_TRUE(openAtJigSettings(port, jig->portPath()));
    EXPECT_EQ(port.WriteLines("PG"), 2);
    // WriteLines returns the characters and WritesMade counts the writes, so only the second check
    // would notice both characters going out in one write.
    EXPECT_EQ(port.WritesMade(), 2u);
    jig->waitForBytes(2);
    const auto log = jig->log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].byte, 'P');
    EXPECT_EQ(log[1].byte, 'G');
}

TEST(JigLink, DarkAndSaturationSettingsReachTheStateFile) {
    const auto state = std::filesystem::path(::testing::TempDir()) / "jig-light-state";
    // A file left by an earlier run could already say "dark"; without it, the first check proves
    // that the jig writes its state at the start, before any command.
    std::filesystem::remove(state);
    auto jig = startJig(Fault::None, state.string());
    EXPECT_EQ(readState(state), "dark");
    CSerialPort port;
    ASSERT_TRUE(openAtJigSettings(port, jig->portPath()));
    port.WriteLines("J");
    jig->waitForBytes(1);
    EXPECT_EQ(readState(state), "lit");
    port.WriteLines("x"); // unknown: no change
    // The count is the total since the jig started, not the number of new bytes, so it rises from
    // 1 to 3 through this test.
    jig->waitForBytes(2);
    EXPECT_EQ(readState(state), "lit");
    port.WriteLines("G");
    jig->waitForBytes(3);
    EXPECT_EQ(readState(state), "dark");
    EXPECT_EQ(port.BytesWaiting(), 0); // none of these is answered
}

TEST(JigLink, AHeldPortIsRefusedToASecondOpener) {
    auto jig = startJig();
    CSerialPort first;
    CSerialPort second;
    ASSERT_TRUE(openAtJigSettings(first, jig->portPath()));
    EXPECT_FALSE(openAtJigSettings(second, jig->portPath()));
    EXPECT_FALSE(second.IsOpen());
    // Searching backwards from position 0 can match only at the start, so this compares the prefix
    // and leaves the system's code and text open.
    EXPECT_EQ(
        second.m_lastError.rfind("Open(): CreateFile() failed, invalid handle value\r\n: (", 0), 0u)
        << second.m_lastError;
    first.Close();
    // The object whose open was refused can be used again once the holder has closed the port.
    EXPECT_TRUE(openAtJigSettings(second, jig->portPath())) << second.m_lastError;
}

TEST(JigLink, FailuresCarryTheStepTheCodeAndTheSystemText) {
    CSerialPort port;
    EXPECT_FALSE(openAtJigSettings(port, "/nonexistent/ttyJIG"));
    EXPECT_EQ(port.m_lastError,
              "Open(): CreateFile() failed, invalid handle value\r\n: (2) No such "
              "file or directory\n");
    // Not a terminal: refused like a missing device.
    EXPECT_FALSE(openAtJigSettings(port, "/dev/null"));
    // Code 25 is ENOTTY on Linux: the path exists, but it does not answer as a terminal. The
    // failure is still reported under the opening step.
    EXPECT_EQ(
        port.m_lastError.rfind("Open(): CreateFile() failed, invalid handle value\r\n: (25) ", 0),
        0u);
    auto jig = startJig();
    // The port itself is good here, so the failure comes from the settings: first a rate that is
    // not supported, then a parity value that is not valid. Both end in code 22.
    EXPECT_FALSE(
        port.Open(jig->portPath(), 12345, CSerialPort::NOPARITY, CSerialPort::ONESTOPBIT, 8));
    EXPECT_EQ(port.m_lastError, "Open(): SetCommState() failed\r\n: (22) Invalid argument\n");
    EXPECT_FALSE(port.Open(jig->portPath(), 9600, 7, CSerialPort::ONESTOPBIT, 8));
    EXPECT_EQ(port.m_lastError, "Open(): SetCommState() failed\r\n: (22) Invalid argument\n");

    char byte = 'P';
    // The last open failed, so the port is closed. A length of zero still returns 0, while one
    // byte returns -1 with the bad descriptor error.
    EXPECT_EQ(port.WriteData(&byte, 0), 0);
    EXPECT_EQ(port.ReadData(&byte, 0), 0);
    EXPECT_EQ(port.WriteData(&byte, 1), -1);
    EXPECT_EQ(port.m_lastError, "WriteData(): GetOverlappedResult() failed: (9) Bad file "
                                "descriptor\n");
    EXPECT_EQ(port.ReadData(&byte, 1), -1);
    // A closed port writes nothing, but every character is still counted.
    EXPECT_EQ(port.WriteLines("PG"), 2);
}

// Only the first character decides: anything may follow the Q, but nothing may come before it, and
// an empty reply is no jig.
TEST(JigLink, ProbeRepliesAsTheScanJudgesThem) {
    EXPECT_TRUE(lumetra::service::IsJigReply("Q"));
    EXPECT_TRUE(lumetra::service::IsJigReply("QOK\r\n"));
    EXPECT_FALSE(lumetra::service::IsJigReply(""));
    EXPECT_FALSE(lumetra::service::IsJigReply("R"));
    EXPECT_FALSE(lumetra::service::IsJigReply("?Q"));
}

// Each row: the jigs behind the ports in scan order; which one the scan keeps (-1 none).
struct ScanCase {
    const char* name;
    std::vector<Fault> jigs;
    // This indexes the jigs, not the port list, which has two unusable names in front: jig 2 is
    // port 4.
    int found;
};

class JigScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(JigScan, KeepsTheFirstPortThatAnswersQ) {
    const ScanCase& c = GetParam();
    std::vector<std::unique_ptr<SimulatedJig>> jigs;
    // A port that does not open and one that is no terminal come first.
    std::vector<std::string> ports = {"/nonexistent/ttyJIG", "/dev/null"};
    // The jigs are kept in the vector so that their ports stay alive through the scan and the
    // checks after it.
    for (Fault f : c.jigs) {
        jigs.push_back(startJig(f));
        ports.push_back(jigs.back()->portPath());
    }
    CSerialPort port;
    const auto found = lumetra::service::ScanForJig(port, ports);
    if (c.found < 0) {
        EXPECT_FALSE(found);
        EXPECT_FALSE(port.IsOpen());
    } else {
        // This must be fatal, since the next line dereferences the result.
        ASSERT_TRUE(found);
        EXPECT_EQ(*found, jigs[static_cast<std::size_t>(c.found)]->portPath());
        EXPECT_TRUE(port.IsOpen());
        EXPECT_EQ(port.PortName(), *found);
    }
    for (std::size_t i = 0; i < jigs.size(); ++i) {
        // The condition groups as (no jig found, or i up to the found one) ? 1 : 0. With the jig
        // at index 2 of four, the expected counts are 1, 1, 1 and 0.
        const auto probes = jigs[i]->log().size();
        // Every port up to the jig was probed once; none after it.
        EXPECT_EQ(probes, c.found < 0 || static_cast<int>(i) <= c.found ? 1u : 0u) << i;
        if (static_cast<int>(i) != c.found) {
            // Passed-over ports were closed again: another opener gets them.
            CSerialPort other;
            EXPECT_TRUE(openAtJigSettings(other, jigs[i]->portPath())) << i;
        }
    }
}

// The second case ends with two good jigs, to show that the scan stops at the first one. The third
// accepts a Q with more behind it.
INSTANTIATE_TEST_SUITE_P(
    Jigs, JigScan,
    ::testing::Values(ScanCase{"OneJig", {Fault::None}, 0},
                      ScanCase{"SilentAndWrongPassedOver",
                               {Fault::Silent, Fault::Wrong, Fault::None, Fault::None},
                               2},
                      ScanCase{"ReplyWithMoreAccepted", {Fault::Wrong, Fault::Extra}, 1},
                      ScanCase{"NoJig", {Fault::Silent, Fault::Wrong}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JigLink, TheScanStopsAfterTheLastPortItMayTry) {
    // More names than the scan tries: the jig behind the last one is never reached.
    auto jig = startJig();
    // Names that fail to open use up the limit too, so the working jig, at index kMaxJigPorts, is
    // one place too late.
    std::vector<std::string> ports(lumetra::service::kMaxJigPorts, "/nonexistent/ttyJIG");
    ports.push_back(jig->portPath());
    CSerialPort port;
    EXPECT_FALSE(lumetra::service::ScanForJig(port, ports));
    EXPECT_TRUE(jig->log().empty());
}

} // namespace
