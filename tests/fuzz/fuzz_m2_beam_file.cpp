// The .m2nvx / .m2man beam file as the manual M2 page loads it: checked to its end before any
// image is handed out, refused with nothing handed out, or taken with one image per row; a file
// taken saves to one that reads back to the same rows.

#include "camera/CImageRecord.h"
#include "m2/M2BeamFile.h"
#include "platform/Archive.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto path = lumetra::fuzz::inputFile(data, size, "input.m2nvx");
    std::vector<CImageRecord> images;
    m2beamfile::Content content;
    try {
        content = m2beamfile::ReadFile(path, [&](std::size_t i, CImageRecord& r) {
            LUMETRA_FUZZ_CHECK(i == images.size());
            images.push_back(r);
        });
    } catch (const lumetra::platform::ArchiveException&) {
        LUMETRA_FUZZ_CHECK(images.empty());
        return 0;
    }
    if (content.refused) {
        LUMETRA_FUZZ_CHECK(images.empty() && content.rows.empty());
        return 0;
    }
    LUMETRA_FUZZ_CHECK(images.size() == content.rows.size());
    std::vector<m2beamfile::Beam> beams;
    for (std::size_t i = 0; i < content.rows.size(); ++i) {
        beams.push_back({content.rows[i], [&images, i] { return images[i]; }});
    }
    const auto again = lumetra::fuzz::scratchFolder() / "again.m2nvx";
    m2beamfile::WriteFile(again, beams, 1, content.serial, content.focalChoice.value_or(5),
                          content.wavelengthNm, content.focalMm);
    const m2beamfile::Content back = m2beamfile::ReadFile(again, {});
    LUMETRA_FUZZ_CHECK(back.rows.size() == content.rows.size());
    for (std::size_t i = 0; i < back.rows.size(); ++i) {
        LUMETRA_FUZZ_CHECK(std::memcmp(&back.rows[i].m_dDistance, &content.rows[i].m_dDistance,
                                       sizeof(double)) == 0);
        LUMETRA_FUZZ_CHECK(
            std::memcmp(&back.rows[i].m_dWidthX, &content.rows[i].m_dWidthX, sizeof(double)) == 0);
    }
    LUMETRA_FUZZ_CHECK(back.serial == content.serial);
    return 0;
}
