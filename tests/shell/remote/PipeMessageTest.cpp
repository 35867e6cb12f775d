/*
 * Checks the text format of the pipe in both directions: UTF-16LE units, ended by one zero unit.
 * The encoder and decoder convert whole strings, while the reader takes bytes in pieces of any
 * size and hands out one message per call to next().
 */
#include "shell/remote/PipeMessage.h"

#include <gtest/gtest.h>

using namespace lumetra::remote;

namespace {

// Writes the low byte first. Each value is one 16-bit unit, so a character above 0xFFFF must be
// given as two surrogates: U+1F600 is 0xD83D, 0xDE00.
std::string units(std::initializer_list<unsigned> values) {
    std::string out;
    for (unsigned v : values) {
        out.push_back(static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>(v >> 8));
    }
    return out;
}

} // namespace

TEST(PipeMessage, EncodesUtf16leWithOneNulUnit) {
    struct Case {
        std::string utf8;
        std::string bytes;
    } cases[] = {
        {"", units({0})},
        {"*VER", units({'*', 'V', 'E', 'R', 0})},
        {"5 \xC2\xB5m", units({'5', ' ', 0xB5, 'm', 0})},
        {"\xF0\x9F\x98\x80", units({0xD83D, 0xDE00, 0})},
        {"a\xFF"
         "b",
         units({'a', 0xFFFD, 'b', 0})}, // invalid UTF-8 byte
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encodePipeMessage(c.utf8), c.bytes) << c.utf8;
    }
}

TEST(PipeMessage, DecodesSurrogatePairsAndReplacesLoneOnes) {
    EXPECT_EQ(decodeUtf16le(units({0xD83D, 0xDE00})), "\xF0\x9F\x98\x80");
    // A lone surrogate costs only its own unit; its neighbours 'x' and 'y' survive.
    EXPECT_EQ(decodeUtf16le(units({'x', 0xDC00, 'y'})), "x\xEF\xBF\xBDy");
    EXPECT_EQ(decodeUtf16le(units({0xD800})), "\xEF\xBF\xBD");
}

TEST(PipeMessageReader, SplitsAStreamCutAnywhere) {
    const std::string stream =
        encodePipeMessage("*GV4") + encodePipeMessage("*SNDMAN500") + encodePipeMessage("");
    // Every way of cutting the stream in two gives the same three messages.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        PipeMessageReader reader;
        // An odd cut splits a unit in half, and the first and last cuts make one of the two pieces
        // empty.
        reader.append(std::string_view(stream).substr(0, cut));
        reader.append(std::string_view(stream).substr(cut));
        std::vector<std::string> got;
        while (auto m = reader.next()) {
            EXPECT_FALSE(m->oversized);
            got.push_back(m->text);
        }
        EXPECT_EQ(got, (std::vector<std::string>{"*GV4", "*SNDMAN500", ""})) << cut;
        EXPECT_FALSE(reader.partial());
    }
}

TEST(PipeMessageReader, ZeroByteInsideAUnitIsNotATerminator) {
    // 'A' is 41 00: its high zero byte and the next unit's low zero byte straddle an odd offset.
    PipeMessageReader reader;
    // The bytes are 41 00 00 01 00 00. The zeros at offsets 1 and 2 belong to different units, so
    // only the pair at offset 4 ends the message.
    reader.append(units({'A', 0x0100, 0}));
    auto m = reader.next();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->text, "A\xC4\x80");
}

TEST(PipeMessageReader, OversizedMessageIsReportedOnceAndTheStreamRecovers) {
    PipeMessageReader reader;
    reader.append(std::string(3 * kPipeMessageMaxBytes, 'A')); // 'AA' units, never a terminator
    auto first = reader.next();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->oversized);
    // The rest is dropped without a second report until a zero unit arrives; *VER after it is read
    // normally.
    EXPECT_FALSE(reader.next());
    EXPECT_TRUE(reader.partial());
    reader.append(units({0}) + encodePipeMessage("*VER"));
    auto next = reader.next();
    ASSERT_TRUE(next);
    EXPECT_FALSE(next->oversized);
    EXPECT_EQ(next->text, "*VER");
}

TEST(PipeMessageReader, LongestMessageThatFitsIsAccepted) {
    PipeMessageReader reader;
    // Each 'x' takes two bytes and the terminator two more, so the message fills the limit
    // exactly.
    const std::string text(kPipeMessageMaxBytes / 2 - 1, 'x');
    reader.append(encodePipeMessage(text));
    auto m = reader.next();
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->oversized);
    EXPECT_EQ(m->text, text);
}
