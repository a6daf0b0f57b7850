// Fuzzes the reading side of NNTP with whatever a server might send: the bytes arrive in
// pieces of a size the input chooses, are cut into lines, the first read as a status line and
// the rest as a data block. However the bytes are cut, the lines and the block must be the
// same, and the block must equal what the spool server delivers for the same stored text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "brimlet/crlf.h"
#include "brimlet/nntpreply.h"

namespace {

constexpr std::size_t kMaxLine = 4096;
constexpr std::size_t kMaxBlock = 64 * 1024;

struct Reading {
    std::vector<std::string> lines;
    bool lineTooLong = false;
};

// The lines of the bytes fed in pieces of `piece` bytes (1 and more).
Reading ReadLines(std::string_view bytes, std::size_t piece) {
    brimlet::LineBuffer buffer;
    Reading reading;
    for (std::size_t at = 0; at < bytes.size() && !reading.lineTooLong; at += piece) {
        const std::string_view chunk = bytes.substr(at, piece);
        std::memcpy(buffer.Reserve(chunk.size()), chunk.data(), chunk.size());
        buffer.Commit(chunk.size());
        try {
            while (std::optional<std::string_view> line = buffer.TakeLine(kMaxLine))
                reading.lines.emplace_back(*line);
        } catch (const brimlet::ReplyError&) {
            reading.lineTooLong = true;
        }
    }
    return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 256 * 1024) return 0;
    const std::size_t piece = 1 + data[0] % 64;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    const Reading whole = ReadLines(bytes, bytes.size() + 1);
    const Reading pieces = ReadLines(bytes, piece);
    // A line over the limit may be noticed earlier or later, but the lines before it agree.
    if (whole.lineTooLong != pieces.lineTooLong) std::abort();
    if (!whole.lineTooLong && whole.lines != pieces.lines) std::abort();
    if (whole.lines.empty()) return 0;

    try {
        brimlet::NntpStatus status = brimlet::ParseStatus(whole.lines.front());
        if (status.code < 100 || status.code > 599) std::abort();
    } catch (const brimlet::ReplyError&) {
    }
    if (brimlet::ServerText(whole.lines.front()).size() > 200 + 3) std::abort();

    brimlet::BlockAssembler block(kMaxBlock);
    std::string stored;  // the article as a spool file would hold it, LF line ends
    bool ended = false;
    try {
        for (std::size_t i = 1; i < whole.lines.size() && !ended; ++i) {
            ended = block.Add(whole.lines[i]);
            if (!ended) {
                std::optional<std::string_view> line = brimlet::Unstuffed(whole.lines[i]);
                stored.append(*line);
                stored += '\n';
            }
        }
    } catch (const brimlet::ReplyTooLarge&) {
        return 0;
    }
    if (ended && block.Take() != brimlet::ToCrLf(stored)) std::abort();
    return 0;
}
