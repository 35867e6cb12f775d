/*
 * Saves image records in the form the file name asks for and reads image files back into a buffer.
 * Saving runs from the extension to one of the writers, with failures turned into text for the
 * caller. Reading fills a fresh buffer and can report progress to, and be cancelled from, another
 * thread through the shared watch. Option states and the serial are separate steps: the writers
 * take the record as it stands, so a caller applies them beforehand.
 */
#include "files/ImageFile.h"

#include "camera/CImageRecord.h"
#include "platform/Archive.h"

#include <algorithm>
#include <cctype>

namespace lumetra::files {

using platform::Archive;
using platform::ArchiveException;

ImageFileKind imageFileKind(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    // The unsigned char parameter matters: toupper is undefined for negative values, which plain
    // char can give for non-ASCII bytes.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (extension == ".TXT") {
        return ImageFileKind::Text;
    }
    if (extension == ".BIN") {
        return ImageFileKind::Bin;
    }
    return ImageFileKind::Lmt;
}

void stampOptions(CImageRecord& record, const OptionStates& options) {
    record.m_optSmoothing = options.smoothing;
    record.m_optDespeckle = options.despeckle;
    record.m_optIrFilter = options.irFilter;
    record.m_optNormalize = options.normalize;
    record.m_optExternalTrigger = options.externalTrigger;
    record.m_optBackgroundSubtracted = options.backgroundSubtraction;
}

std::string serialForSave(const std::string& imageSerial, const std::string& cameraSerial) {
    // An image without a serial (as older saves of a capture wrote it) names no camera either.
    if (imageSerial.empty() || imageSerial.find("000000") != std::string::npos) {
        return cameraSerial.empty() ? std::string("000000") : cameraSerial;
    }
    return imageSerial;
}

void writeSingleImage(const std::filesystem::path& path, const CImageRecord& record) {
    auto archive = Archive::openForStoring(path);
    // The leading count of 1 gives a lone record the same shape as a file of several images.
    archive.writeInt32(1);
    record.Save(false, archive);
    archive.close();
}

void writePixelsOnly(const std::filesystem::path& path, const CImageRecord& record) {
    auto archive = Archive::openForStoring(path);
    record.Save(true, archive);
    archive.close();
}

void writeImageBuffer(const std::filesystem::path& path, CImageBuffer& buffer) {
    auto archive = Archive::openForStoring(path);
    buffer.Serialize(archive);
    archive.close();
}

std::string saveRecordAs(const std::filesystem::path& path, const CImageRecord& record) {
    try {
        switch (imageFileKind(path)) {
        case ImageFileKind::Text:
            // The text export reports failure by its return value, the other two forms by
            // exception; both leave this function as a message.
            return record.ExportText(path) ? std::string() : "the file cannot be written";
        case ImageFileKind::Bin:
            writePixelsOnly(path, record);
            break;
        case ImageFileKind::Lmt:
            writeSingleImage(path, record);
            break;
        }
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

std::filesystem::path numberedPath(const std::filesystem::path& chosen, int index) {
    const std::string name =
        chosen.stem().string() + "_" + std::to_string(index + 1) + chosen.extension().string();
    return chosen.parent_path() / name;
}

std::string withoutQuotes(std::string path) {
    path.erase(std::remove(path.begin(), path.end(), '"'), path.end());
    return path;
}

namespace {
// Thrown to leave Serialize from inside its callback. It has no std::exception base, so a cancel
// is not taken for a read error below.
struct ReadCancelled {};
} // namespace

ImageFileContent readImageFile(const std::filesystem::path& path, ImageFileReadWatch* watch) {
    ImageFileContent content;
    try {
        auto archive = Archive::openForLoading(path);
        if (watch == nullptr) {
            content.buffer.Serialize(archive);
        } else {
            // Taken before anything is read, so it is the full length that positions are measured
            // against: position 300 of 1200 gives 25 percent. The check in the callback keeps a
            // zero length from being divided by.
            const std::uint64_t total = archive.remaining();
            content.buffer.Serialize(archive, [&](std::int32_t, std::int32_t) {
                if (total > 0) {
                    watch->percent = static_cast<int>(archive.position() * 100 / total);
                }
                if (watch->cancel) {
                    throw ReadCancelled{};
                }
            });
        }
        if (content.buffer.GetCount() == 0) {
            content.error = "the file holds no image";
            // The buffer is replaced on this and both exception paths, so records read before the
            // stop do not reach the caller.
            content.buffer = CImageBuffer();
            return content;
        }
        content.ok = true;
    } catch (const ReadCancelled&) {
        content.cancelled = true;
        content.buffer = CImageBuffer();
    } catch (const std::exception& e) {
        content.error = e.what();
        content.buffer = CImageBuffer();
    }
    return content;
}

} // namespace lumetra::files
