/*
 * Keeps two zlib streams for one connection, one per direction, whose history runs on from call to
 * call, so bytes must pass through in wire order. Compress ends its output at a flush point.
 * Received bytes enter through Feed and leave through repeated Inflate calls, while m_used marks
 * how far the input was taken. zlib failures leave as ReplyError.
 */
#include "brimlet/nntpcompress.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

#include "brimlet/nntpreply.h"

namespace brimlet {
namespace {

// Raw DEFLATE (RFC 1951) without the zlib header, as RFC 8054 section 2.2.2 has it.
constexpr int kRawWindowBits = -15;

std::string ZlibReason(const z_stream& stream, int code) {
    return stream.msg ? std::string(stream.msg) : "zlib " + std::to_string(code);
}

}  // namespace

// The flags let the destructor end just the streams that were set up: if inflateInit2 fails in the
// constructor, outReady is true and inReady false, so deflateEnd runs alone.
struct DeflateStream::Streams {
    z_stream out{};
    z_stream in{};
    bool outReady = false;
    bool inReady = false;
    ~Streams() {
        if (outReady) deflateEnd(&out);
        if (inReady) inflateEnd(&in);
    }
};

DeflateStream::DeflateStream() : m_streams(std::make_unique<Streams>()) {
    if (deflateInit2(&m_streams->out, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kRawWindowBits, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        throw ReplyError("die Kompression l\xE4sst sich nicht einrichten");
    m_streams->outReady = true;
    if (inflateInit2(&m_streams->in, kRawWindowBits) != Z_OK)
        throw ReplyError("die Kompression l\xE4sst sich nicht einrichten");
    m_streams->inReady = true;
}

DeflateStream::~DeflateStream() = default;

void DeflateStream::Compress(std::string_view plain, std::string& out) {
    z_stream& stream = m_streams->out;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    stream.avail_in = static_cast<uInt>(plain.size());
    // For 6 bytes of input room is 4096, and the second resize cuts out back to what deflate
    // wrote. A full buffer (avail_out 0) may hide more output, hence another round; if nothing was
    // left, that round gives Z_BUF_ERROR, which is no failure.
    do {
        const std::size_t room = std::max<std::size_t>(plain.size() + 64, 4096);
        const std::size_t at = out.size();
        out.resize(at + room);
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + at);
        stream.avail_out = static_cast<uInt>(room);
        const int code = deflate(&stream, Z_SYNC_FLUSH);
        if (code != Z_OK && code != Z_BUF_ERROR)
            throw ReplyError("Kompression gescheitert (" + ZlibReason(stream, code) + ")");
        out.resize(at + room - stream.avail_out);
    } while (stream.avail_out == 0 || stream.avail_in > 0);
}

void DeflateStream::Feed(const char* data, std::size_t size) {
    // A copy, so the caller may reuse its buffer at once.
    m_input.assign(data, size);
    m_used = 0;
}

bool DeflateStream::HasInput() const {
    return m_used < m_input.size();
}

std::size_t DeflateStream::Inflate(char* room, std::size_t size) {
    z_stream& stream = m_streams->in;
    stream.next_in = reinterpret_cast<Bytef*>(m_input.data() + m_used);
    stream.avail_in = static_cast<uInt>(m_input.size() - m_used);
    stream.next_out = reinterpret_cast<Bytef*>(room);
    stream.avail_out =
        static_cast<uInt>(std::min<std::size_t>(size, std::numeric_limits<uInt>::max()));
    const int code = inflate(&stream, Z_SYNC_FLUSH);
    // With 1000 bytes fed and the room full after 300 of them, avail_in is 700 and m_used becomes
    // 300, where the next call goes on.
    m_used = m_input.size() - stream.avail_in;
    const std::size_t produced = size - stream.avail_out;
    if (code == Z_STREAM_END)
        throw ReplyError("der komprimierte Datenstrom endet mitten in der Verbindung");
    // Z_BUF_ERROR without output just means that inflate needs more input.
    if (code != Z_OK && !(code == Z_BUF_ERROR && produced == 0))
        throw ReplyError("der komprimierte Datenstrom ist fehlerhaft (" + ZlibReason(stream, code) +
                         ")");
    if (!HasInput()) {
        m_input.clear();
        m_used = 0;
    }
    return produced;
}

}  // namespace brimlet
