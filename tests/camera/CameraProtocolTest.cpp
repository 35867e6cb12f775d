/*
 * Checks the byte layouts of three camera blocks: the control block, the status block and the
 * 40-byte identity carried inside a status. Whole control blocks are compared with hex fixtures,
 * and single bytes are then checked for presets, exposure, echo and identity. A bit depth preset
 * draws calibration from an identity, an identity is decoded from the tail of a status, and both
 * echo and identity can be written back into a control block. The helpers build the 256-byte
 * inputs and turn a mismatch into a readable list of offsets.
 */
#include "camera/CameraControlBlock.h"
#include "camera/CameraIdentity.h"
#include "camera/CameraStatusBlock.h"

#include "tests/support/CaseNames.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// Expects whitespace-separated hex values. The checks are non-fatal, so a missing or short file
// still returns a full array: value restarts at 0 on each pass and the remaining bytes stay zero.
// Only the low byte of a value is kept, and anything after the 256th is ignored.
std::array<std::uint8_t, 256> readHexBlock(const std::string& name) {
    std::ifstream in(std::string(LUMETRA_FIXTURES_DIR) + "/camera/" + name);
    EXPECT_TRUE(in) << name;
    std::array<std::uint8_t, 256> bytes{};
    for (auto& b : bytes) {
        unsigned value = 0;
        in >> std::hex >> value;
        b = static_cast<std::uint8_t>(value);
    }
    EXPECT_FALSE(in.fail()) << name << " is short";
    return bytes;
}

// An empty result means equal, so tests compare it with "" and a failure prints every differing
// offset at once, in decimal, for example " [42] want 175 got 0".
std::string differences(const std::array<std::uint8_t, 256>& want, const CameraControlBlock& got) {
    std::ostringstream out;
    for (std::size_t i = 0; i < 256; ++i) {
        if (want[i] != got[i]) {
            out << " [" << i << "] want " << int(want[i]) << " got " << int(got[i]);
        }
    }
    return out.str();
}

struct GoldenCase {
    bool fourMegapixel;
    int bits;
    const char* file;
};

class DefaultControlBlock : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(DefaultControlBlock, MatchesGoldenBytes) {
    const auto& c = GetParam();
    CameraControlBlock block(c.fourMegapixel);
    // Calibration comes from a default identity, so changing the calibration defaults in
    // CameraIdentity also changes what these fixtures must contain.
    block.applyBitDepthPreset(c.bits, CameraIdentity());
    EXPECT_EQ(differences(readHexBlock(c.file), block), "");
}

INSTANTIATE_TEST_SUITE_P(BothSensorsBothDepths, DefaultControlBlock,
                         ::testing::Values(GoldenCase{false, 10, "default-control-2MP-10bit.hex"},
                                           GoldenCase{false, 12, "default-control-2MP-12bit.hex"},
                                           GoldenCase{true, 10, "default-control-4MP-10bit.hex"},
                                           GoldenCase{true, 12, "default-control-4MP-12bit.hex"}),
                         [](const auto& info) {
                             // gtest needs a unique name for each case, so both sensor kind and
                             // depth go into it.
                             const auto& c = info.param;
                             return lumetra::test::caseName(c.fourMegapixel ? "four_megapixel"
                                                                            : "two_megapixel",
                                                            c.bits, "bit");
                         });

TEST(CameraControlBlock, ConstructionAlreadyHolds12BitPreset) {
    CameraControlBlock plain(false);
    CameraControlBlock preset(false);
    preset.applyBitDepthPreset(12, CameraIdentity());
    EXPECT_EQ(differences(preset.bytes(), plain), "");
}

