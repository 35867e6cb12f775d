/*
 * Exercises a fixed-capacity ring of camera image records, along with the check that decides
 * whether a requested ring size is acceptable. Small records filled with one value go in through
 * Add or Lend, and the tests then look at slot order, averages, or the bytes that Serialize writes
 * and reads back. A lent frame stays pending until a committed SlotLoan or a read of the ring
 * settles it, so the order of those calls matters. The serialization tests edit or cut stored
 * bytes to see what a load keeps.
 */
#include "camera/CImageBuffer.h"
#include "platform/Archive.h"

#include <gtest/gtest.h>

#include <cstring>

using lumetra::platform::Archive;
using lumetra::platform::ArchiveException;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A 2 x 2 record whose pixels all hold `value`; the gain names it.
CImageRecord named(std::int32_t value) {
    CImageRecord r;
    r.Resize(2, 2);
    std::fill(r.m_pixels.begin(), r.m_pixels.end(), value);
    r.m_gain = static_cast<float>(value);
    return r;
}

// Walks m_records directly, so the result is in slot order, not age order, and does not go through
// operator[], which would settle a lent frame.
std::vector<float> gains(const CImageBuffer& buffer) {
    std::vector<float> out;
    for (const CImageRecord& r : buffer.m_records) {
        out.push_back(r.m_gain);
    }
    return out;
}

// The parameter is not const because Serialize both stores and loads, and the archive's direction
// decides which.
Bytes stored(CImageBuffer& buffer) {
    Archive archive = Archive::storingToMemory();
    buffer.Serialize(archive);
    return archive.bytes();
}

} // namespace

TEST(ImageBuffer, RingReplacesTheOldest) {
    CImageBuffer buffer(3);
    buffer.Add(named(1)); // A
    buffer.Add(named(2)); // B
    // m_index is the slot written last, not the next one to write: two adds leave it at 1.
    EXPECT_EQ(buffer.m_index, 1);
    EXPECT_EQ(buffer.GetCount(), 2);
    EXPECT_FALSE(buffer.m_wrapped);
    buffer.Add(named(3)); // C
    EXPECT_TRUE(buffer.m_wrapped);
    buffer.Add(named(4)); // D
    // D goes into slot 0 over A, the oldest, while B and C stay where they are. Read by age the
    // ring is B, C, D, but slot order gives 4, 2, 3.
    EXPECT_EQ(gains(buffer), (std::vector<float>{4, 2, 3}));
    EXPECT_EQ(buffer.m_index, 0);
    EXPECT_EQ(buffer.GetCount(), 3);
    EXPECT_EQ(buffer.m_records.capacity(), 3u);
}

TEST(ImageBuffer, SetCapacityDropsEverything) {
    CImageBuffer buffer(2);
    buffer.Add(named(1));
    buffer.Add(named(2));
    buffer.SetCapacity(5);
    EXPECT_EQ(buffer.GetCount(), 0);
    EXPECT_EQ(buffer.GetCapacity(), 5);
    EXPECT_EQ(buffer.m_records.capacity(), 5u);
    EXPECT_FALSE(buffer.m_wrapped);
    // Slot access is bounded by capacity, not by count, so slot 4 is readable in an empty ring of
    // five and yields a record without pixels.
    EXPECT_TRUE(buffer[4].m_pixels.empty());
}

TEST(ImageBuffer, SlotAccessOutsideRaises) {
    CImageBuffer buffer(2);
    EXPECT_NO_THROW(buffer[1]);
    EXPECT_THROW(buffer[2], std::out_of_range);
    EXPECT_THROW(buffer[-1], std::out_of_range);
}

