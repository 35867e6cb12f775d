/*
 * Saves one image under a name made from the time, in year, month and day folders. The folders are
 * created first, then a free file name is found, then the record is written. Failures to create or
 * write come back in the result with the path that was meant.
 */
#include "files/QuickImageSave.h"

#include "camera/CImageRecord.h"
#include "files/LocalTimeText.h"
#include "platform/Archive.h"

#include <system_error>

namespace lumetra::files {

std::filesystem::path QuickImageSave::datedFolder(const std::filesystem::path& base,
                                                  const std::tm& local) {
    return base / formatLocalTime(local, "%Y") / formatLocalTime(local, "%m") /
           formatLocalTime(local, "%d");
}

std::string QuickImageSave::fileName(const std::tm& local, const char* extension) {
    return "lumetra_" + formatLocalTime(local, "%A_%B_%d_%Y_%H_%M_%S") + extension;
}

QuickImageSave::Result QuickImageSave::save(const CImageRecord& record,
                                            const std::filesystem::path& userDataFolder,
                                            const std::tm& local) {
    Result result;
    const std::filesystem::path folder = datedFolder(userDataFolder, local);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        result.error = "cannot create " + folder.string() + ": " + ec.message();
        result.path = folder / fileName(local, ".lmt");
        return result;
    }
    // A second save within the same second gets its own name instead of replacing the first.
    const std::string stem = fileName(local, "");
    result.path = folder / (stem + ".lmt");
    // Counting starts at 2 because the plain name is the first. If the existence check itself
    // fails it yields false, which ends the loop and leaves any real problem to the write below.
    for (int n = 2; std::filesystem::exists(result.path, ec); ++n) {
        result.path = folder / (stem + "_" + std::to_string(n) + ".lmt");
    }
    try {
        // Opening truncates an existing file, so the free name has to be settled before this.
        auto archive = platform::Archive::openForStoring(result.path);
        archive.writeInt32(1);
        record.Save(false, archive);
        archive.close();
        // Set after the close, so an exception from any earlier step leaves ok at false.
        result.ok = true;
    } catch (const std::exception& e) {
        result.error = e.what();
    }
    return result;
}

QuickImageSave::Result QuickImageSave::save(const CImageRecord& record,
                                            const std::filesystem::path& userDataFolder) {
    // The clock is read once here and passed down, so folder and file name agree.
    return save(record, userDataFolder, localNow());
}

} // namespace lumetra::files
