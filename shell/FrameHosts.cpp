/*
 * Keeps the registry of subsystem hosts and the joins run at shutdown. Hosts are borrowed
 * pointers, null until installed; requireAll turns the names gathered by missing into one error.
 */
#include "shell/FrameHosts.h"

#include <stdexcept>

namespace lumetra::shell {

void ShutdownJoins::add(std::function<void()> join) {
    if (!join) {
        throw std::invalid_argument("a worker to join at shutdown without its join");
    }
    m_joins.push_back(std::move(join));
}

void ShutdownJoins::joinAll() const {
    // Joins run in the order they were added, and one that throws keeps the later ones from
    // running.
    for (const auto& join : m_joins) {
        join();
    }
}

std::vector<std::string> FrameHosts::missing() const {
    std::vector<std::string> names;
    // The fold follows the tuple's order: without camera and dialogs, requireAll lists "camera,
    // dialogs".
    std::apply(
        [&names](auto*... hosts) {
            ((hosts == nullptr
                  ? (void)names.emplace_back(nameOf<std::remove_pointer_t<decltype(hosts)>>())
                  : void()),
             ...);
        },
        m_hosts);
    return names;
}

void FrameHosts::requireAll() const {
    const std::vector<std::string> names = missing();
    if (names.empty()) {
        return;
    }
    std::string list;
    for (const std::string& name : names) {
        list += (list.empty() ? "" : ", ") + name;
    }
    throw std::logic_error("the program's assembly installs no " + list + " host");
}

void FrameHosts::clear() {
    m_hosts = {};
    m_joins.clear();
}

void FrameHosts::failMissing(const char* name) {
    throw std::logic_error(std::string("no ") + name + " host is installed");
}

FrameHosts& frameHosts() {
    static FrameHosts hosts;
    return hosts;
}

} // namespace lumetra::shell
