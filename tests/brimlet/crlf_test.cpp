#include "brimlet/crlf.h"

#include <gtest/gtest.h>

namespace brimlet {
namespace {

TEST(ToCrLf, TurnsEveryLineEndIntoCrLf) {
    struct Case {
        std::string_view in, out;
    };
    const Case cases[] = {
        {"", ""},
        {"a\nb\n", "a\r\nb\r\n"},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\rb\r", "a\r\nb\r\n"},
        {"a\nb", "a\r\nb\r\n"},  // a last line gets its line end
        {"H: 1\n\nbody\n", "H: 1\r\n\r\nbody\r\n"},
        {"H: 1\nH: 2\n", "H: 1\r\nH: 2\r\n"},  // no empty line is invented
        {"a\r\r\nb", "a\r\n\r\nb\r\n"},
        {"\n\n", "\r\n\r\n"},
        {std::string_view("x\0y\n", 4), std::string_view("x\0y\r\n", 5)},
    };
    for (const Case& c : cases) EXPECT_EQ(ToCrLf(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace brimlet
