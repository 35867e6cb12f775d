/*
 * Pins the byte layout of a stored image record by saving records to a memory archive, inspecting
 * the bytes and loading them back. One table of fields, offsets and member pointers drives the
 * work: it fills records with distinct values, checks each field's place and compares two records.
 * Its offsets assume an empty serial number, so a test with a longer serial works out the shifted
 * places itself. Older formats are made by cutting blocks out of current bytes; loading them must
 * give the stored values for the blocks present and defaults for the rest.
 */
#include "camera/CImageRecord.h"
#include "platform/Archive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <variant>

using lumetra::platform::Archive;
using lumetra::platform::ArchiveException;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Passing false asks for the full form with version, header and fields; true would store the
// pixels alone.
Bytes stored(const CImageRecord& record) {
    Archive archive = Archive::storingToMemory();
    record.Save(false, archive);
    return archive.bytes();
}

// Fields are packed without padding, so a 4-byte value can start at an odd offset such as 81;
// memcpy reads it where a pointer cast would be misaligned. The offset is not checked against the
// size, so callers assert the size first.
template <typename T>
T valueAt(const Bytes& bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// Every stored field at its offset in a record with an empty serial number (S = 4), each given a
// distinct value so that a swapped or shifted field shows.
struct Field {
    const char* name;
    std::size_t offset;
    // The member's type also fixes its stored width: one byte for a bool, sizeof the type for the
    // others.
    std::variant<std::int32_t CImageRecord::*, float CImageRecord::*, double CImageRecord::*,
                 bool CImageRecord::*>
        member;
};

// The entries cover bytes 12 to 468 and 473 to 492 without a gap. Version, width and height fill
// bytes 0 to 11, and the serial number's length varies, so these are checked separately. A field's
// position in this list also decides its test value, and its offset decides its block in the older
// formats. Stored order is not always name order: m_lensCal2 comes after m_spareY.
const Field kFields[] = {
    {"m_pixelSize", 12, &CImageRecord::m_pixelSize},
    {"m_bits", 16, &CImageRecord::m_bits},
    {"m_definition", 20, &CImageRecord::m_definition},
    {"m_centerMode", 24, &CImageRecord::m_centerMode},
    {"m_orientationMode", 28, &CImageRecord::m_orientationMode},
    {"m_diameterX", 32, &CImageRecord::m_diameterX},
    {"m_diameterY", 36, &CImageRecord::m_diameterY},
    {"m_effectiveDiameter", 40, &CImageRecord::m_effectiveDiameter},
    {"m_ellipticity", 44, &CImageRecord::m_ellipticity},
    {"m_orientation", 48, &CImageRecord::m_orientation},
    {"m_centroidX", 52, &CImageRecord::m_centroidX},
    {"m_centroidY", 56, &CImageRecord::m_centroidY},
    {"m_peakX", 60, &CImageRecord::m_peakX},
    {"m_peakY", 64, &CImageRecord::m_peakY},
    {"m_peakSaturation", 68, &CImageRecord::m_peakSaturation},
    {"m_peakIndex", 72, &CImageRecord::m_peakIndex},
    {"m_peakValue", 76, &CImageRecord::m_peakValue},
    {"m_autoExposure", 80, &CImageRecord::m_autoExposure},
    {"m_exposureMs", 81, &CImageRecord::m_exposureMs},
    {"m_rotation", 85, &CImageRecord::m_rotation},
    {"m_flip", 89, &CImageRecord::m_flip},
    {"m_averaging", 93, &CImageRecord::m_averaging},
    {"m_binningMode", 97, &CImageRecord::m_binningMode},
    {"m_gain", 101, &CImageRecord::m_gain},
    {"m_z0XBefore", 105, &CImageRecord::m_z0XBefore},
    {"m_d0XBefore", 113, &CImageRecord::m_d0XBefore},
    {"m_zrXBefore", 121, &CImageRecord::m_zrXBefore},
    {"m_divXBefore", 129, &CImageRecord::m_divXBefore},
    {"m_z0XAfter", 137, &CImageRecord::m_z0XAfter},
    {"m_d0XAfter", 145, &CImageRecord::m_d0XAfter},
    {"m_zrXAfter", 153, &CImageRecord::m_zrXAfter},
    {"m_divXAfter", 161, &CImageRecord::m_divXAfter},
    {"m_m2X", 169, &CImageRecord::m_m2X},
    {"m_z0YBefore", 177, &CImageRecord::m_z0YBefore},
    {"m_d0YBefore", 185, &CImageRecord::m_d0YBefore},
    {"m_zrYBefore", 193, &CImageRecord::m_zrYBefore},
    {"m_divYBefore", 201, &CImageRecord::m_divYBefore},
    {"m_z0YAfter", 209, &CImageRecord::m_z0YAfter},
    {"m_d0YAfter", 217, &CImageRecord::m_d0YAfter},
    {"m_zrYAfter", 225, &CImageRecord::m_zrYAfter},
    {"m_divYAfter", 233, &CImageRecord::m_divYAfter},
    {"m_m2Y", 241, &CImageRecord::m_m2Y},
    {"m_deltaZBefore", 249, &CImageRecord::m_deltaZBefore},
    {"m_deltaZAfter", 257, &CImageRecord::m_deltaZAfter},
    {"m_lensCal0", 265, &CImageRecord::m_lensCal0},
    {"m_lensCal1", 269, &CImageRecord::m_lensCal1},
    {"m_lensCal3", 277, &CImageRecord::m_lensCal3},
    {"m_lensCal4", 285, &CImageRecord::m_lensCal4},
    {"m_lensCal5", 293, &CImageRecord::m_lensCal5},
    {"m_bppX", 301, &CImageRecord::m_bppX},
    {"m_bppY", 309, &CImageRecord::m_bppY},
    {"m_focalAstigBefore", 317, &CImageRecord::m_focalAstigBefore},
    {"m_focalAstigAfter", 325, &CImageRecord::m_focalAstigAfter},
    {"m_spareX", 333, &CImageRecord::m_spareX},
    {"m_spareY", 341, &CImageRecord::m_spareY},
    {"m_lensCal2", 349, &CImageRecord::m_lensCal2},
    {"m_v4Spare1", 357, &CImageRecord::m_v4Spare1},
    {"m_v4Spare2", 365, &CImageRecord::m_v4Spare2},
    {"m_divergenceX", 373, &CImageRecord::m_divergenceX},
    {"m_divergenceY", 377, &CImageRecord::m_divergenceY},
    {"m_relCentroidX", 381, &CImageRecord::m_relCentroidX},
    {"m_relCentroidY", 385, &CImageRecord::m_relCentroidY},
    {"m_relPeakX", 389, &CImageRecord::m_relPeakX},
    {"m_relPeakY", 393, &CImageRecord::m_relPeakY},
    {"m_relOriginX", 397, &CImageRecord::m_relOriginX},
    {"m_relOriginY", 401, &CImageRecord::m_relOriginY},
    {"m_v6Spare1", 405, &CImageRecord::m_v6Spare1},
    {"m_v6Spare2", 413, &CImageRecord::m_v6Spare2},
    {"m_v6SpareFlag", 421, &CImageRecord::m_v6SpareFlag},
    {"m_v7Spare1", 422, &CImageRecord::m_v7Spare1},
    {"m_v7Spare2", 430, &CImageRecord::m_v7Spare2},
    {"m_darkTestMinimum", 438, &CImageRecord::m_darkTestMinimum},
    {"m_fourMegapixel", 442, &CImageRecord::m_fourMegapixel},
    {"m_pmf", 443, &CImageRecord::m_pmf},
    {"m_activeAreaPreset", 447, &CImageRecord::m_activeAreaPreset},
    {"m_activeAreaCentered", 451, &CImageRecord::m_activeAreaCentered},
    {"m_customPercent", 455, &CImageRecord::m_customPercent},
    {"m_unitsIndex", 459, &CImageRecord::m_unitsIndex},
    {"m_optSmoothing", 463, &CImageRecord::m_optSmoothing},
    {"m_optDespeckle", 464, &CImageRecord::m_optDespeckle},
    {"m_optIrFilter", 465, &CImageRecord::m_optIrFilter},
    {"m_optNormalize", 466, &CImageRecord::m_optNormalize},
    {"m_optExternalTrigger", 467, &CImageRecord::m_optExternalTrigger},
    {"m_optBackgroundSubtracted", 468, &CImageRecord::m_optBackgroundSubtracted},
    // serial number at 469 (4 bytes when empty)
    {"m_formatTag", 473, &CImageRecord::m_formatTag},
    {"m_relAstigBefore", 477, &CImageRecord::m_relAstigBefore},
    {"m_relAstigAfter", 485, &CImageRecord::m_relAstigAfter},
};

// Gives field k a value of its own: 1000 + k for numbers, alternating truth for bools (the
// defaults of several bools are true, so both values are used).
void setDistinct(CImageRecord& record) {
    for (std::size_t k = 0; k < std::size(kFields); ++k) {
        std::visit(
            [&](auto member) {
                using T = std::remove_reference_t<decltype(record.*member)>;
                // Bools that follow one another in the list get opposite values, so swapping two
                // neighbours shows.
                if constexpr (std::is_same_v<T, bool>) {
                    record.*member = (k % 2) == 0;
                } else {
                    // The half is cast by itself, so it drops to 0 for integers and stays for
                    // floating types. m_gain is entry 23 and, as a float, gets 1023.5; an integer
                    // there would get 1023. These values are exact in float, so the tests can
                    // compare with plain equality.
                    record.*member = static_cast<T>(1000 + k) + static_cast<T>(0.5 * (k % 2));
                }
            },
            kFields[k].member);
    }
}

// Compares the table's fields, then the size, pixels and serial number, which the table leaves
// out. EXPECT rather than ASSERT lets one run name every field that differs.
void expectStoredFieldsEqual(const CImageRecord& a, const CImageRecord& b) {
    for (const Field& f : kFields) {
        std::visit([&](auto member) { EXPECT_EQ(a.*member, b.*member) << f.name; }, f.member);
    }
    EXPECT_EQ(a.m_width, b.m_width);
    EXPECT_EQ(a.m_height, b.m_height);
    EXPECT_EQ(a.m_pixelCount, b.m_pixelCount);
    EXPECT_EQ(a.m_pixels, b.m_pixels);
    EXPECT_EQ(a.m_serialNumber, b.m_serialNumber);
}

// The smallest record with an image: 493 bytes of fields with an empty serial number, plus one
// 4-byte pixel. The negative pixel shows that the sign is kept.
CImageRecord onePixelRecord() {
    CImageRecord record;
    record.Resize(1, 1);
    record.m_pixels[0] = -77;
    return record;
}

} // namespace

