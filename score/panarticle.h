#pragma once
// The header values that Pan scores a new article by, made as Pan makes them from the overview
// of the article (its state before the body is loaded): the subject without part numbers, the
// References cleaned of broken message ids, Newsgroups and Xref rebuilt from the Xref entries.
// Texts are UTF-8.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace score {

// The subject with every part number "(n/N)" and "[n/N]" cut out, and a blank beside it.
std::string PanSubject(std::string_view subject);

// The message ids "<local@domain>" of a References value, one blank between them; broken ones
// (no "@", blanks inside, no closing ">") are left out.
std::string PanReferences(std::string_view references);

// The entries "group:number" of an Xref value, each group once, in their order.
std::vector<std::string_view> PanXrefEntries(std::string_view xref);

// Pan's Xref: the server's name and the entries, blank separated; without entries the server
// and the group scored (the article number is unknown to the score engine).
std::string PanXref(std::string_view xref, std::string_view server, std::string_view group);

// Pan's Newsgroups: the groups of the entries joined by ","; without entries the group scored.
std::string PanNewsgroups(std::string_view xref, std::string_view group);

// The number of groups of the entries; 1 without entries (the group scored).
std::int64_t PanGroupCount(std::string_view xref);

}  // namespace score
