// Every code path of the Base64 decoder (each forced in turn) against the decoding steps read
// one by one: whole blocks, blocks cut by line breaks, "=" and other bytes at every place,
// every length, text given in pieces, and DecodeText on top of it.

#include "decode/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "decode/uDecode.h"

namespace {

using decode::base64::Level;

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Base64 as its steps read: keep the characters of the alphabet, then groups of four.
std::string StepByStep(std::string_view text) {
    std::vector<unsigned> values;
    for (const char c : text) {
        const std::size_t value = kAlphabet.find(c);
        if (value != std::string_view::npos) values.push_back(static_cast<unsigned>(value));
    }
    std::string out;
    for (std::size_t i = 0; i < values.size(); i += 4) {
        const std::size_t n = std::min<std::size_t>(4, values.size() - i);
        unsigned w[4] = {0, 0, 0, 0};
        for (std::size_t k = 0; k < n; ++k) w[k] = values[i + k];
        if (n >= 2) out.push_back(static_cast<char>(w[0] * 4 + w[1] / 16));
        if (n >= 3) out.push_back(static_cast<char>((w[1] % 16) * 16 + w[2] / 4));
        if (n == 4) out.push_back(static_cast<char>((w[2] % 4) * 64 + w[3]));
    }
    return out;
}

std::size_t AlphabetCount(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) count += kAlphabet.find(c) != std::string_view::npos ? 1 : 0;
    return count;
}

// Decodes text in pieces of pieceSize (0: whole), each into a buffer of exactly the room the
// decoder asks for followed by guard bytes, which must come back untouched.
std::string Decode(std::string_view text, std::size_t pieceSize = 0) {
    constexpr char kGuard = '\x5A';
    constexpr std::size_t kGuardSize = 64;
    decode::base64::Decoder decoder;
    std::string out;
    std::size_t kept = 0;
    std::size_t at = 0;
    do {
        const std::string_view piece =
            text.substr(at, pieceSize == 0 ? std::string_view::npos : pieceSize);
        const std::size_t room = piece.size() + (kept % 4 != 0 ? 2 : 0);
        std::vector<char> buffer(room + kGuardSize, kGuard);
        const std::size_t written = decoder.Decode(piece, buffer.data());
        EXPECT_LE(written, room);
        for (std::size_t i = room; i < buffer.size(); ++i) {
            EXPECT_EQ(buffer[i], kGuard) << "written past the room at " << at;
        }
        out.append(buffer.data(), written);
        kept += AlphabetCount(piece);
        at += piece.size();
    } while (at < text.size());
    char last[2 + kGuardSize];
    std::fill(std::begin(last), std::end(last), kGuard);
    const std::size_t written = decoder.Finish(last);
    EXPECT_LE(written, 2u);
    EXPECT_EQ(last[2], kGuard);
    out.append(last, written);
    return out;
}

std::string RandomAlphabet(std::mt19937& random, std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) text.push_back(kAlphabet[random() % 64]);
    return text;
}

// Text in lines of width characters, each ending in CR LF.
std::string InLines(std::string_view text, std::size_t width) {
    std::string out;
    for (std::size_t at = 0; at < text.size(); at += width) {
        out.append(text.substr(at, width));
        out += "\r\n";
    }
    return out;
}

const char* LevelName(Level level) {
    constexpr const char* kNames[] = {"Scalar", "Sse2", "Ssse3", "Avx2"};
    return kNames[static_cast<int>(level)];
}

}  // namespace

namespace decode::base64 {
void PrintTo(Level level, std::ostream* os) {
    *os << LevelName(level);
}
}  // namespace decode::base64

namespace {

// Runs a test with one level forced; a level this CPU or build lacks is skipped.
class Base64Level : public testing::TestWithParam<Level> {
  protected:
    void SetUp() override {
        m_previous = decode::base64::ActiveLevel();
        if (GetParam() > decode::base64::BestLevel()) {
            GTEST_SKIP() << LevelName(GetParam()) << " is not available here";
        }
        decode::base64::UseLevel(GetParam());
        ASSERT_EQ(decode::base64::ActiveLevel(), GetParam());
    }
    void TearDown() override { decode::base64::UseLevel(m_previous); }