TEST(ImageRecordArchive, OnePixelRecordWithEmptySerialIs497Bytes) {
    const Bytes bytes = stored(onePixelRecord());
    ASSERT_EQ(bytes.size(), 497u);
    EXPECT_EQ(valueAt<std::int32_t>(bytes, 0), 13);
    EXPECT_EQ(valueAt<std::int32_t>(bytes, 4), 1);
    EXPECT_EQ(valueAt<std::int32_t>(bytes, 8), 1);
    // The serial number starts with the bytes FF FE FF, followed by its length; an empty one ends
    // there with length 0, which makes 4 bytes.
    EXPECT_EQ(Bytes(bytes.begin() + 469, bytes.begin() + 473), (Bytes{0xFF, 0xFE, 0xFF, 0x00}));
    EXPECT_EQ(valueAt<std::int32_t>(bytes, 473), CImageRecord::kDefaultFormatTag);
    EXPECT_EQ(valueAt<std::int32_t>(bytes, 493), -77);
}

TEST(ImageRecordArchive, EveryFieldAtItsOffset) {
    CImageRecord record = onePixelRecord();
    setDistinct(record);
    const Bytes bytes = stored(record);
    ASSERT_EQ(bytes.size(), 497u);
    for (const Field& f : kFields) {
        std::visit(
            [&](auto member) {
                using T = std::remove_reference_t<decltype(record.*member)>;
                // A bool is read as a raw byte, so that stored values other than exactly 0 or 1
                // fail.
                if constexpr (std::is_same_v<T, bool>) {
                    EXPECT_EQ(bytes[f.offset], record.*member ? 1 : 0) << f.name;
                } else {
                    EXPECT_EQ(valueAt<T>(bytes, f.offset), record.*member) << f.name;
                }
            },
            f.member);
    }
}

