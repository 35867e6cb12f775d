// lumetra_jig_sim: the simulated calibration jig on a pseudo-terminal, for demos and tests.
// Prints "port <path>" first, then every byte it receives with the line settings it came at
// ("< P 9600 8N1", "ignored" appended when the jig did not act on it), and every change of its
// light ("light lit"). Reads console lines: "fault <none|silent|wrong|extra>", "light", "quit".

#include "simulators/SimulatedJig.h"
#include "simulators/SimulatorConsole.h"

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

using lumetra::simulators::runConsole;
using lumetra::simulators::SimulatedJig;

namespace {

void say(const std::string& line) {
    lumetra::simulators::consoleSay(line);
}

int usage() {
    std::cerr << "usage: lumetra_jig_sim [--state FILE] [--fault none|silent|wrong|extra]\n";
    return 2;
}

std::string shown(char byte) {
    if (byte >= 0x21 && byte < 0x7F) {
        return std::string(1, byte);
    }
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned char>(byte));
    return text;
}

} // namespace

int main(int argc, char** argv) {
    std::string state;
    SimulatedJig::Fault fault = SimulatedJig::Fault::None;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) {
            return usage();
        }
        if (arg == "--state") {
            state = argv[++i];
        } else if (arg == "--fault") {
            const auto parsed = SimulatedJig::parseFault(argv[++i]);
            if (!parsed) {
                std::cerr << "lumetra_jig_sim: unknown fault " << argv[i] << "\n";
                return 2;
            }
            fault = *parsed;
        } else {
            return usage();
        }
    }
    SimulatedJig jig(fault, state);
    SimulatedJig::Light last = SimulatedJig::Light::Dark;
    jig.setObserver([&jig, &last](const SimulatedJig::Received& r) {
        say("< " + shown(r.byte) + " " + r.line + (r.taken ? "" : " ignored"));
        const auto now = jig.light();
        if (now != last) {
            last = now;
            say(std::string("light ") + SimulatedJig::lightName(now));
        }
    });
    if (!jig.start()) {
        std::cerr << "lumetra_jig_sim: " << jig.error() << "\n";
        return 1;
    }
    say("port " + jig.portPath());
    runConsole([&jig](const std::string& line) -> std::optional<std::string> {
        if (line == "light") {
            return std::string("light ") + SimulatedJig::lightName(jig.light());
        }
        if (line.rfind("fault ", 0) == 0) {
            if (const auto parsed = SimulatedJig::parseFault(line.substr(6))) {
                jig.setFault(*parsed);
                return "ok";
            }
            return "error unknown fault";
        }
        return std::nullopt;
    });
    jig.stop();
    return 0;
}