  private:
    Level m_previous = Level::Scalar;
};

TEST_P(Base64Level, EveryLengthOfPureAlphabet) {
    std::mt19937 random(1);
    for (std::size_t size = 0; size <= 100; ++size) {
        for (int round = 0; round < 4; ++round) {
            const std::string text = RandomAlphabet(random, size);
            EXPECT_EQ(Decode(text), StepByStep(text)) << text;
        }
    }
}

// Every byte value at every place of three 32-byte blocks: the alphabet check of the vector
// paths must agree with the table for each value in each lane.
TEST_P(Base64Level, EveryByteAtEveryPlace) {
    std::mt19937 random(2);
    const std::string base = RandomAlphabet(random, 96);
    for (int byte = 0; byte < 256; ++byte) {
        for (std::size_t at = 0; at <= base.size(); ++at) {
            std::string text = base;
            text.insert(at, 1, static_cast<char>(byte));
            ASSERT_EQ(Decode(text), StepByStep(text)) << "byte " << byte << " at " << at;
        }
    }
}

// Line breaks, "=" and runs of other bytes at every place, the text also cut right after them.
TEST_P(Base64Level, BreaksPaddingAndJunkAtEveryPlace) {
    std::mt19937 random(3);
    const std::string base = RandomAlphabet(random, 100);
    const std::string inserts[] = {"\r\n",
                                   "\n",
                                   "=",
                                   "==",
                                   "=\r\n",
                                   " ",
                                   "\r\n\r\n",
                                   "\t-- \r\n",
                                   "\x80\xFF",
                                   std::string(40, '*'),
                                   std::string(33, '=') + "A"};
    for (const std::string& insert : inserts) {
        for (std::size_t at = 0; at <= base.size(); ++at) {
            const std::string text = base.substr(0, at) + insert + base.substr(at);
            ASSERT_EQ(Decode(text), StepByStep(text)) << at << " " << insert;
            const std::string cut = text.substr(0, at + insert.size());
            ASSERT_EQ(Decode(cut), StepByStep(cut)) << at << " " << insert;
        }
    }
}

TEST_P(Base64Level, MailBodiesInLinesOfEveryWidth) {
    std::mt19937 random(4);
    for (const std::size_t width : {1u, 3u, 4u, 15u, 16u, 31u, 32u, 33u, 64u, 72u, 76u, 77u}) {
        for (const std::size_t size : {0u, 1u, 2u, 3u, 76u, 77u, 78u, 1000u, 6001u}) {
            for (const char* padding : {"", "=", "=="}) {
                const std::string text = InLines(RandomAlphabet(random, size) + padding, width);
                ASSERT_EQ(Decode(text), StepByStep(text)) << width << " " << size << padding;
            }
        }
    }
}

TEST_P(Base64Level, SprinkledWithOtherBytes) {
    std::mt19937 random(5);
    for (const unsigned percent : {1u, 5u, 20u, 60u, 95u}) {
        for (int round = 0; round < 50; ++round) {
            std::string text;
            const std::size_t size = random() % 600;
            for (std::size_t i = 0; i < size; ++i) {
                text.push_back(random() % 100 < percent ? static_cast<char>(random())
                                                        : kAlphabet[random() % 64]);
            }
            ASSERT_EQ(Decode(text), StepByStep(text)) << percent << " " << round;
        }
    }
}

// A partial group carries over from one piece to the next, whatever the piece size.
TEST_P(Base64Level, TextInPieces) {
    std::mt19937 random(6);
    std::string text = InLines(RandomAlphabet(random, 933), 76);
    text.insert(333, "=\r\n=");
    text.insert(100, "==");
    const std::string expected = StepByStep(text);
    for (std::size_t piece = 1; piece <= 70; ++piece) {
        ASSERT_EQ(Decode(text, piece), expected) << piece;
    }
}

// DecodeText gives the same text at this level as on the portable path, for the tables that
// map bytes in place too.
TEST_P(Base64Level, DecodeTextAsOnThePortablePath) {
    std::mt19937 random(7);
    std::vector<std::string> texts = {"SGFsbG8=", "YQ==YWJj", "Y!W*J-j", ""};
    for (const std::size_t size : {10u, 100u, 1000u, 20000u, 50000u}) {
        texts.push_back(InLines(RandomAlphabet(random, size), 76));
    }
    // Control characters (00 01 01) close together, for the tables that change them.
    std::string controls;
    for (int i = 0; i < 10000; ++i) controls += "AAEB";
    texts.push_back(InLines(controls, 76));
    for (const char* charset : {"", "ISO-8859-1", "ISO-8859-2", "UTF-8", "UTF-7", "KOI8-R"}) {
        for (const std::string& text : texts) {
            const std::string here = DecodeText(text, charset, 'B', false);
            const Level level = decode::base64::UseLevel(Level::Scalar);
            const std::string portable = DecodeText(text, charset, 'B', false);
            decode::base64::UseLevel(level);
            ASSERT_EQ(here, portable) << charset << " " << text.size();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, Base64Level,
                         testing::Values(Level::Scalar, Level::Sse2, Level::Ssse3, Level::Avx2),
                         [](const testing::TestParamInfo<Level>& info) {
                             return std::string(LevelName(info.param));
                         });

// A level above the best one falls back to the best.
TEST(Base64Levels, UseLevelKeepsToWhatTheCpuHas) {
    const Level previous = decode::base64::UseLevel(Level::Avx2);
    EXPECT_EQ(decode::base64::ActiveLevel(), decode::base64::BestLevel());
    decode::base64::UseLevel(previous);
    EXPECT_EQ(decode::base64::ActiveLevel(), previous);
}

}  // namespace
