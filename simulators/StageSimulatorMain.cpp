// lumetra_stage_sim: the simulated motorised stage on a pseudo-terminal, for demos and tests.
// Prints "port <path>" first, then every command it receives ("< <command>"); reads console
// lines: "fault <kind> [on <command>] [count <n>]", "beam off", "beam on", "where", "quit".

#include "simulators/SimulatedStage.h"
#include "simulators/SimulatorConsole.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

using lumetra::simulators::runConsole;
using lumetra::simulators::SimulatedStage;

namespace {

void say(const std::string& line) {
    lumetra::simulators::consoleSay(line);
}

int usage() {
    std::cerr << "usage: lumetra_stage_sim [--scenario file.json] [--time-scale x] "
                 "[--limit counts] [--bench file] [--link path]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    SimulatedStage::Scenario scenario;
    std::string link;
    // Kept apart from the scenario until the whole command line is read: --scenario replaces the
    // entire object, so an override written straight into it would be lost whenever it stood
    // before --scenario.
    std::optional<double> timeScale;
    std::optional<long long> limit;
    std::optional<std::string> bench;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            // Moves the loop's own index forward, so the value is not read again as an option. A
            // missing value throws and ends in exit code 2 below, as does text that std::stod or
            // std::stoll cannot convert.
            auto next = [&]() -> std::string {
                if (i + 1 >= argc) {
                    throw std::runtime_error(arg + " needs a value");
                }
                return argv[++i];
            };
            if (arg == "--scenario") {
                std::ifstream in(next());
                if (!in) {
                    throw std::runtime_error("cannot read the scenario file");
                }
                std::stringstream text;
                text << in.rdbuf();
                scenario = SimulatedStage::parseScenario(text.str());
            } else if (arg == "--time-scale") {
                timeScale = std::stod(next());
                // The negated form also refuses NaN, which std::stod accepts and which fails every
                // comparison.
                if (!(*timeScale > 0 && *timeScale <= 10000)) {
                    throw std::runtime_error("--time-scale must lie above 0 and at most 10000");
                }
            } else if (arg == "--limit") {
                limit = std::stoll(next());
                if (*limit < 1) {
                    throw std::runtime_error("--limit must be above 0");
                }
            } else if (arg == "--bench") {
                bench = next();
            } else if (arg == "--link") {
                link = next();
            } else {
                return usage();
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "lumetra_stage_sim: " << e.what() << "\n";
        return 2;
    }
    if (timeScale) {
        scenario.timeScale = *timeScale;
    }
    if (limit) {
        scenario.limit = *limit;
    }
    if (bench) {
        scenario.bench = *bench;
    }
    SimulatedStage stage(scenario);
    if (!link.empty()) {
        stage.setPortLink(link);
    }
    // Set before start(), so the observer is in place when the first command arrives.
    stage.setCommandObserver([](const std::string& command) { say("< " + command); });
    if (!stage.start()) {
        std::cerr << "lumetra_stage_sim: " << stage.error() << "\n";
        return 1;
    }
    say("port " + stage.portPath());
    runConsole([&stage, &scenario](const std::string& line) -> std::optional<std::string> {
        if (line == "beam off" || line == "beam on") {
            stage.setBeam(line == "beam on");
            return "ok";
        }
        if (line == "where") {
            const long long position = stage.position();
            char text[128];
            // The distance is 180.23 at the limit and grows by 2.48046874e-4 per count below it:
            // 10000 counts below the limit print 182.7105. The limit used is the one left after
            // the command-line overrides. A port path too long for the buffer is cut off.
            std::snprintf(text, sizeof text, "position %lld distance %.4f port %s", position,
                          180.23 + static_cast<double>(scenario.limit - position) * 2.48046874e-4,
                          stage.portPath().c_str());
            return std::string(text);
        }
        // Just the first word is checked here; parseFaultLine judges the rest, and its message
        // becomes the reply.
        if (line.rfind("fault", 0) == 0) {
            std::string error;
            if (const auto fault = SimulatedStage::parseFaultLine(line, &error)) {
                stage.addFault(*fault);
                return "ok";
            }
            return "error " + error;
        }
        // Lines not handled here, "quit" among them, go back to runConsole without a reply.
        return std::nullopt;
    });
    stage.stop();
    return 0;
}