// A frame lent to the ring and the next one borrowing its slot's array: committed, the slot
// holds the lent pixels and the record writes into the slot's old array; not committed, the
// record and the slot are as they were and a read of the ring copies the lent pixels in.
TEST(ImageBuffer, LentFrameBorrowedThenCommittedOrGivenBack) {
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "committed" : "given back");
        CImageBuffer buffer(2);
        buffer.Add(named(1));
        // Both slots are now full, so the Lend below wraps to slot 0, which already owns an array
        // that can be borrowed.
        buffer.Add(named(2));
        // The oldest slot's array, which the lend after the wrap replaces.
        const std::int32_t* oldArray = buffer.m_records[0].m_pixels.data();
        CImageRecord record = named(3);
        const std::int32_t* lentArray = record.m_pixels.data();
        // The ring may still read the record's pixels after this call, so the record has to stay
        // alive until the lent frame is settled.
        buffer.Lend(record);
        ASSERT_TRUE(buffer.HasLentFrame());
        EXPECT_EQ(buffer.m_index, 0);
        {
            CImageBuffer::SlotLoan loan(buffer, record);
            // The two arrays trade places by pointer with no pixel copied, which is why addresses
            // are compared here and not contents.
            EXPECT_EQ(record.m_pixels.data(), oldArray);
            EXPECT_EQ(buffer.m_records[0].m_pixels.data(), lentArray);
            std::fill(record.m_pixels.begin(), record.m_pixels.end(), 4);
            if (commit) {
                loan.commit();
            }
        }
        // The loan's scope has closed, and without a commit its end put both arrays back, so the
        // frame is still on loan to the ring.
        EXPECT_EQ(buffer.HasLentFrame(), !commit);
        if (commit) {
            EXPECT_EQ(record.m_pixels, named(4).m_pixels);
        } else {
            EXPECT_EQ(record.m_pixels.data(), lentArray);
            // Changing the pixels after the loan shows when the copy happens: had Lend copied them
            // at once, slot 0 would read 3 below, not 5.
            record.m_pixels = named(5).m_pixels;
        }
        // Committed: the lent frame's own pixels; given back: the record's as they are now.
        EXPECT_EQ(buffer[0].m_pixels, named(commit ? 3 : 5).m_pixels);
        EXPECT_EQ(buffer[0].m_gain, 3.0f);
        // The reads through buffer[0] settled the frame, so this check only means something after
        // them; in the given-back case the flag was still true before.
        EXPECT_FALSE(buffer.HasLentFrame());
    }
}

TEST(ImageBuffer, LoanOfAnEmptySlotGivesAnArrayOfTheRecordsSize) {
    CImageBuffer buffer(3);
    CImageRecord record = named(7);
    buffer.Lend(record);
    CImageBuffer::SlotLoan loan(buffer, record);
    // The slot had no pixels of its own: the record gets a sized array to convert into.
    EXPECT_EQ(record.m_pixels.size(), 4u);
    loan.commit();
    EXPECT_EQ(buffer[0].m_pixels, named(7).m_pixels);
    EXPECT_EQ(buffer.GetCount(), 1);
}

// With no frame lent, a SlotLoan leaves the record and the ring alone, and commit has nothing to
// settle.
TEST(ImageBuffer, NothingLentNothingBorrowed) {
    CImageBuffer buffer(2);
    buffer.Add(named(1));
    CImageRecord record = named(2);
    const std::int32_t* own = record.m_pixels.data();
    {
        CImageBuffer::SlotLoan loan(buffer, record);
        loan.commit();
    }
    EXPECT_EQ(record.m_pixels.data(), own);
    EXPECT_EQ(buffer[0].m_pixels, named(1).m_pixels);
    EXPECT_EQ(buffer.GetCount(), 1);
}

TEST(ImageBuffer, AverageSumsBeforeDividing) {
    // Dividing each term first would give 0 + 0 + 1 = 1 for the mean of 2, 2 and 3.
    CImageBuffer buffer(3);
    for (int v : {2, 2, 3}) {
        buffer.Add(named(v));
    }
    CImageRecord out = named(0);
    out.m_gain = 77;
    buffer.Average(out, 3);
    EXPECT_EQ(out.m_pixels, std::vector<std::int32_t>(4, 2));
    EXPECT_EQ(out.m_gain, 77); // only the pixels change
}

