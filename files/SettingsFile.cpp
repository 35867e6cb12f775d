/*
 * Reads and writes the settings file as a run of blocks whose bytes are mostly kept as they are,
 * not interpreted. parseSettingsFile walks them with BlockReader, and SettingsFile::encode writes
 * them back in the same order at the current version. No tags separate the blocks, so a change to
 * the order or size in one of the two needs the same change in the other. Items added by later
 * versions are optional in memory, and encode fills in defaults for those an older file lacked.
 */
#include "files/SettingsFile.h"

#include "platform/Archive.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace lumetra::files {

using platform::Archive;

namespace {

void append(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& block) {
    out.insert(out.end(), block.begin(), block.end());
}

// Walks the file, taking each block's bytes; throws the archive's exception at the first item
// that is not all there.
class BlockReader {
public:
    // The span is a view, not a copy, so the bytes must outlive the reader.
    explicit BlockReader(std::span<const std::uint8_t> bytes)
        : m_bytes(bytes), m_archive(Archive::loadingFrom(bytes)) {}

    std::vector<std::uint8_t> fixed(std::size_t size) {
        std::vector<std::uint8_t> block(size);
        m_archive.readBytes(block.data(), size);
        return block;
    }
    // `before` bytes, `strings` archive strings, then `after` bytes, as one block.
    std::vector<std::uint8_t> withStrings(std::size_t before, int strings, std::size_t after) {
        // Where a string ends is known once it is read, so the strings are read for their effect
        // on the position and the raw range is then copied from m_bytes.
        const std::uint64_t start = m_archive.position();
        // One scratch buffer serves both runs, so it takes the larger: for 37 and 2 bytes, 37.
        std::vector<std::uint8_t> skip(std::max(before, after));
        m_archive.readBytes(skip.data(), before);
        for (int i = 0; i < strings; ++i) {
            (void)m_archive.readString();
        }
        m_archive.readBytes(skip.data(), after);
        const std::uint64_t end = m_archive.position();
        return {m_bytes.begin() + static_cast<std::ptrdiff_t>(start),
                m_bytes.begin() + static_cast<std::ptrdiff_t>(end)};
    }
    Archive& archive() { return m_archive; }

private:
    std::span<const std::uint8_t> m_bytes;
    Archive m_archive;
};

std::vector<std::uint8_t> stored(const std::function<void(Archive&)>& write) {
    Archive archive = Archive::storingToMemory();
    write(archive);
    return archive.bytes();
}

} // namespace

std::vector<std::uint8_t> SettingsFile::encode() const {
    Archive archive = Archive::storingToMemory();
    // Writes kVersion, not the `version` that was read, because the items of the later versions
    // are written below in any case.
    archive.writeInt32(kVersion);
    archive.writeInt32(bufferSize);
    archive.writeBytes(options.data(), options.size());
    std::vector<std::uint8_t> out = archive.bytes();
    // The blocks go out as they are, without a length, so one of the wrong size would shift the
    // items after it when read.
    for (const auto* block : {&crosshair, &measure, &camSetup, &acquisition, &divergence, &relative,
                              &lens, &fixedCrosshair}) {
        append(out, *block);
    }
    out.push_back(highResolution.value_or(1));
    out.push_back(contactSupportShown.value_or(0));
    append(out, contactSupport.value_or(defaultContactSupportBlock()));
    append(out, units.value_or(std::vector<std::uint8_t>(kUnitsSize)));
    out.push_back(usbTwoWarning.value_or(1));
    append(out, m2Manual.value_or(defaultM2ManualBlock()));
    return out;
}

