#pragma once
// Translation of bytes in place through a table of 256, quick over the bytes the table leaves
// as they are: the tables of DecodeText change control characters other than TAB, LF and CR,
// often nothing else, sometimes bytes from 0x80 up, and for UTF-8 nothing at all.

#include <array>
#include <cstddef>

namespace decode {

class ByteMapper {
  public:
    // map is kept by reference.
    explicit ByteMapper(const std::array<char, 256>& map) : m_map(map) {}

    // Replaces every byte b of bytes[0, count) with map[b].
    void Apply(char* bytes, std::size_t count);

  private:
    // Finds out which bytes the map changes: once, and only for a run long enough to pay.
    void LookAtMap();
    void ApplyAll(char* bytes, std::size_t count) const;

    const std::array<char, 256>& m_map;
    bool m_lookedAt = false;
    // Which bytes the map changes; the controls other than TAB, LF and CR are always looked up.
    bool m_changesNothing = true;
    bool m_changesTabLfCr = false;
    bool m_changesHigh = false;
    bool m_changesPrintable = false;
};

}  // namespace decode
