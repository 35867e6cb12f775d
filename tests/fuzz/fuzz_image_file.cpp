// The image file as Open reads it (a count, then records of any format the loader knows), and a
// single record in every form CImageRecord::Load takes, the pixels-only form included.

#include "camera/CImageBuffer.h"
#include "camera/CImageRecord.h"
#include "files/ImageFile.h"
#include "platform/Archive.h"
#include "tests/fuzz/FuzzSupport.h"

using lumetra::platform::Archive;

namespace {

void checkRecord(const CImageRecord& record) {
    LUMETRA_FUZZ_CHECK(record.m_width >= 0 && record.m_height >= 0);
    LUMETRA_FUZZ_CHECK(record.m_pixels.size() == static_cast<std::size_t>(record.m_width) *
                                                     static_cast<std::size_t>(record.m_height));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lumetra::fuzz::quietBoxes();
    const auto path = lumetra::fuzz::inputFile(data, size, "input.lmt");
    lumetra::files::ImageFileContent content = lumetra::files::readImageFile(path);
    if (content.ok) {
        CImageBuffer& buffer = content.buffer;
        LUMETRA_FUZZ_CHECK(buffer.GetCount() > 0);
        LUMETRA_FUZZ_CHECK(buffer.GetCount() <= buffer.GetCapacity());
        for (int i = 0; i < buffer.GetCapacity(); ++i) {
            checkRecord(buffer.GetAt(i));
        }
        // What Save writes reads back to the same images.
        const auto again = lumetra::fuzz::scratchFolder() / "again.lmt";
        lumetra::files::writeImageBuffer(again, buffer);
        lumetra::files::ImageFileContent back = lumetra::files::readImageFile(again);
        LUMETRA_FUZZ_CHECK(back.ok);
        LUMETRA_FUZZ_CHECK(back.buffer.GetCapacity() == buffer.GetCapacity());
        for (int i = 0; i < buffer.GetCapacity(); ++i) {
            const CImageRecord& a = buffer.GetAt(i);
            const CImageRecord& b = back.buffer.GetAt(i);
            LUMETRA_FUZZ_CHECK(a.m_width == b.m_width && a.m_height == b.m_height);
            LUMETRA_FUZZ_CHECK(a.m_pixels == b.m_pixels);
        }
    } else {
        LUMETRA_FUZZ_CHECK(!content.error.empty());
        LUMETRA_FUZZ_CHECK(content.buffer.GetCount() == 0);
    }

    // One record from memory, both forms; a failed load leaves a valid record.
    for (const bool pixelsOnly : {false, true}) {
        CImageRecord record;
        if (pixelsOnly) {
            record.Resize(16, 8);
        }
        try {
            Archive archive = Archive::loadingFrom(std::span<const std::uint8_t>(data, size));
            record.Load(pixelsOnly, archive);
        } catch (const lumetra::platform::ArchiveException&) {
        }
        checkRecord(record);
    }
    return 0;
}
