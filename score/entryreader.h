#pragma once
// What the readers of slrn's layout share (slrn's reading and Pan's): an entry is a "Score:"
// line and the test lines after it, whose nodes make the entry's rule.

#include <string>
#include <string_view>

#include "score/scorereader.h"

namespace score {

inline bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

inline std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

class EntryReader : public ScoreReader {
  protected:
    using ScoreReader::ScoreReader;

    // Starts an entry with the rest of its "Score:" line: "=N" or N, read as atoi reads it (not
    // a number: 0, warned before the warning given), then the entry's name after "%" or "#".
    void StartEntry(std::string_view value, const Place& place, std::string warning);

    // The entry being read never scores: one of its lines cannot be read.
    void BreakEntry() override {
        if (m_rule >= 0) m_broken = true;
    }

    // A line of the entry being read, listed with its warning.
    ScoreLine& AddTestLine(const Place& place, std::string warning) {
        return AddLine(ScoreLine::Kind::Test, place, m_rule, std::move(warning));
    }

    // Nodes of the entry's rule; each returns the new node's index.
    int AddNode(Node node) {
        std::vector<Node>& nodes = File().rules[m_rule].nodes;
        nodes.push_back(std::move(node));
        return static_cast<int>(nodes.size()) - 1;
    }
    int AddConst(bool holds) {
        Node node;
        node.kind = Node::Kind::Const;
        node.value = holds;
        return AddNode(std::move(node));
    }
    int Negate(int index) {
        Node node;
        node.kind = Node::Kind::Not;
        node.children.push_back(index);
        return AddNode(std::move(node));
    }

    // The opening line (index into the lines) of a group still open when its entry ends: an
    // error line, and the entry breaks.
    void MarkUnclosed(std::size_t line) {
        ScoreLine& opening = File().lines[line];
        opening.kind = ScoreLine::Kind::Error;
        opening.reason =
            "'{:' ohne schlie\xDF"
            "ende '}'";
        opening.numbered = opening.Numbered();
        m_broken = true;
    }

    int m_rule = -1;  // the entry being read
    bool m_broken = false;
};

}  // namespace score
