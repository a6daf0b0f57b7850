#pragma once
// The reading side of NNTP (RFC 3977 section 3.1): lines out of the received bytes, status
// lines, and multi-line data blocks with their dot-stuffing undone. Pure text work, so that
// every way a reply can be cut into pieces on the wire can be tried without a socket.

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brimlet {

// Longest line taken from a server (an article line; status lines are much shorter), and the
// longest article. Beyond them the reply is refused: memory stays bounded whatever a peer sends.
inline constexpr std::size_t kMaxNntpLine = 4 * 1024 * 1024;
inline constexpr std::size_t kMaxStatusLine = 64 * 1024;

// A reply that breaks the protocol or a limit; the message (German) says how, without the
// server's name (the caller adds it).
class ReplyError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A data block longer than its bound: the server works, the text is too large to take.
class ReplyTooLarge : public ReplyError {
  public:
    using ReplyError::ReplyError;
};

// A line longer than the bound asked for.
class LineTooLong : public ReplyError {
  public:
    using ReplyError::ReplyError;
};

// The received bytes not yet taken, cut into lines at LF (a CR before it is dropped).
class LineBuffer {
  public:
    // Room for size more bytes at the end; Commit says how many of them were filled.
    char* Reserve(std::size_t size);
    void Commit(std::size_t size);

    // The next whole line without its line end, valid until the next Append or Reserve;
    // nullopt when no line is complete yet. Throws LineTooLong when the incomplete line is
    // already longer than maxLine.
    std::optional<std::string_view> TakeLine(std::size_t maxLine);

    std::size_t Pending() const { return m_data.size() - m_start; }
    void Clear();

  private:
    std::string m_data;
    std::size_t m_start = 0;    // first byte not yet taken
    std::size_t m_filled = 0;   // bytes received (the end of the data before a Reserve)
    std::size_t m_scanned = 0;  // bytes after m_start known to hold no LF
};

// A status line: three digits, then a blank and text or nothing.
struct NntpStatus {
    int code = 0;
    std::string text;  // the whole line
};
// Throws ReplyError for a line that is no status line.
NntpStatus ParseStatus(std::string_view line);

// A line of a data block with its dot-stuffing undone; nullopt for the terminating ".".
inline std::optional<std::string_view> Unstuffed(std::string_view line) {
    if (line.empty() || line[0] != '.') return line;
    if (line.size() == 1) return std::nullopt;
    return line.substr(1);
}

// Collects the lines of a multi-line data block: the terminating "." ends it, a leading dot
// is removed from the others, and the text gets CR LF line ends exactly as the spool server's
// ToCrLf gives them for the stored article (a CR left inside a line ends a line there too).
class BlockAssembler {
  public:
    explicit BlockAssembler(std::size_t maxBytes) : m_maxBytes(maxBytes) {}

    // Takes one line; true when it was the terminating ".". Throws ReplyTooLarge when the text
    // grows past maxBytes.
    bool Add(std::string_view line);
    // The text; call once, after the terminating line.
    std::string Take();

  private:
    std::size_t m_maxBytes;
    bool m_lineCr = false;  // a line held a CR
    std::size_t m_size = 0;
    std::string m_text;
};

// A server's text for a message: control characters as "?", at most 200 bytes.
std::string ServerText(std::string_view text);

}  // namespace brimlet