TEST(CameraControlBlock, PresetTakesCalibrationOfItsDepth) {
    CameraIdentity identity;
    // The two depths get disjoint values, 10 to 15 and 20 to 25, so reading the wrong calibration
    // set cannot pass.
    for (std::size_t n = 0; n < 6; ++n) {
        identity[CameraIdentity::kCalibration10 + n] = static_cast<std::uint8_t>(10 + n);
        identity[CameraIdentity::kCalibration12 + n] = static_cast<std::uint8_t>(20 + n);
    }
    identity[CameraIdentity::kRegister121_10] = 0x31;
    identity[CameraIdentity::kRegister121_12] = 0x32;
    CameraControlBlock block;
    block.applyBitDepthPreset(10, identity);
    for (std::size_t n = 0; n < 6; ++n) {
        EXPECT_EQ(block[98 + n], 10 + n);
    }
    EXPECT_EQ(block[121], 0x31);
    // Reusing the block shows that the second preset replaces the calibration left by the first.
    block.applyBitDepthPreset(12, identity);
    for (std::size_t n = 0; n < 6; ++n) {
        EXPECT_EQ(block[98 + n], 20 + n);
    }
    EXPECT_EQ(block[121], 0x32);
}

TEST(CameraControlBlock, RequestByteAtTenBitsAndClearedAtTwelve) {
    CameraControlBlock block;
    block.applyBitDepthPreset(10, CameraIdentity());
    EXPECT_EQ(block[CameraControlBlock::kRequests], 8);
    // Extra request bits are set first, so the zero expected below proves that the 12-bit preset
    // clears the whole byte, not just the 8 written at 10 bits.
    block[CameraControlBlock::kRequests] |=
        CameraControlBlock::kRequestStatus | CameraControlBlock::kRequestExternalTrigger;
    block.applyBitDepthPreset(12, CameraIdentity());
    EXPECT_EQ(block[CameraControlBlock::kRequests], 0);
}

TEST(CameraControlBlock, OtherDepthWritesOnlyCommonRows) {
    CameraControlBlock block;
    // These rows are zeroed so that the values expected later can only come from the preset. Rows
    // 72 and 129 get marker values that a depth other than 10 or 12 must leave alone.
    block[74] = block[82] = block[113] = block[114] = block[115] = 0;
    block[72] = 0x55;
    block[129] = 0x41;
    block.applyBitDepthPreset(8, CameraIdentity());
    EXPECT_EQ(block[74], 1);
    EXPECT_EQ(block[82], 7);
    EXPECT_EQ(block[113], 1);
    EXPECT_EQ(block[114], 1);
    EXPECT_EQ(block[115], 1);
    EXPECT_EQ(block[72], 0x55);
    EXPECT_EQ(block[129], 0x41);
}

// The bytes are the line count in little-endian order, as stored from offset 42: 19375 is 0x4BAF,
// giving AF 4B 00.
struct ExposureCase {
    double seconds;
    int bits;
    std::uint32_t lines;
    std::array<std::uint8_t, 3> bytes;
};

class ExposureLines : public ::testing::TestWithParam<ExposureCase> {};

TEST_P(ExposureLines, ConvertsSecondsToLinePeriods) {
    const auto& c = GetParam();
    CameraControlBlock block;
    block.setExposure(static_cast<float>(c.seconds), c.bits);
    EXPECT_EQ(block.exposureLines(), c.lines);
    EXPECT_EQ(block[42], c.bytes[0]);
    EXPECT_EQ(block[43], c.bytes[1]);
    EXPECT_EQ(block[44], c.bytes[2]);
}

INSTANTIATE_TEST_SUITE_P(Limits, ExposureLines,
                         ::testing::Values(ExposureCase{0.2, 12, 19375, {0xAF, 0x4B, 0x00}},
                                           ExposureCase{0.2, 10, 23251, {0xD3, 0x5A, 0x00}},
                                           ExposureCase{0.00006, 12, 1, {0x01, 0x00, 0x00}},
                                           ExposureCase{0.00006, 10, 2, {0x02, 0x00, 0x00}},
                                           // Below the first line the count stays at one.
                                           ExposureCase{0.0, 12, 1, {0x01, 0x00, 0x00}},
                                           ExposureCase{0.001, 12, 92, {92, 0x00, 0x00}}),
                         [](const auto& info) {
                             const auto& c = info.param;
                             return lumetra::test::caseName(c.seconds * 1000.0, "ms", c.bits,
                                                            "bit");
                         });

