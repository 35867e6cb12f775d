// Service mode end to end: PC-Lumetra started with a service word on the simulated camera opens
// its Utility Tools, finds the simulated jig program on its pseudo-terminal through the port
// list, and files the production report on the share folder.
#include "tests/e2e/JigProgram.h"
#include "tests/e2e/RunningProgram.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using lumetra::e2e::JigProgram;
using lumetra::e2e::RunningProgram;
using lumetra::e2e::serviceModeOptions;
using lumetra::e2e::waitForServiceTools;
namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(UtilityToolsE2E, ServiceModeFindsTheJigAndFilesTheReport) {
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const fs::path share = fs::path(work.path().toStdString()) / "share";
    const fs::path root = share / "Production" / "Étalonnage" / "Lumetra-A30";
    fs::create_directories(root);

    JigProgram jig(work.filePath("jig-state"));
    const auto port = jig.waitForLine("port ");
    ASSERT_TRUE(port);
    const QString portPath = port->mid(5);

    RunningProgram program(R"({"devices": [{"serial": "123456", "beam": {"noise": 0}}]})",
                           serviceModeOptions(share.string(), portPath));
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitForLine("ready"));
    // The camera search opens the tools once the camera is connected.
    ASSERT_EQ(waitForServiceTools(program, "123456"), "tools open 123456");

    program.send("findjig");
    EXPECT_EQ(program.waitForLine("findjig "), "findjig 0 " + portPath);
    EXPECT_EQ(jig.waitForLine("< "), "< P 9600 8N1");

    program.send("tools 1107"); // Save TXT
    EXPECT_EQ(program.waitForLine("box "), "box Done!");
    ASSERT_TRUE(program.waitForLine("done tools 1107"));
    std::vector<fs::path> reports;
    for (const auto& entry : fs::directory_iterator(root / "1.70")) {
        reports.push_back(entry.path());
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].filename().string().rfind("123456_", 0), 0u);
    EXPECT_EQ(readFile(reports[0]), readFile(fs::path(LUMETRA_FIXTURES_DIR) / "report" /
                                             "production-report-default.txt"));
    EXPECT_EQ(program.close(), 0);
}

} // namespace
