#pragma once

#include "camera/CImageRecord.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lumetra::platform {
class Archive;
}

// A fixed-capacity ring of image records. No lock: while acquisition runs only the processing
// thread touches it, and the user interface reads it only while acquisition is stopped.
class CImageBuffer {
public:
    // Megabytes of 10^6 bytes reckoned per record by the buffer-size memory check.
    static constexpr double kMegabytesPerRecord = 9.0;

    std::vector<CImageRecord> m_records; // size == capacity, never spare room
    std::int32_t m_index = 0;            // slot of the record added last
    std::int32_t m_count = 0;            // records added until the ring first wraps
    bool m_wrapped = false;
    bool m_allCurrentFormat = true; // false after a load that met a record older than format 13

    CImageBuffer() = default;
    explicit CImageBuffer(std::int32_t capacity) { SetCapacity(capacity); }

    // Drops every record and makes `capacity` empty slots.
    void SetCapacity(std::int32_t capacity);
    // Adds empty slots up to `capacity` (never removes any): the records keep their slots, and
    // the ring's position, count and wrapped state stay.
    void Grow(std::int32_t capacity);
    std::int32_t GetCapacity() const { return static_cast<std::int32_t>(m_records.size()); }
    // Records held: the capacity once wrapped, else those added.
    std::int32_t GetCount() const { return m_wrapped ? GetCapacity() : m_count; }

    // Copies the record into the next slot, replacing the oldest once the ring is full.
    void Add(const CImageRecord& record);
    // Adds the record and replaces its pixels by the mean of the last n records, as Add then
    // Average do, but moves the pixels into the slot instead of copying them where the mean
    // rewrites every pixel of `record` anyway.
    void AddAveraged(CImageRecord& record, std::int32_t n);
    // Adds the record's settings now and lends the buffer its pixels, without a copy: they stay
    // in `record`, which the caller keeps unchanged and alive, until the next frame's SlotLoan
    // moves them into the slot. Any read of the ring before then copies them in.
    void Lend(CImageRecord& record);
    // A lent frame's pixels still wait in their record.
    bool HasLentFrame() const { return m_pendingSlot >= 0; }
    // The next frame borrows the slot array of the lent frame: the lent pixels move into their
    // slot and the record converts its next frame into the slot's old array. Then commit() (the
    // slot keeps them, the lend is over), or the loan gives the array back when it goes, which
    // leaves the record and the slot as they were. Nothing is borrowed when no frame is lent.
    class SlotLoan {
    public:
        SlotLoan(CImageBuffer& buffer, CImageRecord& record);
        ~SlotLoan();
        SlotLoan(const SlotLoan&) = delete;
        SlotLoan& operator=(const SlotLoan&) = delete;
        void commit();

    private:
        CImageBuffer& m_buffer;
        CImageRecord& m_record;
        // The lent slot's pixel array while borrowed; null when nothing is (any more).
        std::vector<std::int32_t>* m_slotPixels = nullptr;
    };
    // Copies a lent frame's pixels in from its record (at the end of a capture).
    void SettlePending();
    // Replaces the pixels of `out` by the mean of the last n records (missing records count 0,
    // the divisor stays n). Does nothing when n is not 1..capacity or the sizes differ from
    // slot 0. The frame average truncates toward zero; a background is subtracted from every
    // later frame, where a truncated mean would leave up to a count on every pixel, so it is
    // rounded to the nearest count (halves away from zero).
    enum class Rounding { TowardZero, Nearest };
    void Average(CImageRecord& out, std::int32_t n, Rounding rounding = Rounding::TowardZero) const;
    // Empties the ring and copies (or moves, leaving empty records behind) into it the latest
    // records of `from` (at most the capacity), oldest first. A frame `from` lent is
    // settled first.
    enum class Take { Copy, Move };
    void TakeLatestFrom(CImageBuffer& from, Take take = Take::Copy);

    // Slot access; std::out_of_range outside 0..capacity-1.
    CImageRecord& GetAt(std::int32_t slot) {
        SettlePending();
        return m_records.at(checkedSlot(slot));
    }
    const CImageRecord& GetAt(std::int32_t slot) const {
        const_cast<CImageBuffer*>(this)->SettlePending();
        return m_records.at(checkedSlot(slot));
    }
    CImageRecord& operator[](std::int32_t slot) { return GetAt(slot); }
    const CImageRecord& operator[](std::int32_t slot) const { return GetAt(slot); }

    // The body of the .lmt file: int32 count, then the held records in slot order (format 13).
    // Loading leaves a full ring showing the file's first record; a failed load keeps the
    // records read so far and rethrows.
    void Serialize(lumetra::platform::Archive& archive);
    // Loading with `afterRecord` called once each record has been read (records read, records
    // announced); what it throws ends the load as a failed record does.
    void Serialize(lumetra::platform::Archive& archive,
                   const std::function<void(std::int32_t, std::int32_t)>& afterRecord);

private:
    static std::size_t checkedSlot(std::int32_t slot);
    // The slot the next add writes, and the ring's position moved onto it.
    std::int32_t advance();

    void endLend();

    // A lent frame: its slot and the record that still holds its pixels.
    std::int32_t m_pendingSlot = -1;
    const CImageRecord* m_pendingSource = nullptr;
};

// Outcome of the buffer-size setting's checks, in the order they are made.
struct BufferSizeVerdict {
    enum class Result { Accepted, NotEnoughMemory, OutOfRange };
    Result result = Result::Accepted;
    std::string message; // the text to show; empty when accepted
};

// The largest buffer size the sensor allows: 64 on the 2048 x 2048 sensor, 128 on 2048 x 1088.
std::int32_t MaxBufferSize(bool fourMegapixel);
// Megabytes (10^6 bytes) one record of this image size really takes.
double RecordMegabytes(std::int32_t width, std::int32_t height);
// The checks of an entered buffer size n against the free physical memory (megabytes of 10^6
// bytes) and the sensor's limit.
BufferSizeVerdict CheckBufferSize(std::int32_t n, double freeMegabytes, std::int32_t limit,
                                  double megabytesPerRecord);
inline BufferSizeVerdict CheckBufferSize(std::int32_t n, double freeMegabytes, bool fourMegapixel) {
    return CheckBufferSize(n, freeMegabytes, MaxBufferSize(fourMegapixel),
                           CImageBuffer::kMegabytesPerRecord);
}
