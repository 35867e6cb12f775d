// Sends remote-control commands to a running PC-Lumetra and prints each reply on its own line.
//
//   lumetra_pipe_client [--pipe NAME|PATH] [--timeout MS] COMMAND...
//   lumetra_pipe_client [--pipe NAME|PATH] [--timeout MS] -      (commands from stdin, one a line)
//
// Exit status: 0 when every command was answered, 2 when the connection could not be made,
// 3 when the server closed it or did not answer in time (a refused second client ends so).

#include "shell/remote/PipeClient.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

using lumetra::remote::PipeClient;

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: lumetra_pipe_client [--pipe NAME] [--timeout MS] COMMAND... | -\n");
    return 64;
}

bool ask(PipeClient& client, const std::string& command, std::chrono::milliseconds timeout) {
    const auto reply = client.exchange(command, timeout);
    if (!reply) {
        std::fprintf(stderr, "no reply to %s\n", command.c_str());
        return false;
    }
    std::cout << *reply << std::endl;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string pipe = "pipe_lumetra";
    std::chrono::milliseconds timeout = PipeClient::kDefaultTimeout;
    std::vector<std::string> commands;
    bool fromStdin = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pipe") == 0 && i + 1 < argc) {
            pipe = argv[++i];
        } else if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) {
            timeout = std::chrono::milliseconds(std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "-") == 0) {
            fromStdin = true;
        } else {
            commands.emplace_back(argv[i]);
        }
    }
    if (commands.empty() && !fromStdin) {
        return usage();
    }
    PipeClient client;
    if (!client.open(pipe)) {
        std::fprintf(stderr, "cannot connect to %s: %s\n", pipe.c_str(), std::strerror(errno));
        return 2;
    }
    for (const auto& command : commands) {
        if (!ask(client, command, timeout)) {
            return 3;
        }
    }
    if (fromStdin) {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (!ask(client, line, timeout)) {
                return 3;
            }
        }
    }
    return 0;
}
