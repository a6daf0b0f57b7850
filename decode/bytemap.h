#pragma once
// Translation of bytes in place through a table of 256, quick over the bytes the table leaves
// as they are: most tables of the charset registry change only control characters, or only
// those and bytes from 0x80 up.

#include <array>
#include <cstddef>

namespace decode {

class ByteMapper {
  public:
    // map is kept by reference.
    explicit ByteMapper(const std::array<char, 256>& map);

    // Replaces every byte b of bytes[0, count) with map[b].
    void Apply(char* bytes, std::size_t count) const;

  private:
    // The bytes the map may change: those below 0x20 and 0x7F (controls), those and every
    // byte from 0x80 up, or any.
    enum class Changes { None, Controls, ControlsAndHigh, Any };

    void ApplyAll(char* bytes, std::size_t count) const;

    const std::array<char, 256>& m_map;
    Changes m_changes;
};

}  // namespace decode
