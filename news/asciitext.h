#pragma once
// The text rules shared by the INI file, dates, headers and sort keys: blanks and control
// characters are the codes 0 to 32, and letter case concerns the ASCII letters only.

#include <string>
#include <string_view>

namespace asciitext {

inline bool IsBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

// Removes codes 0 to 32 at both ends.
inline std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlankOrControl(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
    return text;
}

inline char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

inline std::string ToUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = Upper(c);
    return out;
}

inline void UpperInto(std::string_view text, std::string& out) {
    out.assign(text);
    for (char& c : out) c = Upper(c);
}

// Whether text, upper-cased, begins with the upper-case name.
inline bool StartsWithUpper(std::string_view text, std::string_view upperName) {
    if (text.size() < upperName.size()) return false;
    for (std::size_t i = 0; i < upperName.size(); ++i) {
        if (Upper(text[i]) != upperName[i]) return false;
    }
    return true;
}

// Whether text, upper-cased, equals the upper-case name.
inline bool EqualsUpper(std::string_view text, std::string_view upperName) {
    return text.size() == upperName.size() && StartsWithUpper(text, upperName);
}

// Whether a and b are equal when letter case is ignored.
inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Upper(a[i]) != Upper(b[i])) return false;
    }
    return true;
}

// Every occurrence of the pattern removed from in, scanning once from left to right, into out.
inline void RemoveAll(std::string_view in, std::string_view pattern, std::string& out) {
    out.clear();
    std::size_t start = 0;
    for (std::size_t at = in.find(pattern); at != std::string_view::npos;
         at = in.find(pattern, start)) {
        out.append(in.substr(start, at - start));
        start = at + pattern.size();
    }
    out.append(in.substr(start));
}

}  // namespace asciitext
