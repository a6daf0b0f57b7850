/*
 * Rewrites header values into the form in which Pan's rules see them. The functions keep no state
 * and work on the text they are given. Everything about Xref goes through PanXrefEntries, which
 * keeps one entry per group; PanXref, PanNewsgroups and PanGroupCount fall back on the group being
 * scored, or a count of 1, when it finds none.
 */
#include "score/panarticle.h"

#include <algorithm>

namespace score {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The length of a part number "(n/N)" or "[n/N]" at pos, 0 when none starts there.
std::size_t PartNumberAt(std::string_view text, std::size_t pos) {
    // For "(3/12)" at 0 the first pass reads "3" and steps over "/", the second reads "12" and
    // stops at 5, giving a length of 6. The closing bracket must match the opening one. pos must
    // lie inside text.
    const char open = text[pos];
    if (open != '(' && open != '[') return 0;
    std::size_t at = pos + 1;
    for (int side = 0; side < 2; ++side) {
        const std::size_t start = at;
        while (at < text.size() && IsDigit(text[at])) ++at;
        if (at == start || at >= text.size()) return 0;
        if (side == 0 && text[at++] != '/') return 0;
    }
    return text[at] == (open == '(' ? ')' : ']') ? at + 1 - pos : 0;
}

// The group of an entry "group:number"; empty when the token is no entry.
std::string_view EntryGroup(std::string_view token) {
    const std::size_t colon = token.rfind(':');
    // A colon at the end is refused here, because all_of below would accept an empty run of
    // digits.
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == token.size()) return {};
    if (!std::all_of(token.begin() + static_cast<std::ptrdiff_t>(colon) + 1, token.end(), IsDigit))
        return {};
    return token.substr(0, colon);
}

}  // namespace

std::string PanSubject(std::string_view subject) {
    std::string out;
    out.reserve(subject.size());
    for (std::size_t pos = 0; pos < subject.size();) {
        const std::size_t length = PartNumberAt(subject, pos);
        if (length == 0) {
            out += subject[pos++];
            continue;
        }
        pos += length;
        // One blank goes with the part number, the one before it if there is one: "file (1/2)
        // yEnc" becomes "file yEnc", and "(1/2) file" becomes "file".
        if (!out.empty() && IsBlank(out.back())) {
            out.pop_back();
        } else if (pos < subject.size() && IsBlank(subject[pos])) {
            ++pos;
        }
    }
    return out;
}

std::string PanReferences(std::string_view references) {
    std::string out;
    for (std::size_t pos = references.find('<'); pos != std::string_view::npos;
         pos = references.find('<', pos + 1)) {
        const std::size_t close = references.find('>', pos);
        if (close == std::string_view::npos) break;
        const std::string_view id = references.substr(pos, close + 1 - pos);
        const std::size_t at = id.find('@');
        // Needs at least one character on each side of the "@": "<a@b>" passes with 2 + 2 < 5,
        // "<a@>" fails with 2 + 2 < 4.
        const bool sound = at != std::string_view::npos && at > 1 && at + 2 < id.size() &&
                           id.find_first_of(" \t<", 1) == std::string_view::npos;
        // pos still stands on the "<", so the search resumes just behind it: in "<x <a@b>" the
        // first try fails and the second finds "<a@b>".
        if (!sound) continue;
        if (!out.empty()) out += ' ';
        out += id;
        pos = close;
    }
    return out;
}

std::vector<std::string_view> PanXrefEntries(std::string_view xref) {
    // The entries are views into xref, which must outlive them. "srv a:1 b:2 a:3" gives "a:1" and
    // "b:2": the server name is no entry, and the first number of a repeated group stays.
    std::vector<std::string_view> entries;
    std::size_t pos = 0;
    while (pos < xref.size()) {
        while (pos < xref.size() && IsBlank(xref[pos])) ++pos;
        std::size_t end = pos;
        while (end < xref.size() && !IsBlank(xref[end])) ++end;
        const std::string_view token = xref.substr(pos, end - pos);
        pos = end;
        const std::string_view group = EntryGroup(token);
        if (group.empty()) continue;
        if (std::none_of(entries.begin(), entries.end(),
                         [&](std::string_view entry) { return EntryGroup(entry) == group; }))
            entries.push_back(token);
    }
    return entries;
}

std::string PanXref(std::string_view xref, std::string_view server, std::string_view group) {
    std::string out(server);
    std::vector<std::string_view> entries = PanXrefEntries(xref);
    // The group stands here without a number, as there is none to give.
    if (entries.empty()) entries.push_back(group);
    for (std::string_view entry : entries) {
        out += ' ';
        out += entry;
    }
    return out;
}

std::string PanNewsgroups(std::string_view xref, std::string_view group) {
    const std::vector<std::string_view> entries = PanXrefEntries(xref);
    if (entries.empty()) return std::string(group);
    std::string out;
    for (std::string_view entry : entries) {
        if (!out.empty()) out += ',';
        out += EntryGroup(entry);
    }
    return out;
}

std::int64_t PanGroupCount(std::string_view xref) {
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(PanXrefEntries(xref).size()));
}

}  // namespace score
