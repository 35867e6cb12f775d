#pragma once

#include "camera/CImageBuffer.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

class CImageRecord;

namespace lumetra::files {

// The three forms an image leaves the program in, chosen by the file's extension.
enum class ImageFileKind {
    Lmt,  // int32 count, then full records: the program's own image file
    Text, // the record's "PC-Lumetra Text file" export
    Bin,  // the pixels alone, no count, no header
};

// TXT and BIN (any case) name their forms; every other extension, or none, is an image file, so a
// save never leaves a file that nothing can read.
ImageFileKind imageFileKind(const std::filesystem::path& path);

// The option states that go into a record's option bytes when it is saved.
struct OptionStates {
    bool smoothing = false;
    bool despeckle = false;
    bool irFilter = false;
    bool normalize = false;
    bool externalTrigger = false;
    bool backgroundSubtraction = false;
};
void stampOptions(CImageRecord& record, const OptionStates& options);

// The serial a saved record carries: images of a live capture (the shown serial holds "000000")
// take the camera's; images opened from a file keep theirs.
std::string serialForSave(const std::string& imageSerial, const std::string& cameraSerial);

// Writers; each creates or truncates the file and throws platform::ArchiveException (FileError
// when the file cannot be written).
void writeSingleImage(const std::filesystem::path& path, const CImageRecord& record);
void writePixelsOnly(const std::filesystem::path& path, const CImageRecord& record);
void writeImageBuffer(const std::filesystem::path& path, CImageBuffer& buffer);

// One record in the form its extension names. Empty on success, else why it was not written.
std::string saveRecordAs(const std::filesystem::path& path, const CImageRecord& record);

// The i-th (0-based) file of a numbered series: run.txt -> run_1.txt, run_2.txt, ...
std::filesystem::path numberedPath(const std::filesystem::path& chosen, int index);

// A path as the command line or a drop hands it over, double quotes removed.
std::string withoutQuotes(std::string path);

// An image file read whole into a buffer of its own: the caller's buffer is touched only when the
// file is good. A file that is missing, cut short, corrupt or holds no image is refused with the
// reason.
struct ImageFileContent {
    bool ok = false;
    bool cancelled = false; // the watch's cancel ended the read: nothing was taken
    CImageBuffer buffer;    // capacity = the file's image count, position 0, wrapped
    std::string error;
};
// A read on another thread and the thread that waits for it: the reader publishes how far it
// got, the waiter may ask it to give up (seen after each record).
struct ImageFileReadWatch {
    std::atomic<int> percent{0};
    std::atomic<bool> cancel{false};
};
ImageFileContent readImageFile(const std::filesystem::path& path,
                               ImageFileReadWatch* watch = nullptr);

} // namespace lumetra::files
