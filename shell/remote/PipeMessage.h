#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace lumetra::remote {

// The wire form of the remote-control sockets: every request and reply is UTF-16LE text ended by
// one UTF-16 NUL. Inside the program texts are UTF-8.

// Largest message in bytes, terminator included (4096 UTF-16 units, the size of the request and
// reply buffers of both sides).
inline constexpr std::size_t kPipeMessageMaxBytes = 8192;

// UTF-8 text to UTF-16LE bytes followed by the NUL unit. Invalid UTF-8 becomes U+FFFD.
std::string encodePipeMessage(std::string_view utf8);
// UTF-16LE bytes (no terminator, even length) to UTF-8. Lone surrogates become U+FFFD.
std::string decodeUtf16le(std::string_view bytes);

// Splits a byte stream into messages. Bytes come in pieces of any size; a message is complete at
// the first NUL unit on an even offset. A message that grows past kPipeMessageMaxBytes without its
// terminator is reported once as oversized and its remaining bytes are dropped up to the next
// terminator, so a garbled peer can neither make us allocate without bound nor desynchronise the
// stream.
class PipeMessageReader {
public:
    struct Message {
        std::string text; // UTF-8
        bool oversized = false;
    };

    void append(std::string_view bytes);
    // The next complete message, if any.
    std::optional<Message> next();
    // True while part of a message has arrived but not its end.
    bool partial() const { return !m_pending.empty() || m_discarding || m_haveLowByte; }
    void clear();

private:
    void takeUnit(char low, char high);

    std::string m_pending; // UTF-16LE bytes of the current message, fewer than the maximum
    std::deque<Message> m_ready;
    bool m_discarding = false;
    bool m_haveLowByte = false;
    char m_lowByte = 0;
};

} // namespace lumetra::remote
