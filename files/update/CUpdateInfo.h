#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace lumetra::update {

// The update code's link record: base address, file address and local folder, with three lists.
struct CUpdateInfo {
    std::string m_baseUrl;
    std::string m_fileUrl;
    std::filesystem::path m_folder;
    std::vector<std::string> m_names, m_versions, m_links;

    // Sets the folder to the maker's data folder and makes it when missing; false when it cannot
    // be made.
    bool InitFolder(const std::filesystem::path& dataFolder);
};

// The frame's table of update and download links.
using CUpdateLinks = std::array<CUpdateInfo, 4>;

} // namespace lumetra::update
