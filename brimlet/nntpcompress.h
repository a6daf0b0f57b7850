#pragma once
// The DEFLATE layer of NNTP's COMPRESS command (RFC 8054): what the client sends is deflated and
// flushed with every write, what it receives is inflated in bounded steps, so that a peer's
// small input cannot make the client hold more than one step of output at a time (the line and
// article bounds then apply to the inflated bytes).

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace brimlet {

class DeflateStream {
  public:
    DeflateStream();
    ~DeflateStream();
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;

    // The deflated form of plain, flushed so that the peer can read all of it at once, appended
    // to out.
    void Compress(std::string_view plain, std::string& out);

    // Takes bytes received from the peer; call only when HasInput is false.
    void Feed(const char* data, std::size_t size);
    // Whether bytes taken may still give output.
    bool HasInput() const;
    // Inflates into room (at most size bytes) and returns how many it wrote: 0 when the input
    // taken is used up. Throws ReplyError when the stream is broken or ended.
    std::size_t Inflate(char* room, std::size_t size);

  private:
    struct Streams;
    std::unique_ptr<Streams> m_streams;
    std::string m_input;
    std::size_t m_used = 0;  // bytes of m_input the inflater has taken
};

}  // namespace brimlet
