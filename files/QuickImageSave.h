#pragma once

#include <ctime>
#include <filesystem>
#include <string>

class CImageRecord;

namespace lumetra::files {

// The quick save of the current image: a single-image .lmt file (int32 count 1, then the record's
// full archive form, unchanged) in a dated folder under the user's data folder:
// <folder>/<%Y>/<%m>/<%d>/lumetra_<%A_%B_%d_%Y_%H_%M_%S>.lmt, names in English; a later save
// within the same second is ..._2.lmt, ..._3.lmt and so on, never a replacement.
class QuickImageSave {
public:
    struct Result {
        bool ok = false;
        std::filesystem::path path; // the file written (or meant to be)
        std::string error;          // why it was not written
    };

    // One reading of the clock names both the folders and the file, so a save just before
    // midnight never lands in the next day's folder.
    static std::filesystem::path datedFolder(const std::filesystem::path& base,
                                             const std::tm& local);
    static std::string fileName(const std::tm& local, const char* extension);

    // Creates the folders level by level (existing ones are fine) and writes the file; on any
    // failure nothing but a partial file of this name is left and the error says why.
    static Result save(const CImageRecord& record, const std::filesystem::path& userDataFolder,
                       const std::tm& local);
    // The same at the current local time.
    static Result save(const CImageRecord& record, const std::filesystem::path& userDataFolder);
};

} // namespace lumetra::files
