/*
 * Passes file dialog requests to one process-wide handler, held with its mutex in function-local
 * statics. The scripted dialog installs itself there and answers from a queue under a mutex of its
 * own. Without a handler, a request is logged to stderr and cancelled.
 */
#include "platform/FileDialog.h"

#include <cstdio>

namespace lumetra::platform {

namespace {

std::mutex& handlerMutex() {
    static std::mutex m;
    return m;
}
FileDialogHandler& dialogHandler() {
    static FileDialogHandler h;
    return h;
}

} // namespace

std::optional<std::filesystem::path> fileDialog(const FileDialogRequest& request) {
    FileDialogHandler handler;
    {
        std::lock_guard lock(handlerMutex());
        // Copied so that the handler runs unlocked; one that called setFileDialogHandler would
        // otherwise lock a non-recursive mutex twice.
        handler = dialogHandler();
    }
    if (handler) {
        return handler(request);
    }
    std::fprintf(stderr, "[file dialog] %s: cancelled\n", request.filter.c_str());
    return std::nullopt;
}

void setFileDialogHandler(FileDialogHandler handler) {
    std::lock_guard lock(handlerMutex());
    dialogHandler() = std::move(handler);
}

ScriptedFileDialog::ScriptedFileDialog() {
    // The handler captures this, so the object must stay at its address until the destructor
    // uninstalls it.
    setFileDialogHandler([this](const FileDialogRequest& r) { return respond(r); });
}

ScriptedFileDialog::~ScriptedFileDialog() {
    setFileDialogHandler({});
}

void ScriptedFileDialog::choose(const std::filesystem::path& path) {
    std::lock_guard lock(m_mutex);
    m_answers.emplace_back(path);
}

void ScriptedFileDialog::cancel() {
    std::lock_guard lock(m_mutex);
    m_answers.emplace_back(std::nullopt);
}

std::vector<FileDialogRequest> ScriptedFileDialog::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int ScriptedFileDialog::unexpected() const {
    std::lock_guard lock(m_mutex);
    return m_unexpected;
}

std::optional<std::filesystem::path> ScriptedFileDialog::respond(const FileDialogRequest& r) {
    std::lock_guard lock(m_mutex);
    m_requests.push_back(r);
    // After choose(a) and cancel(), three dialogs give a, none and none, and only the third counts
    // as unexpected.
    if (m_answers.empty()) {
        ++m_unexpected;
        return std::nullopt;
    }
    auto answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

} // namespace lumetra::platform