// 60 and 61 sit on either side of the threshold, so moving it by one fails the test.
TEST(CameraStatusBlock, SensorKindThreshold) {
    CameraStatusBlock status;
    status[125] = 60;
    EXPECT_FALSE(status.fourMegapixel());
    status[125] = 61;
    EXPECT_TRUE(status.fourMegapixel());
}

// Identity byte k is stored backwards at status offset 255 - k, filling 255 down to 216. Each
// holds 100 + k, which reveals any shift, except byte 0, which is overwritten with the layout
// version.
CameraStatusBlock statusWithIdentity(std::uint8_t version) {
    CameraStatusBlock status;
    for (std::size_t k = 0; k < 40; ++k) {
        status[255 - k] = static_cast<std::uint8_t>(100 + k);
    }
    status[255] = version;
    return status;
}

TEST(CameraIdentity, ReadReversedFromStatus) {
    const auto identity = CameraIdentity::fromStatus(statusWithIdentity(2));
    EXPECT_EQ(identity[0], 2);
    for (std::size_t k = 1; k < 40; ++k) {
        EXPECT_EQ(identity[k], 100 + k) << k;
    }
}

// With version 1, bytes 32 and 33 read as 0 although the status holds 132 and 133. Their
// neighbours 31 and 34 must come through unchanged.
TEST(CameraIdentity, Register121OnlyCountsInLayoutTwo) {
    const auto identity = CameraIdentity::fromStatus(statusWithIdentity(1));
    EXPECT_EQ(identity[32], 0);
    EXPECT_EQ(identity[33], 0);
    EXPECT_EQ(identity[31], 131);
    EXPECT_EQ(identity[34], 134);
}

TEST(CameraIdentity, DefaultsOfNewCamera) {
    CameraIdentity identity;
    EXPECT_EQ(identity[0], 2);
    EXPECT_EQ(identity[2], 1);
    EXPECT_EQ(identity[3], 0);
    EXPECT_EQ(identity.serialChars(), "000000");
    EXPECT_EQ(identity.calibrationTime(), 0);
    EXPECT_EQ(identity.calibration(10, 0), 108);
    EXPECT_EQ(identity.calibration(12, 2), 134);
}

// -2 checks the sign through its FE FF pattern, but seven equal bytes say little about order, so
// the second value uses eight different ones.
TEST(CameraIdentity, CalibrationTimeIsSigned64LittleEndian) {
    CameraIdentity identity;
    identity.setCalibrationTime(-2);
    for (std::size_t i = 24; i < 32; ++i) {
        EXPECT_EQ(identity[i], i == 24 ? 0xFE : 0xFF);
    }
    EXPECT_EQ(identity.calibrationTime(), -2);
    identity.setCalibrationTime(0x0102030405060708);
    EXPECT_EQ(identity[24], 0x08);
    EXPECT_EQ(identity[31], 0x01);
}

TEST(CameraControlBlock, IdentityAndEchoRoundTrip) {
    auto status = statusWithIdentity(2);
    for (std::size_t i = 148; i < 216; ++i) {
        status[i] = static_cast<std::uint8_t>(i);
    }
    // Offsets 147 and 224 lie just outside the echoed range 148 to 223, so a copy that runs one
    // byte too far at either end leaves a nonzero byte in the block.
    status[147] = 0xAA;
    status[224] = 0xAA; // inside the identity range: the echo stops at 223
    CameraControlBlock block;
    block.copyEcho(status);
    EXPECT_EQ(block[147], 0);
    EXPECT_EQ(block[148], 148);
    EXPECT_EQ(block[223], status[223]);
    // Has to be checked before setIdentity, because this offset belongs to the identity range.
    EXPECT_EQ(block[224], 0);
    const auto identity = CameraIdentity::fromStatus(status);
    block.setIdentity(identity);
    EXPECT_EQ(block.identity(), identity);
    EXPECT_EQ(block[255], 2);
}

} // namespace
