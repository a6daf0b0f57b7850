#pragma once
// Trimming as the article texts need it: blanks and control characters (every byte up to
// and including the space) go from both ends.

#include <string_view>

inline bool IsBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

inline std::string_view TrimBlanksAndControls(std::string_view text) {
    while (!text.empty() && IsBlankOrControl(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
    return text;
}