TEST(ImageRecordArchive, SerialNumberShiftsTheTail) {
    CImageRecord record = onePixelRecord();
    // 300 characters do not fit a one-byte length, which forces the longer length form.
    record.m_serialNumber = std::string(300, '7');
    record.m_relAstigAfter = 42.5;
    const Bytes bytes = stored(record);
    // Six bytes of prefix, then two bytes for each of the 300 characters.
    const std::size_t s = 6 + 600;
    // 489 is the 469 bytes before the serial number plus the 20 after it: a 4-byte tag and two
    // doubles. The last 4 are the pixel.
    ASSERT_EQ(bytes.size(), 489 + s + 4);
    // A length byte of FF announces a two-byte length, low byte first: 2C 01 is 0x012C, or 300.
    EXPECT_EQ(Bytes(bytes.begin() + 469, bytes.begin() + 475),
              (Bytes{0xFF, 0xFE, 0xFF, 0xFF, 0x2C, 0x01}));
    // The table gives this field offset 485 for a 4-byte serial number, hence 481 plus the actual
    // length.
    EXPECT_EQ(valueAt<double>(bytes, 481 + s), 42.5);
}

TEST(ImageRecordArchive, RoundTripKeepsEveryStoredField) {
    CImageRecord record;
    record.Resize(3, 2);
    record.m_pixels = {1, -2, 3, 4095, -4096, 0};
    setDistinct(record);
    // The character outside ASCII checks that text survives the two-byte stored form and comes
    // back equal.
    record.m_serialNumber = "SN-µ42";

    CImageRecord loaded;
    // Set to values unlike the source's, so that a load which touched these two members would
    // show.
    loaded.m_peakToAverageX = 7.5f;
    loaded.m_peakToAverageY = 8.5f;
    Archive in = Archive::loadingFrom(stored(record));
    EXPECT_EQ(loaded.Load(false, in), 13);
    EXPECT_EQ(in.remaining(), 0u);
    expectStoredFieldsEqual(loaded, record);
    EXPECT_TRUE(loaded.m_isCurrentFormat);
    // Never stored: the target's own values stay.
    EXPECT_EQ(loaded.m_peakToAverageX, 7.5f);
    EXPECT_EQ(loaded.m_peakToAverageY, 8.5f);
}

