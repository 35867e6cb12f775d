#include "camera/CImageBuffer.h"

#include "platform/Archive.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

using lumetra::platform::Archive;
using lumetra::platform::ArchiveException;

namespace {

// The smallest stored record: the unversioned header of a 0 x 0 image (which the load refuses:
// a record without pixels is no image).
constexpr std::uint64_t kSmallestRecordBytes = 101;
// Slots made before the first record is read; the ring grows with the records really read, so
// that a file's announced count alone allocates little.
constexpr std::int32_t kSlotsBeforeReading = 16;

// Below this divisor a sum of n int32 values is exact in double (|sum| < 2^53) and its quotient
// lies at least 1/n from any other integer, far beyond the rounding error, so the double
// quotient truncates to the integer one; it vectorises where 64-bit division does not.
constexpr std::int32_t kExactDoubleDivisorLimit = 1 << 22;

std::string formatFixed2(double value) {
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
    return std::string(text, result.ptr);
}

} // namespace

std::size_t CImageBuffer::checkedSlot(std::int32_t slot) {
    if (slot < 0) {
        throw std::out_of_range("image buffer slot " + std::to_string(slot));
    }
    return static_cast<std::size_t>(slot);
}

void CImageBuffer::SetCapacity(std::int32_t capacity) {
    if (capacity < 0) {
        throw std::invalid_argument("negative image buffer capacity");
    }
    // A fresh vector, so that its storage is exactly the capacity.
    std::vector<CImageRecord>(static_cast<std::size_t>(capacity)).swap(m_records);
    endLend();
    m_index = 0;
    m_count = 0;
    m_wrapped = false;
}

void CImageBuffer::Grow(std::int32_t capacity) {
    if (capacity <= GetCapacity()) {
        return;
    }
    SettlePending();
    m_records.resize(static_cast<std::size_t>(capacity));
}

std::int32_t CImageBuffer::advance() {
    const std::int32_t capacity = GetCapacity();
    if (!m_wrapped) {
        m_index = m_count;
        if (++m_count == capacity) {
            m_wrapped = true;
        }
    } else {
        m_index = (m_index + 1) % capacity;
    }
    return m_index;
}

void CImageBuffer::Add(const CImageRecord& record) {
    if (GetCapacity() == 0) {
        return;
    }
    SettlePending();
    m_records[advance()] = record;
}

namespace {
// Copies everything but the pixels of `from` into `to`, whose pixel array stays its own.
void copySettings(CImageRecord& from, CImageRecord& to) {
    std::vector<std::int32_t> own = std::move(to.m_pixels);
    std::vector<std::int32_t> pixels = std::move(from.m_pixels);
    to = from;
    from.m_pixels = std::move(pixels);
    to.m_pixels = std::move(own);
}
} // namespace

void CImageBuffer::AddAveraged(CImageRecord& record, std::int32_t n) {
    const std::int32_t capacity = GetCapacity();
    if (capacity == 0) {
        return;
    }
    SettlePending();
    // The slot Add would write, and whether Average would then rewrite every pixel.
    const std::int32_t next = m_wrapped ? (m_index + 1) % capacity : m_count;
    const std::int32_t firstCount = next == 0 ? record.m_pixelCount : m_records[0].m_pixelCount;
    const bool averages =
        n >= 1 && n <= capacity && record.m_pixelCount == firstCount &&
        record.m_pixels.size() == static_cast<std::size_t>(std::max(record.m_pixelCount, 0));
    if (!averages || m_records[next].m_pixels.size() != record.m_pixels.size()) {
        Add(record);
        Average(record, n);
        return;
    }
    CImageRecord& slot = m_records[advance()];
    copySettings(record, slot);
    slot.m_pixels.swap(record.m_pixels);
    Average(record, n);
}

void CImageBuffer::Lend(CImageRecord& record) {
    if (GetCapacity() == 0) {
        return;
    }
    SettlePending();
    const std::int32_t slot = advance();
    copySettings(record, m_records[slot]);
    m_pendingSlot = slot;
    m_pendingSource = &record;
}

