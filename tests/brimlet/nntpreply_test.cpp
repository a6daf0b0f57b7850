// The reading side of NNTP without a socket: lines, status lines and data blocks, with the
// reply cut into pieces at every byte boundary.

#include "brimlet/nntpreply.h"

#include <gtest/gtest.h>

#include <cstring>

#include "brimlet/crlf.h"
#include "brimlet/spool.h"
#include "tests/brimlet/wireform.h"

namespace brimlet {
namespace {

// Hands bytes to the buffer as the link does with what it receives.
void Feed(LineBuffer& buffer, std::string_view bytes) {
    std::memcpy(buffer.Reserve(bytes.size()), bytes.data(), bytes.size());
    buffer.Commit(bytes.size());
}

// Status line and data block of one reply read from a buffer fed in the given pieces.
struct Read {
    NntpStatus status;
    std::string text;
};

Read ReadReply(const std::vector<std::string_view>& pieces) {
    LineBuffer buffer;
    std::size_t next = 0;
    auto line = [&]() -> std::string {
        for (;;) {
            if (auto taken = buffer.TakeLine(kMaxNntpLine)) return std::string(*taken);
            if (next == pieces.size()) throw std::runtime_error("reply ends early");
            Feed(buffer, pieces[next]);
            ++next;
        }
    };
    Read read;
    read.status = ParseStatus(line());
    BlockAssembler block(kMaxArticleSize);
    while (!block.Add(line())) {
    }
    read.text = block.Take();
    EXPECT_EQ(buffer.Pending(), 0u);
    return read;
}

struct BlockCase {
    const char* name;
    std::string stored;  // the article as a spool file holds it
};

// Articles whose wire form holds the edges of RFC 3977 section 3.1.1: lines that start with
// a dot (stuffed), a body line that is a lone dot, empty lines, 8-bit bytes, a CR inside a
// line, a line ending in CR, no newline at the end.
const BlockCase kBlockCases[] = {
    {"Plain", "Subject: a\nFrom: b\n\nbody\n"},
    {"DotStuffed", "Subject: a\n\n.leading dot\n..two dots\n. blank after dot\n"},
    {"LoneDotInBody", "Subject: a\n\nbefore\n.\nafter\n"},
    {"LoneDotAtEnd", "Subject: a\n\n.\n"},
    {"EmptyLines", "Subject: a\n\n\n\nend\n\n"},
    {"EightBit", "Subject: \xE4\xF6\xFC \xC3\xA4\n\n\xFF\xFE\x80 \x81\x8D\x8F\x90\x9D\n"},
    {"CrInsideLine", "Subject: a\n\nx\ry\n"},
    {"CrBeforeLf", "Subject: a\n\nline\r\nnext\r\n"},
    {"CrCrLf", "Subject: a\n\nline\r\r\n"},
    {"NoNewlineAtEnd", "Subject: a\n\nlast line"},
    {"HeaderOnly", "Subject: a\n"},
    {"Nul", std::string("Subject: a\n\nnul\0byte\n", 20)},
};

class BlockTest : public testing::TestWithParam<BlockCase> {};

TEST_P(BlockTest, GivesWhatTheSpoolServerGivesForTheStoredArticle) {
    const std::string stored = GetParam().stored;
    const std::string reply = "220 5 <a@b> article\r\n" + testutil::WireForm(stored);
    const Read read = ReadReply({reply});
    EXPECT_EQ(read.status.code, 220);
    EXPECT_EQ(read.text, ToCrLf(stored));
}

TEST_P(BlockTest, ReadsTheSameWhereverTheReplyIsCut) {
    const std::string stored = GetParam().stored;
    const std::string reply = "220 5 <a@b> article\r\n" + testutil::WireForm(stored);
    const std::string expected = ToCrLf(stored);
    for (std::size_t cut = 0; cut <= reply.size(); ++cut) {
        const std::string_view whole = reply;
        const Read read = ReadReply({whole.substr(0, cut), whole.substr(cut)});
        ASSERT_EQ(read.text, expected) << "cut at " << cut;
    }
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < reply.size(); ++i)
        bytes.push_back(std::string_view(reply).substr(i, 1));
    EXPECT_EQ(ReadReply(bytes).text, expected);
}

INSTANTIATE_TEST_SUITE_P(Articles, BlockTest, testing::ValuesIn(kBlockCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BlockTest, TakesLfWithoutCrOnTheWire) {
    const Read read = ReadReply({"220 1 <a@b>\nSubject: x\n\n..dot\nbody\n.\n"});
    EXPECT_EQ(read.text, "Subject: x\r\n\r\n.dot\r\nbody\r\n");
}

TEST(BlockTest, RefusesATextOverItsBound) {
    BlockAssembler block(10);
    EXPECT_FALSE(block.Add("12345678"));
    EXPECT_THROW(block.Add("x"), ReplyError);
}

TEST(LineBufferTest, RefusesALongLineLongBeforeItEnds) {
    // A peer sending a 100 MB line: the buffer gives up once the line passes the bound, so
    // no more than the bound and one piece is ever held.
    LineBuffer buffer;
    const std::string piece(1024 * 1024, 'x');
    std::size_t fed = 0;
    bool refused = false;
    while (fed < 100u * 1024 * 1024) {
        Feed(buffer, piece);
        fed += piece.size();
        try {
            ASSERT_FALSE(buffer.TakeLine(kMaxNntpLine));
        } catch (const ReplyError& error) {
            EXPECT_NE(std::string(error.what()).find("Zeile"), std::string::npos);
            refused = true;
            break;
        }
    }
    EXPECT_TRUE(refused);
    EXPECT_LE(fed, kMaxNntpLine + piece.size());
}

TEST(LineBufferTest, KeepsWhatFollowsALine) {
    LineBuffer buffer;
    Feed(buffer, "one\r\ntw");
    EXPECT_EQ(buffer.TakeLine(100), "one");
    EXPECT_FALSE(buffer.TakeLine(100));
    Feed(buffer, "o\r\n");
    EXPECT_EQ(buffer.TakeLine(100), "two");
    EXPECT_EQ(buffer.Pending(), 0u);
}

TEST(LineBufferTest, ReserveAndCommitTakeWhatWasFilled) {
    LineBuffer buffer;
    char* room = buffer.Reserve(100);
    std::memcpy(room, "abc\n", 4);
    buffer.Commit(4);
    EXPECT_EQ(buffer.Pending(), 4u);
    EXPECT_EQ(buffer.TakeLine(100), "abc");
}

struct StatusCase {
    const char* line;
    int code;  // 0: no status line
};

const StatusCase kStatusCases[] = {
    {"200 server ready", 200},
    {"211 3 1 3 de.test", 211},
    {"205", 205},
    {"480 Authentication required", 480},
    {"", 0},
    {"20", 0},
    {"abc def", 0},
    {"2000 too long", 0},
    {"200x", 0},
    {"600 no such class", 0},
    {"099 too small", 0},
    {"2a0 letter", 0},
    {" 200 leading blank", 0},
    {"\x80\x81\x82 bytes", 0},
};

class StatusTest : public testing::TestWithParam<StatusCase> {};

TEST_P(StatusTest, Parses) {
    const StatusCase& c = GetParam();
    if (c.code == 0) {
        EXPECT_THROW(ParseStatus(c.line), ReplyError);
    } else {
        const NntpStatus status = ParseStatus(c.line);
        EXPECT_EQ(status.code, c.code);
        EXPECT_EQ(status.text, c.line);
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, StatusTest, testing::ValuesIn(kStatusCases));

TEST(ServerTextTest, ShowsControlCharactersAsQuestionMarksAndCutsLongTexts) {
    EXPECT_EQ(ServerText("a\x1b[31mb\x7f"), "a?[31mb?");
    EXPECT_EQ(ServerText(std::string(300, 'x')), std::string(200, 'x') + "...");
}

}  // namespace
}  // namespace brimlet