TEST(ImageRecordArchive, PixelsOnlyUsesTheCurrentSize) {
    CImageRecord record;
    record.Resize(2, 2);
    record.m_pixels = {5, 6, 7, 8};
    record.m_gain = 3;
    Archive out = Archive::storingToMemory();
    record.Save(true, out);
    // Four pixels of 4 bytes and nothing else: no version, size or fields.
    ASSERT_EQ(out.bytes().size(), 16u);

    CImageRecord target;
    // A pixels-only archive carries no dimensions, so the target must have its width and height
    // before loading. Load takes the number of pixels from them, here 2 * 2 = 4, returns 0 as no
    // version was read, and leaves other fields such as m_gain alone.
    target.m_width = 2;
    target.m_height = 2;
    target.m_gain = 9;
    Archive in = Archive::loadingFrom(out.bytes());
    EXPECT_EQ(target.Load(true, in), 0);
    EXPECT_EQ(target.m_pixels, record.m_pixels);
    EXPECT_EQ(target.m_pixelCount, 4);
    EXPECT_EQ(target.m_gain, 9);
}

namespace {

// The stored block that holds a field, from its offset in a record with an empty serial number.
int blockOf(std::size_t offset) {
    struct Start {
        std::size_t offset;
        int block;
    };
    // Starts run from high to low, and the first one not above the offset wins. Offset 447 is
    // below 477 and 473 but not below 443, so it belongs to block 11. The "+ 4" terms are the
    // empty serial number. There is no block 8.
    static const Start kStarts[] = {{473 + 4, 13}, {469 + 4, 12}, {443, 11}, {442, 10},
                                    {438, 9},      {422, 7},      {405, 6},  {373, 5},
                                    {301, 4},      {293, 3},      {105, 2},  {0, 1}};
    for (const Start& s : kStarts) {
        if (offset >= s.offset) {
            return s.block;
        }
    }
    return 1;
}

// What a field holds after loading a form that lacks its block.
double defaultOf(const std::string& name, int block) {
    // Blocks 7, 9 and 12 have one default for all their fields; the names below are exceptions
    // within block 11. Whatever is left defaults to 0, which also stands for false, since the
    // caller compares everything as double.
    if (block == 7) {
        return 1.0;
    }
    if (block == 9) {
        return 1024;
    }
    if (block == 12) {
        return 5;
    }
    if (name == "m_pmf") {
        return 1.0;
    }
    if (name == "m_activeAreaPreset") {
        return -1;
    }
    if (name == "m_customPercent") {
        return 13.5;
    }
    return 0;
}

// Format n built from the bytes of a format-13 record with an empty serial number: the version
// word, the header, the blocks up to n, the pixels. Format 0 has no version word.
Bytes olderForm(const Bytes& current, int format) {
    struct Range {
        int block;
        std::size_t begin, end;
    };
    // Each range excludes its end, and the ranges join up from 4 to 493. Format 3, for example,
    // has the version word and bytes 4 to 300, so 301 bytes before the pixels.
    const Range kBlocks[] = {{1, 4, 105},    {2, 105, 293},  {3, 293, 301},  {4, 301, 373},
                             {5, 373, 405},  {6, 405, 422},  {7, 422, 438},  {9, 438, 442},
                             {10, 442, 443}, {11, 443, 473}, {12, 473, 477}, {13, 477, 493}};
    Bytes out;
    if (format > 0) {
        const auto version = static_cast<std::int32_t>(format);
        const auto* p = reinterpret_cast<const std::uint8_t*>(&version);
        out.insert(out.end(), p, p + 4);
    }
    for (const Range& r : kBlocks) {
        // Block 1 holds width, height and the basic fields, and is kept for format 0 too, whose
        // number is below 1.
        if (r.block == 1 || r.block <= format) {
            out.insert(out.end(), current.begin() + r.begin, current.begin() + r.end);
        }
    }
    out.insert(out.end(), current.begin() + 493, current.end());
    return out;
}

} // namespace

