#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::platform {

// What an open or save dialog asks. The filter is in the "Name (*.ext)|*.ext|...||" form the
// commands are written with.
struct FileDialogRequest {
    bool save = false;
    std::string defaultExtension; // appended to a name typed without one
    std::string initialName;
    std::string filter;
    bool promptOverwrite = false;
    bool mustExist = false;
};

using FileDialogHandler =
    std::function<std::optional<std::filesystem::path>(const FileDialogRequest&)>;

// The one file-dialog function of the program (GUI thread): the chosen path, or none when the
// user cancelled. The application installs a Qt dialog; tests install a ScriptedFileDialog.
// Without a handler every dialog is cancelled.
std::optional<std::filesystem::path> fileDialog(const FileDialogRequest& request);
void setFileDialogHandler(FileDialogHandler handler);

// Answers file dialogs from a script and records every request. While it lives it is the
// installed handler; a dialog with no scripted answer is cancelled and counted as unexpected.
class ScriptedFileDialog {
public:
    ScriptedFileDialog();
    ~ScriptedFileDialog();
    ScriptedFileDialog(const ScriptedFileDialog&) = delete;
    ScriptedFileDialog& operator=(const ScriptedFileDialog&) = delete;

    void choose(const std::filesystem::path& path);
    void cancel();
    std::vector<FileDialogRequest> requests() const;
    int unexpected() const;

private:
    std::optional<std::filesystem::path> respond(const FileDialogRequest& request);

    mutable std::mutex m_mutex;
    std::deque<std::optional<std::filesystem::path>> m_answers;
    std::vector<FileDialogRequest> m_requests;
    int m_unexpected = 0;
};

} // namespace lumetra::platform