void CImageBuffer::endLend() {
    m_pendingSlot = -1;
    m_pendingSource = nullptr;
}

void CImageBuffer::SettlePending() {
    if (m_pendingSlot >= 0) {
        m_records[m_pendingSlot].m_pixels = m_pendingSource->m_pixels;
        endLend();
    }
}

CImageBuffer::SlotLoan::SlotLoan(CImageBuffer& buffer, CImageRecord& record)
    : m_buffer(buffer), m_record(record) {
    if (buffer.m_pendingSlot < 0) {
        return;
    }
    m_slotPixels = &buffer.m_records[buffer.m_pendingSlot].m_pixels;
    record.m_pixels.swap(*m_slotPixels);
    // A slot not filled before (or of another size) gives an array to size first.
    const auto count = static_cast<std::size_t>(std::max(record.m_width, 0)) *
                       static_cast<std::size_t>(std::max(record.m_height, 0));
    if (record.m_pixels.size() != count) {
        record.m_pixels.resize(count);
    }
}

CImageBuffer::SlotLoan::~SlotLoan() {
    if (m_slotPixels != nullptr) {
        m_record.m_pixels.swap(*m_slotPixels);
    }
}

void CImageBuffer::SlotLoan::commit() {
    if (m_slotPixels != nullptr) {
        m_slotPixels = nullptr;
        m_buffer.endLend();
    }
}

void CImageBuffer::TakeLatestFrom(CImageBuffer& from, Take take) {
    SetCapacity(GetCapacity());
    from.SettlePending();
    const std::int32_t held = std::min(GetCapacity(), from.GetCount());
    const std::int32_t slots = from.GetCapacity();
    for (std::int32_t back = held - 1; back >= 0; --back) {
        CImageRecord& record =
            from.m_records[static_cast<std::size_t>((from.m_index - back + slots) % slots)];
        if (take == Take::Move) {
            m_records[advance()] = std::move(record);
        } else {
            Add(record);
        }
    }
}

void CImageBuffer::Average(CImageRecord& out, std::int32_t n, Rounding rounding) const {
    if (n < 1 || n > GetCapacity() || out.m_pixelCount != m_records[0].m_pixelCount ||
        out.m_pixels.size() != static_cast<std::size_t>(std::max(out.m_pixelCount, 0))) {
        return;
    }
    const std::int32_t held = GetCount();
    std::vector<const std::vector<std::int32_t>*> terms;
    for (std::int32_t i = 0; i < n && i < held; ++i) {
        std::int32_t slot = m_index - i;
        if (slot < 0) {
            slot += held;
        }
        // A lent frame's pixels are still in its record.
        const auto& pixels =
            slot == m_pendingSlot ? m_pendingSource->m_pixels : m_records[slot].m_pixels;
        if (!pixels.empty()) {
            terms.push_back(&pixels);
        }
    }
    // Summed in 64 bits and divided once: dividing each term first loses up to n - 1 counts.
    constexpr std::size_t kChunk = 4096;
    std::int64_t sums[kChunk];
    const std::size_t total = out.m_pixels.size();
    for (std::size_t begin = 0; begin < total; begin += kChunk) {
        const std::size_t end = std::min(total, begin + kChunk);
        std::fill(sums, sums + (end - begin), 0);
        for (const auto* pixels : terms) {
            const std::size_t stop = std::min(end, pixels->size());
            const std::int32_t* p = pixels->data();
            for (std::size_t k = begin; k < stop; ++k) {
                sums[k - begin] += p[k];
            }
        }
        if (rounding == Rounding::Nearest) {
            // Half the divisor added away from zero, then the integer division's truncation.
            const std::int64_t half = n / 2;
            for (std::size_t k = begin; k < end; ++k) {
                const std::int64_t sum = sums[k - begin];
                out.m_pixels[k] =
                    static_cast<std::int32_t>((sum >= 0 ? sum + half : sum - half) / n);
            }
        } else if (n < kExactDoubleDivisorLimit) {
            const double divisor = n;
            for (std::size_t k = begin; k < end; ++k) {
                out.m_pixels[k] =
                    static_cast<std::int32_t>(static_cast<double>(sums[k - begin]) / divisor);
            }
        } else {
            for (std::size_t k = begin; k < end; ++k) {
                out.m_pixels[k] = static_cast<std::int32_t>(sums[k - begin] / n);
            }
        }
    }
}