SettingsFileRead parseSettingsFile(std::span<const std::uint8_t> bytes) {
    SettingsFileRead read;
    SettingsFile& f = read.file;
    try {
        BlockReader in(bytes);
        f.version = in.archive().readInt32();
        // Checked before the rest is read, since the version decides which items follow. The
        // caller still gets the number in read.file.version.
        if (f.version < 1 || f.version > SettingsFile::kVersion) {
            read.status = SettingsFileRead::Status::UnsupportedVersion;
            return read;
        }
        f.bufferSize = in.archive().readInt32();
        in.archive().readBytes(f.options.data(), f.options.size());
        f.crosshair = in.fixed(SettingsFile::kCrosshairSize);
        f.measure = in.fixed(SettingsFile::kMeasureSize);
        f.camSetup = in.fixed(SettingsFile::kCamSetupSize);
        f.acquisition = in.withStrings(37, 1, 2);
        f.divergence = in.fixed(SettingsFile::kDivergenceSize);
        f.relative = in.fixed(SettingsFile::kRelativeSize);
        f.lens = in.fixed(SettingsFile::kLensSize);
        f.fixedCrosshair = in.fixed(SettingsFile::kFixedCrosshairSize);
        // Later versions add to the end. A version 3 file stops after `units`, so usbTwoWarning
        // and m2Manual stay unset and encode writes 1 and the default block for them.
        if (f.version >= 2) {
            f.highResolution = in.archive().readUInt8();
        }
        if (f.version >= 3) {
            f.contactSupportShown = in.archive().readUInt8();
            f.contactSupport = in.withStrings(0, 3, 4);
            f.units = in.fixed(SettingsFile::kUnitsSize);
        }
        if (f.version >= 4) {
            f.usbTwoWarning = in.archive().readUInt8();
        }
        if (f.version >= 5) {
            f.m2Manual = in.fixed(SettingsFile::kM2ManualSize);
        }
        read.status = SettingsFileRead::Status::Ok;
    } catch (const std::exception& e) {
        read.status = SettingsFileRead::Status::Corrupt;
        read.error = e.what();
        // Drops what was read before the failure, so a corrupt file yields defaults rather than a
        // mix.
        read.file = SettingsFile{};
    }
    return read;
}

std::vector<std::uint8_t> defaultDivergenceBlock() {
    return stored([](Archive& a) { a.writeFloat(200.0f); });
}

std::vector<std::uint8_t> defaultRelativeBlock() {
    return std::vector<std::uint8_t>(SettingsFile::kRelativeSize);
}

std::vector<std::uint8_t> defaultLensBlock() {
    return std::vector<std::uint8_t>(SettingsFile::kLensSize);
}

std::vector<std::uint8_t> defaultFixedCrosshairBlock() {
    return std::vector<std::uint8_t>(SettingsFile::kFixedCrosshairSize);
}

std::vector<std::uint8_t> defaultContactSupportBlock() {
    // Company, name and phone empty; the four topic boxes checked.
    return stored([](Archive& a) {
        for (int i = 0; i < 3; ++i) {
            a.writeString("");
        }
        for (int i = 0; i < 4; ++i) {
            a.writeUInt8(1);
        }
    });
}

std::vector<std::uint8_t> defaultM2ManualBlock() {
    // Wavelength 1064 nm, focal length 304.95337 mm, focal-length choice 2.
    return stored([](Archive& a) {
        a.writeFloat(1064.0f);
        a.writeFloat(304.95337f);
        a.writeInt32(2);
    });
}

// Returns an empty string on success, otherwise the reason. The temporary file lies beside the
// target, so the rename stays within one directory and replaces the old file in one step.
std::string writeFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes) {
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            return "the file cannot be created";
        }
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // Buffered bytes may not have been written yet; flushing brings a full disk to light
        // before the stream is tested.
        out.flush();
        if (!out) {
            out.close();
            std::remove(temporary.c_str());
            return "the file cannot be written";
        }
    }
    // The data reaches the disk before the name moves over, so a crash leaves the old file.
    if (const int fd = ::open(temporary.c_str(), O_RDONLY); fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return "the file cannot be replaced";
    }
    return {};
}

} // namespace lumetra::files
