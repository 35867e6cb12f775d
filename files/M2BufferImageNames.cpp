/*
 * Names the folder and files for one run's images, holding the run's time of day fixed after the
 * first request.
 */
#include "files/M2BufferImageNames.h"

#include "files/LocalTimeText.h"

namespace lumetra::files {

std::filesystem::path M2BufferImageNames::runFolder(const std::filesystem::path& root,
                                                    const std::tm& now) {
    if (!m_runTimeTaken) {
        m_runTime = formatLocalTime(now, "%H_%M_%S");
        m_runTimeTaken = true;
    }
    // The date is taken afresh: a run begun at 23_59_50 continues after midnight under the new
    // date with the old time, in another folder.
    return root / (formatLocalTime(now, "%Y_%m_%d") + "_" + m_runTime);
}

std::string M2BufferImageNames::imageName(int beam, const std::tm& now) {
    return std::to_string(beam) + "_lumetra_" + formatLocalTime(now, "%A_%B_%d_%Y_%H_%M_%S") +
           ".lmt";
}

} // namespace lumetra::files