void CImageBuffer::Serialize(Archive& archive) {
    Serialize(archive, {});
}

void CImageBuffer::Serialize(Archive& archive,
                             const std::function<void(std::int32_t, std::int32_t)>& afterRecord) {
    SettlePending();
    if (archive.isStoring()) {
        const std::int32_t count = GetCount();
        archive.writeInt32(count);
        for (std::int32_t slot = 0; slot < count; ++slot) {
            m_records[slot].Save(false, archive);
        }
        m_allCurrentFormat = true;
        return;
    }

    const std::int32_t count = archive.readInt32();
    if (count < 0 ||
        static_cast<std::uint64_t>(count) > archive.remaining() / kSmallestRecordBytes) {
        throw ArchiveException(ArchiveException::Cause::BadFormat,
                               "the image file announces " + std::to_string(count) +
                                   " images, more than it can hold");
    }
    SetCapacity(std::min(count, kSlotsBeforeReading));
    m_allCurrentFormat = true;
    for (std::int32_t slot = 0; slot < count; ++slot) {
        if (slot == GetCapacity()) {
            // Doubling, as the vector does: a long file moves its records a few times only.
            m_records.resize(static_cast<std::size_t>(std::min(count, 2 * slot)));
        }
        CImageRecord& record = m_records[slot];
        record.m_isCurrentFormat = true;
        try {
            record.Load(false, archive);
            if (record.m_pixelCount == 0) {
                throw ArchiveException(ArchiveException::Cause::BadFormat,
                                       "image " + std::to_string(slot + 1) + " of the file is " +
                                           std::to_string(record.m_width) + " x " +
                                           std::to_string(record.m_height) +
                                           " pixels: a record without pixels is no image");
            }
            if (afterRecord) {
                afterRecord(slot + 1, count);
            }
        } catch (...) {
            // Keep the records read so far, as a ring that has not wrapped yet; the failed slot
            // goes back to an empty record.
            record = CImageRecord();
            m_count = slot;
            m_index = slot > 0 ? slot - 1 : 0;
            throw;
        }
        if (!record.m_isCurrentFormat) {
            m_allCurrentFormat = false;
        }
    }
    // The ring holds exactly the file's records, without spare room.
    if (m_records.capacity() != m_records.size()) {
        m_records.shrink_to_fit();
    }
    m_count = count;
    m_wrapped = count >= 1;
    m_index = 0;
}

std::int32_t MaxBufferSize(bool fourMegapixel) {
    return fourMegapixel ? 64 : 128;
}

double RecordMegabytes(std::int32_t width, std::int32_t height) {
    const double bytes =
        static_cast<double>(std::max(width, 0)) * std::max(height, 0) * sizeof(std::int32_t) +
        sizeof(CImageRecord);
    return bytes / 1e6;
}

BufferSizeVerdict CheckBufferSize(std::int32_t n, double freeMegabytes, std::int32_t limit,
                                  double megabytesPerRecord) {
    BufferSizeVerdict verdict;
    const double needed = n * megabytesPerRecord;
    if (needed >= freeMegabytes) {
        verdict.result = BufferSizeVerdict::Result::NotEnoughMemory;
        verdict.message = "Your computer has " + formatFixed2(freeMegabytes) +
                          " Mo of free RAM and a " + std::to_string(n) +
                          " images buffer size needs a total of " + formatFixed2(needed) +
                          " free RAM. Please reduce the buffer size.";
    } else if (n < 1 || n > limit) {
        verdict.result = BufferSizeVerdict::Result::OutOfRange;
        verdict.message =
            "Please select a buffer size between 1 and " + std::to_string(limit) + ".";
    }
    return verdict;
}
