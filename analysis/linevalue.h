#pragma once
// What a listed score line gives an article it hits, read from the line's own text. The server
// reports which lines hit, not how many points each gave; these are the forms whose value the
// text shows: the project's "+N", "-N", "N", "=N" at the start of a rule, and slrn's
// "Score: N", "Score:: N", "Score: =N".

#include <cstdint>
#include <string_view>

namespace analysis {

struct LineValue {
    enum class Kind {
        Adds,     // adds points
        Sets,     // sets the score to points and ends the evaluation
        Section,  // a section line "[...]": scores nothing itself
        Unknown,  // the text shows no value
    };
    Kind kind = Kind::Unknown;
    std::int64_t points = 0;
};

// The value of a listed line's text (ListedLine::text, without place or mark).
LineValue ReadLineValue(std::string_view text);

}  // namespace analysis