TEST(ImageBuffer, AverageCases) {
    struct Case {
        const char* name;
        std::vector<int> added;
        int capacity;
        int n;
        std::int32_t expected; // -1: out unchanged
    };
    // The wrap case starts at the newest slot, 0, holding 41, and steps back across the end to
    // slot 2, holding 30: 71 / 2 gives 35. For {1, 1}, dividing each term first would give 0, and
    // -7 / 2 truncates to -3.
    const Case cases[] = {
        {"newest two after a wrap: D and C", {10, 20, 30, 41}, 3, 2, (41 + 30) / 2},
        {"fewer records than n keeps the divisor", {1, 2}, 3, 3, 1},
        {"values below n survive", {1, 1}, 2, 2, 1},
        {"negative values truncate toward zero", {-3, -4}, 2, 2, -3},
        {"n beyond the capacity", {5, 5, 5}, 3, 5, -1},
        {"n of zero", {5}, 3, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CImageBuffer buffer(c.capacity);
        for (int v : c.added) {
            buffer.Add(named(v));
        }
        // No case has a true mean of -1, so finding -1 afterwards proves that Average wrote
        // nothing.
        CImageRecord out = named(-1);
        buffer.Average(out, c.n);
        EXPECT_EQ(out.m_pixels, std::vector<std::int32_t>(4, c.expected));
    }
}

// A background's mean is rounded: truncated, a 40-count background noisy by a few counts would
// leave about half a count on every pixel it is subtracted from.
TEST(ImageBuffer, AverageToNearestCases) {
    struct Case {
        std::vector<int> added;
        std::int32_t expected;
    };
    const Case cases[] = {
        {{39, 40}, 40},     // a half goes away from zero
        {{-3, -4}, -4},     // on both sides of it
        {{40, 40, 41}, 40}, // 40.33
        {{40, 41, 41}, 41}, // 40.67
        {{7}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.added.front());
        CImageBuffer buffer(static_cast<std::int32_t>(c.added.size()));
        for (int v : c.added) {
            buffer.Add(named(v));
        }
        CImageRecord out = named(0);
        buffer.Average(out, static_cast<std::int32_t>(c.added.size()),
                       CImageBuffer::Rounding::Nearest);
        EXPECT_EQ(out.m_pixels, std::vector<std::int32_t>(4, c.expected));
    }
}

// The sum reaches 10,000,000,000 while a signed 32-bit integer stops at 2,147,483,647, so the
// third term would already overflow a narrow accumulator. The mean itself fits the pixel type
// again.
TEST(ImageBuffer, AverageSumBeyond32BitsDoesNotOverflow) {
    CImageBuffer buffer(10);
    for (int i = 0; i < 10; ++i) {
        buffer.Add(named(1'000'000'000));
    }
    CImageRecord out = named(0);
    buffer.Average(out, 10);
    EXPECT_EQ(out.m_pixels, std::vector<std::int32_t>(4, 1'000'000'000));
}

TEST(ImageBuffer, AverageNeedsTheSizeOfSlotZero) {
    CImageBuffer buffer(2);
    buffer.Add(named(8));
    CImageRecord out;
    out.Resize(3, 3);
    // The output has 9 pixels and slot 0 has 4, so the call leaves the output as it was; even a
    // partial write would show up as 8s.
    buffer.Average(out, 1);
    EXPECT_EQ(out.m_pixels, std::vector<std::int32_t>(9, 0));
}

TEST(ImageBuffer, OneRecordFileIs501Bytes) {
    CImageBuffer buffer(10);
    CImageRecord r;
    r.Resize(1, 1);
    buffer.Add(r);
    const Bytes bytes = stored(buffer);
    // 4 bytes of count, then one record of 493 bytes ahead of its single 4-byte pixel. The nine
    // unused slots are not stored.
    ASSERT_EQ(bytes.size(), 501u);
    EXPECT_EQ(bytes[0], 1);
    // The first record starts right after the count, and its first word is the format version.
    EXPECT_EQ(bytes[4], 13);
}

TEST(ImageBuffer, WrappedRingStoresSlotOrderAndReloadsShowingTheFirst) {
    CImageBuffer buffer(3);
    for (int v : {1, 2, 3, 4}) {
        buffer.Add(named(v));
    }
    const Bytes bytes = stored(buffer);
    // Four pixels of 4 bytes make the last 16, so a record takes 509 bytes and its pixels start at
    // offset 493. The second record's first pixel is therefore at 4 + 509 + 493 = 1006.
    const std::size_t recordSize = 489 + 4 + 16;
    ASSERT_EQ(bytes.size(), 4 + 3 * recordSize);
    std::int32_t count;
    std::memcpy(&count, bytes.data(), 4);
    EXPECT_EQ(count, 3);
    std::vector<std::int32_t> firstPixels;
    for (int i = 0; i < 3; ++i) {
        std::int32_t pixel;
        // The pixels do not fall on 4-byte boundaries in the byte array, so they are copied out
        // and not read through a cast pointer.
        std::memcpy(&pixel, bytes.data() + 4 + i * recordSize + 493, 4);
        firstPixels.push_back(pixel);
    }
    EXPECT_EQ(firstPixels, (std::vector<std::int32_t>{4, 2, 3})); // D, B, C

    CImageBuffer loaded(10);
    Archive in = Archive::loadingFrom(bytes);
    loaded.Serialize(in);
    EXPECT_EQ(gains(loaded), (std::vector<float>{4, 2, 3}));
    // The file has room only for the count and the records, so no separate ring position is
    // stored. A full load marks the ring as wrapped and makes slot 0 current.
    EXPECT_EQ(loaded.m_index, 0);
    EXPECT_EQ(loaded.m_count, 3);
    EXPECT_TRUE(loaded.m_wrapped);
    EXPECT_TRUE(loaded.m_allCurrentFormat);
    // The next record goes to slot 1.
    loaded.Add(named(9));
    EXPECT_EQ(gains(loaded), (std::vector<float>{4, 9, 3}));
}

TEST(ImageBuffer, ZeroCountLoadsAnEmptyBuffer) {
    const Bytes bytes = {0, 0, 0, 0};
    CImageBuffer buffer(10);
    Archive in = Archive::loadingFrom(bytes);
    buffer.Serialize(in);
    // The count in the file replaces the capacity given to the constructor, even when it is zero.
    EXPECT_EQ(buffer.GetCapacity(), 0);
    EXPECT_EQ(buffer.GetCount(), 0);
    EXPECT_FALSE(buffer.m_wrapped);
}

TEST(ImageBuffer, OlderRecordInTheFileClearsAllCurrentFormat) {
    CImageBuffer buffer(2);
    buffer.Add(named(1));
    buffer.Add(named(2));
    Bytes bytes = stored(buffer);
    // Turn the second record into format 12: its version word becomes 12 and block 13 goes.
    const std::size_t second = 4 + 509;
    bytes[second] = 12;
    // Removes 16 bytes, offsets 477 to 492 of the record, so its pixels now follow at 477. A
    // loader that ignored the version would misplace them, which the pixel check below would
    // catch.
    bytes.erase(bytes.begin() + second + 477, bytes.begin() + second + 493);

    CImageBuffer loaded;
    Archive in = Archive::loadingFrom(bytes);
    loaded.Serialize(in);
    EXPECT_FALSE(loaded.m_allCurrentFormat);
    EXPECT_EQ(gains(loaded), (std::vector<float>{1, 2}));
    EXPECT_EQ(loaded[1].m_pixels, std::vector<std::int32_t>(4, 2));
    EXPECT_TRUE(loaded[0].m_isCurrentFormat);
    EXPECT_FALSE(loaded[1].m_isCurrentFormat);
}

TEST(ImageBuffer, CountsThatCannotBeRealAreRefusedBeforeAnyRecord) {
    CImageBuffer buffer(3);
    buffer.Add(named(5));
    // Only 150 bytes follow the count, so a count of 2 would leave 75 for each record. The same
    // ring serves all three counts, so each refusal has to leave it intact for the next.
    for (std::int32_t count : {-1, 2, 1'000'000'000}) {
        SCOPED_TRACE(count);
        Bytes bytes(4 + 150, 0);
        std::memcpy(bytes.data(), &count, 4);
        Archive in = Archive::loadingFrom(bytes);
        try {
            buffer.Serialize(in);
            ADD_FAILURE() << "accepted";
        } catch (const ArchiveException& e) {
            EXPECT_EQ(e.cause(), ArchiveException::Cause::BadFormat);
        }
        // Untouched and still usable.
        EXPECT_EQ(buffer.GetCapacity(), 3);
        EXPECT_EQ(gains(buffer)[0], 5);
    }
}

TEST(ImageBuffer, FailedRecordKeepsThoseReadSoFar) {
    CImageBuffer buffer(3);
    for (int v : {1, 2, 3}) {
        buffer.Add(named(v));
    }
    Bytes bytes = stored(buffer);
    // The cut takes 10 of the last record's 16 pixel bytes, so the load fails after that record's
    // header has been available in full.
    bytes.resize(bytes.size() - 10); // the third record ends early

    CImageBuffer loaded;
    Archive in = Archive::loadingFrom(bytes);
    EXPECT_THROW(loaded.Serialize(in), ArchiveException);
    EXPECT_EQ(loaded.GetCapacity(), 3);
    EXPECT_EQ(loaded.GetCount(), 2);
    // The ring stands as if two records had been added, so the next Add fills slot 2, the one
    // whose load failed.
    EXPECT_EQ(loaded.m_index, 1);
    EXPECT_TRUE(loaded[2].m_pixels.empty());
    // The slot is back to empty, with no pixel count left over from the header of the failed
    // record.
    EXPECT_EQ(loaded[2].m_pixelCount, 0);
    loaded.Add(named(7));
    EXPECT_EQ(gains(loaded), (std::vector<float>{1, 2, 7}));
}

TEST(BufferSize, ChecksMemoryFirstThenRange) {
    using Result = BufferSizeVerdict::Result;
    struct Case {
        int n;
        double freeMegabytes;
        bool fourMegapixel;
        Result result;
    };
    // Each image is reckoned at 9 MB, and free memory must exceed the total: 10 images need more
    // than 90, so 90 fails and 90.01 passes. The 200-image case breaks both rules and reports
    // memory, since that is checked first. Zero and negative sizes need no memory, so they reach
    // the range check.
    const Case cases[] = {
        {10, 8000, true, Result::Accepted},     {64, 8000, true, Result::Accepted},
        {65, 8000, true, Result::OutOfRange},   {128, 8000, false, Result::Accepted},
        {129, 8000, false, Result::OutOfRange}, {0, 8000, false, Result::OutOfRange},
        {-3, 8000, false, Result::OutOfRange},  {10, 90, true, Result::NotEnoughMemory},
        {10, 90.01, true, Result::Accepted},    {200, 100, false, Result::NotEnoughMemory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " / " + std::to_string(c.freeMegabytes));
        const BufferSizeVerdict v = CheckBufferSize(c.n, c.freeMegabytes, c.fourMegapixel);
        EXPECT_EQ(v.result, c.result);
        EXPECT_EQ(v.message.empty(), c.result == Result::Accepted);
    }
}

TEST(BufferSize, Messages) {
    EXPECT_EQ(CheckBufferSize(20, 150.5, true).message,
              "Your computer has 150.50 Mo of free RAM and a 20 images buffer size needs a total "
              "of 180.00 free RAM. Please reduce the buffer size.");
    // Free memory is made huge so that the memory check passes and the range message is the one
    // returned.
    EXPECT_EQ(CheckBufferSize(65, 1e6, true).message,
              "Please select a buffer size between 1 and 64.");
    EXPECT_EQ(CheckBufferSize(129, 1e6, false).message,
              "Please select a buffer size between 1 and 128.");
}

TEST(BufferSize, RealRecordSize) {
    // A full 2048 x 2048 record takes 16.8 MB, so 10 of them do not fit in 100 MB.
    const double perRecord = RecordMegabytes(2048, 2048);
    // The pixels alone are 2048 x 2048 x 4 = 16,777,216 bytes, or 16.777 MB at a million bytes
    // each; the upper bound leaves little room for the rest of the record.
    EXPECT_GT(perRecord, 16.77);
    EXPECT_LT(perRecord, 16.8);
    EXPECT_EQ(CheckBufferSize(10, 100, MaxBufferSize(true), perRecord).result,
              BufferSizeVerdict::Result::NotEnoughMemory);
    // Without a record size the 9 MB figure applies, so the same 10 images need only 90 MB and are
    // accepted.
    EXPECT_EQ(CheckBufferSize(10, 100, true).result, BufferSizeVerdict::Result::Accepted);
}
