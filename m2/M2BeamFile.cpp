/*
 * Stores a list of beams and one image record per beam as a sequential stream, and reads it back.
 * The order is version byte, row count, rows, set-up values, then the images in row order, so Read
 * and Write must handle the fields in the same sequence. Read takes the later fields only when the
 * version letter is high enough, while Write produces the current layout alone. ReadFile runs Read
 * twice, first as a check without a callback, and WriteFile runs Write on a temporary file that
 * then takes the target's name.
 */
#include "m2/M2BeamFile.h"

#include "camera/CImageRecord.h"
#include "platform/Archive.h"
#include "platform/FileReplace.h"

#include <cstdlib>
#include <unistd.h>

using lumetra::platform::Archive;
using lumetra::platform::ArchiveException;

namespace m2beamfile {

const char* const kRefusedText =
    "This file was created with an older version of this program and has been set deprecated. "
    "It can not be loaded.";

namespace {

// Bytes one row takes in the file: four doubles make 32, the orientation float from C on makes 36,
// the ellipticity float from E on makes 40. It must change together with the fields Read takes per
// row.
std::size_t rowSize(std::uint8_t version) {
    if (version >= 'E') {
        return 40;
    }
    return version >= 'C' ? 36 : 32;
}

} // namespace

Content Read(Archive& archive, const std::function<void(std::size_t, CImageRecord&)>& image) {
    Content content;
    content.version = archive.readUInt8();
    if (content.version == 'A') {
        content.refused = true;
        return content;
    }
    const std::uint8_t v = content.version;
    const std::int32_t n = archive.readInt32();
    // The sign is tested first because a negative count would become a huge unsigned number in the
    // cast. The size test also bounds the reserve below: 3 rows of version G need 120 bytes, so
    // with 100 left this throws.
    if (n < 0 || static_cast<std::uint64_t>(n) * rowSize(v) > archive.remaining()) {
        throw ArchiveException(ArchiveException::Cause::BadFormat,
                               "the beam count does not fit the file");
    }
    content.rows.reserve(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
        CM2ManualDiameters row;
        row.m_dDistance = archive.readDouble();
        row.m_dDistanceY = row.m_dDistance;
        row.m_dWidthX = archive.readDouble();
        row.m_dWidthY = archive.readDouble();
        row.m_dExposure = archive.readDouble();
        if (v >= 'C') {
            row.m_fOrientation = archive.readFloat();
        }
        if (v >= 'E') {
            row.m_fEllipticity = archive.readFloat();
        }
        // Equal distances still count as in order.
        if (!content.rows.empty() && row.m_dDistance < content.rows.back().m_dDistance) {
            content.inOrder = false;
        }
        content.rows.push_back(row);
    }
    content.wavelengthNm = archive.readFloat();
    content.focalMm = archive.readFloat();
    if (v >= 'D') {
        archive.readUInt8(); // the camera model is written, never restored
    }
    if (v >= 'F') {
        content.serial = archive.readString();
    }
    if (v >= 'G') {
        content.focalChoice = archive.readInt32();
    }
    for (std::size_t i = 0; i < content.rows.size(); ++i) {
        CImageRecord record;
        record.Load(false, archive);
        // Copied before the callback runs, since the callback gets a record it may change.
        if (v < 'E') {
            content.rows[i].m_fEllipticity = record.m_ellipticity;
        }
        if (image) {
            image(i, record);
        }
    }
    return content;
}

Content ReadFile(const std::filesystem::path& path,
                 const std::function<void(std::size_t, CImageRecord&)>& image) {
    {
        Archive check = Archive::openForLoading(path);
        // The empty callback makes this pass decode each record and drop it. The block ends the
        // first archive's life before the file is opened again.
        const Content content = Read(check, {});
        if (content.refused || !image) {
            return content;
        }
    }
    Archive archive = Archive::openForLoading(path);
    return Read(archive, image);
}

void Write(Archive& archive, const std::vector<Beam>& beams, std::uint8_t cameraModel,
           const std::string& serial, std::int32_t focalChoice, float wavelengthNm, float focalMm) {
    archive.writeUInt8(kCurrentVersion);
    archive.writeInt32(static_cast<std::int32_t>(beams.size()));
    for (const Beam& b : beams) {
        archive << b.row.m_dDistance << b.row.m_dWidthX << b.row.m_dWidthY << b.row.m_dExposure
                << b.row.m_fOrientation << b.row.m_fEllipticity;
    }
    archive << wavelengthNm << focalMm << cameraModel;
    archive.writeString(serial);
    archive << focalChoice;
    for (const Beam& b : beams) {
        // The record is produced inside the loop, so this function holds one image at a time.
        const CImageRecord record = b.image();
        record.Save(false, archive);
    }
}

void WriteFile(const std::filesystem::path& path, const std::vector<Beam>& beams,
               std::uint8_t cameraModel, const std::string& serial, std::int32_t focalChoice,
               float wavelengthNm, float focalMm) {
    // Images are written one at a time to a unique file beside the target (a whole list of
    // 4-megapixel images would not fit in memory), then renamed over it.
    std::string temp = path.string() + ".XXXXXX";
    // mkstemp replaces the six X in place and creates the file, so temp holds the real name from
    // here on.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        throw ArchiveException(ArchiveException::Cause::FileError,
                               "cannot create a file beside " + path.string());
    }
    ::close(fd);
    try {
        Archive archive = Archive::openForStoring(temp);
        Write(archive, beams, cameraModel, serial, focalChoice, wavelengthNm, focalMm);
        // Closed before the rename, so that the target's name passes to a finished file.
        archive.close();
        std::filesystem::rename(temp, path);
    } catch (const std::filesystem::filesystem_error& e) {
        lumetra::platform::DeleteFileQuietly(temp);
        throw ArchiveException(ArchiveException::Cause::FileError, e.what());
    } catch (...) {
        // Covers failures of the archive and of the image callbacks; they reach the caller
        // unchanged once the temporary file is removed.
        lumetra::platform::DeleteFileQuietly(temp);
        throw;
    }
}

CImageRecord ReadBufferImage(const std::filesystem::path& path) {
    Archive archive = Archive::openForLoading(path);
    // The count is read only to move past its four bytes.
    archive.readInt32();
    CImageRecord record;
    record.Load(false, archive);
    return record;
}

} // namespace m2beamfile
