#pragma once

#include <ctime>
#include <filesystem>
#include <string>

namespace lumetra::files {

// Where the M2 buffer images of one run go: <root>/<%Y_%m_%d of the save>_<run time>, the run
// time being the %H_%M_%S of the first image saved since the run was started or cleared.
class M2BufferImageNames {
public:
    std::filesystem::path runFolder(const std::filesystem::path& root, const std::tm& now);
    // <beam>_lumetra_<%A_%B_%d_%Y_%H_%M_%S>.lmt
    static std::string imageName(int beam, const std::tm& now);

    // A new run: the next save takes the time again.
    void clearRunTime() { m_runTimeTaken = false; }
    bool runTimeTaken() const { return m_runTimeTaken; }
    const std::string& runTime() const { return m_runTime; }

private:
    std::string m_runTime;
    bool m_runTimeTaken = false;
};

} // namespace lumetra::files
