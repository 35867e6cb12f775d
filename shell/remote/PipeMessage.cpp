/*
 * Converts between the program's UTF-8 text and the NUL-terminated UTF-16LE of the wire, and cuts
 * an incoming byte stream into messages. Outgoing text is decoded to code points and written as
 * units. Incoming bytes are paired into units, gathered until a NUL unit, then decoded and queued
 * for the caller to collect. The reader keeps its state between calls, so a message, or even a
 * single unit, may be split across reads.
 */
#include "shell/remote/PipeMessage.h"

#include <cstdint>

namespace lumetra::remote {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Shifts and masks put the low byte first whatever the host's byte order.
void putUnit(std::string& out, char16_t unit) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
}

void putUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decodes one UTF-8 sequence at `i`; advances `i` past it (one byte on an invalid sequence).
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    int length = 0;
    char32_t cp = 0;
    if (b0 < 0x80) {
        ++i;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        length = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4;
        cp = b0 & 0x07;
    } else {
        ++i;
        return kReplacement;
    }
    // A sequence cut off by the end of the text costs one byte, so the bytes after it are still
    // examined.
    if (i + length > s.size()) {
        ++i;
        return kReplacement;
    }
    for (int k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        // Skipping only the lead byte lets the offending byte start afresh: E2 41 gives U+FFFD,
        // then "A".
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Smallest value allowed per sequence length, which rejects overlong forms: C0 80 decodes to
    // 0, below 0x80. Such sequences are consumed whole and give one replacement.
    static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    i += length;
    if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return kReplacement;
    }
    return cp;
}

} // namespace

std::string encodePipeMessage(std::string_view utf8) {
    std::string out;
    // Upper bound: no input byte yields more than one unit, and four-byte sequences yield two.
    out.reserve(2 * utf8.size() + 2);
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t cp = nextCodePoint(utf8, i);
        if (cp >= 0x10000) {
            // For U+1F600, v is 0xF600, giving the pair D83D DE00.
            const char32_t v = cp - 0x10000;
            putUnit(out, static_cast<char16_t>(0xD800 + (v >> 10)));
            putUnit(out, static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            putUnit(out, static_cast<char16_t>(cp));
        }
    }
    putUnit(out, 0);
    return out;
}

std::string decodeUtf16le(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() / 2);
    const std::size_t units = bytes.size() / 2;
    auto unitAt = [&](std::size_t k) {
        return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                     (static_cast<unsigned char>(bytes[2 * k + 1]) << 8));
    };
    for (std::size_t k = 0; k < units; ++k) {
        const char16_t u = unitAt(k);
        // A high surrogate in the last position has no partner to read and falls through to the
        // replacement.
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
            const char16_t low = unitAt(k + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                putUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
                ++k;
                continue;
            }
        }
        putUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : char32_t(u));
    }
    return out;
}

void PipeMessageReader::append(std::string_view bytes) {
    for (const char byte : bytes) {
        // An odd byte at the end of one call waits here for its partner in the next.
        if (!m_haveLowByte) {
            m_lowByte = byte;
            m_haveLowByte = true;
            continue;
        }
        m_haveLowByte = false;
        takeUnit(m_lowByte, byte);
    }
}

void PipeMessageReader::takeUnit(char low, char high) {
    const bool terminator = low == 0 && high == 0;
    // The oversized message was already queued, so its terminator only ends the discarding and
    // adds no second entry.
    if (m_discarding) {
        m_discarding = !terminator;
        return;
    }
    if (terminator) {
        // A terminator with nothing pending still queues a message, with empty text.
        m_ready.push_back({decodeUtf16le(m_pending), false});
        m_pending.clear();
        return;
    }
    m_pending.push_back(low);
    m_pending.push_back(high);
    // Leaves room for the terminator: 8190 pending bytes pass, 8192 do not.
    if (m_pending.size() + 2 > kPipeMessageMaxBytes) {
        m_pending.clear();
        m_ready.push_back({std::string(), true});
        m_discarding = true;
    }
}

std::optional<PipeMessageReader::Message> PipeMessageReader::next() {
    if (m_ready.empty()) {
        return std::nullopt;
    }
    Message message = std::move(m_ready.front());
    m_ready.pop_front();
    return message;
}

// Also forgets a held low byte, which would otherwise shift the pairing of everything that
// follows.
void PipeMessageReader::clear() {
    m_pending.clear();
    m_ready.clear();
    m_discarding = false;
    m_haveLowByte = false;
}

} // namespace lumetra::remote
