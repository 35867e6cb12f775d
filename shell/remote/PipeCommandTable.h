#pragma once

#include "shell/remote/PipeCommandContext.h"

#include <span>
#include <string>
#include <string_view>

namespace lumetra::remote {

// One remote command: a request that begins with `name` runs `handler`, which returns the reply.
struct PipeCommand {
    std::string_view name;
    std::string (*handler)(PipeCommandContext& context, std::string_view request);
};

// The 96 commands in their fixed order; no name is a prefix of a later one.
std::span<const PipeCommand> PipeCommandTable();

// Answers one request: upper-cases it, runs the first command whose whole name begins it and
// returns that command's reply. A request shorter than four characters, or one that matches no
// command, is answered "ERR".
std::string dispatchPipeRequest(PipeCommandContext& context, std::string_view request);

} // namespace lumetra::remote
