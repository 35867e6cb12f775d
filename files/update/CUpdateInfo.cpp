/*
 * Stores the folder and creates it with its parents; a directory that already exists counts as
 * success.
 */
#include "files/update/CUpdateInfo.h"

#include <system_error>

namespace lumetra::update {

bool CUpdateInfo::InitFolder(const std::filesystem::path& dataFolder) {
    m_folder = dataFolder;
    std::error_code ec;
    std::filesystem::create_directories(m_folder, ec);
    return std::filesystem::is_directory(m_folder, ec);
}

} // namespace lumetra::update