TEST(ImageRecordArchive, OlderFormatsGetTheirDefaults) {
    // Wider than 13, so that the unversioned form is not taken for a versioned one.
    CImageRecord source;
    source.Resize(20, 1);
    source.m_pixels[0] = 11;
    source.m_pixels[19] = -12;
    setDistinct(source);
    const Bytes current = stored(source);
    ASSERT_EQ(current.size(), 493u + 80);

    std::size_t format7Size = 0;
    for (int format = 0; format <= 13; ++format) {
        SCOPED_TRACE("format " + std::to_string(format));
        const Bytes bytes = olderForm(current, format);
        // The target holds other values than both the source and the defaults.
        CImageRecord target;
        target.Resize(3, 3);
        setDistinct(target);
        // 7 is neither a default nor a source value, so a number that is neither read nor reset is
        // caught. The unary plus turns bool into int for the cast; storing 7 in a bool then gives
        // true, while the bool defaults are false.
        for (const Field& f : kFields) {
            std::visit([&](auto m) { target.*m = static_cast<decltype(+(target.*m))>(7); },
                       f.member);
        }
        target.m_serialNumber = "old";
        // Starts as true so that loading formats 0 to 12 has to clear it.
        target.m_isCurrentFormat = true;

        Archive in = Archive::loadingFrom(bytes);
        EXPECT_EQ(target.Load(false, in), format);
        EXPECT_EQ(in.remaining(), 0u);
        EXPECT_EQ(static_cast<bool>(target.m_isCurrentFormat), format == 13);
        EXPECT_EQ(target.m_width, 20);
        EXPECT_EQ(target.m_pixels, source.m_pixels);
        for (const Field& f : kFields) {
            const int block = blockOf(f.offset);
            std::visit(
                [&](auto m) {
                    const double got = static_cast<double>(target.*m);
                    // Format 0 still carries block 1, hence the max. With format 5, m_bppX (block
                    // 4) must match the source, while m_v7Spare1 (block 7) must be 1.0.
                    if (block <= std::max(format, 1)) {
                        EXPECT_EQ(got, static_cast<double>(source.*m)) << f.name;
                    } else {
                        EXPECT_EQ(got, defaultOf(f.name, block)) << f.name;
                    }
                },
                f.member);
        }
        // The serial number is part of block 11: from format 11 on the source's empty one is read,
        // and before that the default replaces "old".
        EXPECT_EQ(target.m_serialNumber, format >= 11 ? "" : "000000");
        if (format == 7) {
            format7Size = bytes.size();
        }
        if (format == 8) {
            EXPECT_EQ(bytes.size(), format7Size); // format 8 added no block
        }
    }
}

TEST(ImageRecordArchive, FirstWordOutsideOneToThirteenIsTheWidth) {
    // 14 is the first value above the version range, so it tests the boundary; 640 is well clear
    // of it.
    for (std::int32_t width : {14, 640}) {
        SCOPED_TRACE(width);
        CImageRecord source;
        source.Resize(width, 2);
        for (std::size_t i = 0; i < source.m_pixels.size(); ++i) {
            source.m_pixels[i] = static_cast<std::int32_t>(i);
        }
        source.m_gain = 4.5f;
        const Bytes bytes = olderForm(stored(source), 0);
        // Without a version word, block 1 takes 101 bytes. Width 14 gives 101 + 4 * 14 * 2 = 213.
        ASSERT_EQ(bytes.size(), 101u + 4 * width * 2);

        CImageRecord target;
        Archive in = Archive::loadingFrom(bytes);
        EXPECT_EQ(target.Load(false, in), 0);
        EXPECT_FALSE(target.m_isCurrentFormat);
        EXPECT_EQ(target.m_width, width);
        EXPECT_EQ(target.m_height, 2);
        EXPECT_EQ(target.m_pixelCount, width * 2);
        EXPECT_EQ(target.m_pixels, source.m_pixels);
        EXPECT_EQ(target.m_gain, 4.5f);
        EXPECT_EQ(target.m_darkTestMinimum, 1024);
        EXPECT_EQ(target.m_serialNumber, "000000");
        EXPECT_EQ(target.m_formatTag, 5);
        EXPECT_EQ(in.remaining(), 0u);
    }
}
