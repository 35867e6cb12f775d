#include "files/QuickImageSave.h"

#include "camera/CImageRecord.h"
#include "platform/Archive.h"

#include <iomanip>
#include <locale>
#include <sstream>
#include <system_error>

namespace lumetra::files {

namespace {

std::string formatTime(const std::tm& local, const char* format) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::put_time(&local, format);
    return out.str();
}

} // namespace

std::filesystem::path QuickImageSave::datedFolder(const std::filesystem::path& base,
                                                  const std::tm& local) {
    return base / formatTime(local, "%Y") / formatTime(local, "%m") / formatTime(local, "%d");
}

std::string QuickImageSave::fileName(const std::tm& local, const char* extension) {
    return "lumetra_" + formatTime(local, "%A_%B_%d_%Y_%H_%M_%S") + extension;
}

QuickImageSave::Result QuickImageSave::save(const CImageRecord& record,
                                            const std::filesystem::path& userDataFolder,
                                            const std::tm& local) {
    Result result;
    const std::filesystem::path folder = datedFolder(userDataFolder, local);
    result.path = folder / fileName(local, ".lmt");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        result.error = "cannot create " + folder.string() + ": " + ec.message();
        return result;
    }
    try {
        auto archive = platform::Archive::openForStoring(result.path);
        archive.writeInt32(1);
        record.Save(false, archive);
        archive.close();
        result.ok = true;
    } catch (const std::exception& e) {
        result.error = e.what();
    }
    return result;
}

QuickImageSave::Result QuickImageSave::save(const CImageRecord& record,
                                            const std::filesystem::path& userDataFolder) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return save(record, userDataFolder, local);
}

} // namespace lumetra::files
