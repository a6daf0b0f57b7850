// ByteMapper against the plain table loop, for tables that change nothing, only controls,
// controls and TAB/LF/CR, high bytes too, or printable characters.

#include "decode/bytemap.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

namespace {

using Map = std::array<char, 256>;

template <typename Change>
Map MakeMap(Change change) {
    Map map{};
    for (int b = 0; b < 256; ++b) map[b] = static_cast<char>(change(b));
    return map;
}

bool IsControl(int b) {
    return (b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F;
}

std::string Plain(std::string text, const Map& map) {
    for (char& c : text) c = map[static_cast<unsigned char>(c)];
    return text;
}

std::string Mapped(std::string text, const Map& map) {
    decode::ByteMapper(map).Apply(text.data(), text.size());
    return text;
}

TEST(ByteMapper, AsThePlainLoop) {
    // Each changed byte maps to a byte that the map changes again: a byte looked up twice
    // comes out wrong.
    const std::pair<const char*, Map> maps[] = {
        {"identity", MakeMap([](int b) { return b; })},
        {"controls", MakeMap([](int b) { return IsControl(b) ? '?' : b; })},
        {"controls onwards", MakeMap([](int b) { return IsControl(b) ? (b + 1) % 32 : b; })},
        {"TAB, LF and CR", MakeMap([](int b) { return b < 0x20 ? (b + 1) % 32 : b; })},
        {"high bytes", MakeMap([](int b) {
             return b >= 0x80 ? b ^ 0x41 : IsControl(b) ? '?' : b;
         })},
        {"one high byte", MakeMap([](int b) { return b == 0xE4   ? 0xE5
                                                     : b == 0xE5 ? 0x41
                                                                 : b; })},
        {"printable", MakeMap([](int b) { return b == 'a'   ? 'b'
                                                 : b == 'b' ? 'c'
                                                            : b; })},
    };
    std::mt19937 random(1);
    std::vector<std::string> texts;
    std::string every;
    for (int b = 0; b < 256; ++b) every.push_back(static_cast<char>(b));
    texts.push_back(every);
    for (std::size_t size = 0; size <= 100; ++size) {
        for (const unsigned spread : {2u, 40u, 256u}) {
            std::string text;
            for (std::size_t i = 0; i < size; ++i) {
                // Mostly letters with a few others, or many of the changed bytes together.
                const unsigned pick = random() % spread;
                text.push_back(spread == 256 ? static_cast<char>(pick)
                               : pick == 0   ? static_cast<char>(random())
                                             : 'x');
            }
            texts.push_back(text);
        }
    }
    for (const auto& [name, map] : maps) {
        for (const std::string& text : texts) {
            ASSERT_EQ(Mapped(text, map), Plain(text, map)) << name << " " << text.size();
        }
    }
}

}  // namespace
