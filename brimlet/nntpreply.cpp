/*
 * Turns received bytes into lines, status lines and data blocks. LineBuffer is filled by a Reserve
 * and the Commit that belongs to it, then emptied by TakeLine, which remembers how far it has
 * searched so that a line arriving in pieces is scanned once. BlockAssembler gets such lines
 * through Add until the terminating dot and hands out the text with Take. Limits are checked while
 * the data grows and reported as exceptions derived from ReplyError.
 */
#include "brimlet/nntpreply.h"

#include <cstring>

#include "brimlet/crlf.h"
#include "decode/codepage.h"

namespace brimlet {

char* LineBuffer::Reserve(std::size_t size) {
    // Taken bytes go when they are most of the buffer, so that each byte moves about once.
    if (m_start > 0 && m_start >= m_data.size() / 2) {
        // m_scanned counts from m_start, so it stays right when the front is cut off.
        m_data.erase(0, m_start);
        m_start = 0;
    }
    m_filled = m_data.size();
    m_data.resize(m_filled + size);
    return m_data.data() + m_filled;
}

void LineBuffer::Commit(std::size_t size) {
    // Cuts off the reserved bytes that were not filled; left in, they would be read as received
    // data. size must not exceed what Reserve was given.
    m_data.resize(m_filled + size);
    m_filled = m_data.size();
}

std::optional<std::string_view> LineBuffer::TakeLine(std::size_t maxLine) {
    const char* begin = m_data.data() + m_start;
    const std::size_t available = m_data.size() - m_start;
    const void* lf = m_scanned < available
                         ? std::memchr(begin + m_scanned, '\n', available - m_scanned)
                         : nullptr;
    if (!lf) {
        // The next call searches only the bytes that come after these.
        m_scanned = available;
        if (available > maxLine)
            throw LineTooLong("eine Zeile ist l\xE4nger als " + std::to_string(maxLine) + " Bytes");
        return std::nullopt;
    }
    std::size_t length = static_cast<std::size_t>(static_cast<const char*>(lf) - begin);
    m_start += length + 1;
    m_scanned = 0;
    // The limit counts a CR before the LF, and the line has already been taken when this throws.
    if (length > maxLine)
        throw LineTooLong("eine Zeile ist l\xE4nger als " + std::to_string(maxLine) + " Bytes");
    if (length > 0 && begin[length - 1] == '\r') --length;
    return std::string_view(begin, length);
}

void LineBuffer::Clear() {
    m_data.clear();
    m_filled = 0;
    m_start = 0;
    m_scanned = 0;
}

NntpStatus ParseStatus(std::string_view line) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // "200" and "200 ok" pass; "2000", "200-ok" and "600 x" do not.
    if (line.size() < 3 || !digit(line[0]) || !digit(line[1]) || !digit(line[2]) || line[0] < '1' ||
        line[0] > '5' || (line.size() > 3 && line[3] != ' '))
        throw ReplyError("keine Statuszeile: \"" + ServerText(line) + "\"");
    NntpStatus status;
    status.code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    status.text.assign(line);
    return status;
}

bool BlockAssembler::Add(std::string_view wireLine) {
    const std::optional<std::string_view> unstuffed = Unstuffed(wireLine);
    if (!unstuffed) return true;
    const std::string_view line = *unstuffed;
    // The two bytes are the line end to be added, so the bound holds for the finished text and is
    // checked before anything is appended.
    m_size += line.size() + 2;
    if (m_size > m_maxBytes)
        throw ReplyTooLarge(
            "der Text ist gr\xF6\xDF"
            "er als " +
            std::to_string(m_maxBytes) + " Bytes");
    if (std::memchr(line.data(), '\r', line.size())) {
        // Only the LF of the line is known to end it; ToCrLf decides the rest at the end.
        m_lineCr = true;
        m_text.append(line);
        m_text += '\n';
        return false;
    }
    m_text.append(line);
    m_text.append("\r\n", 2);
    return false;
}

std::string BlockAssembler::Take() {
    if (m_lineCr) return ToCrLf(m_text);
    return std::move(m_text);
}

std::string ServerText(std::string_view text) {
    constexpr std::size_t kMax = 200;
    std::string shown;
    // Bytes from 128 up are kept; the cast keeps them from comparing as negative and turning into
    // "?".
    for (char c : text.substr(0, codepage::CharacterBoundary(text, kMax)))
        shown += static_cast<unsigned char>(c) < 32 || c == 127 ? '?' : c;
    if (text.size() > kMax) shown += "...";
    return shown;
}

}  // namespace brimlet
