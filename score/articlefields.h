#pragma once
// The header of the article being scored, read once per scoring call: the values of the
// header fields the score file asks about (unfolded; decoded on first use) and the number
// fields Lines, Bytes, Age and Crossposts.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "score/pairset.h"
#include "score/scorefile.h"

namespace score {

// "Now" of one scoring call, as date values (days since 1899-12-30).
struct ScoreTime {
    double utc = 0;
    double local = 0;
    int localDate = 0;         // yyyymmdd
    std::int64_t seconds = 0;  // since 1970-01-01 00:00 UTC
};

// The entries "group:number" of an Xref value (a name, a colon, digits).
std::int64_t CountXrefEntries(std::string_view xref);

class ArticleFields {
  public:
    // The header names to keep: those of the text terms (index = ScoreFile field index). The
    // dialect says how the header is read (slrn: see docs/scorefile-slrn.md; Pan:
    // docs/scorefile-pan.md). server: the name Pan's Xref gives the server.
    explicit ArticleFields(const std::vector<std::string>& fields,
                           Dialect dialect = Dialect::Brimlet, std::string server = "localhost");

    // Reads the header of article, which must outlive the following calls; group is the group
    // being scored (Windows-1252).
    void Load(std::string_view article, std::string_view group = {});

    // The unfolded value of a field, its encoded words decoded; "" when the header is missing.
    // Local text and trimmed; for slrn and Pan UTF-8 as they see it.
    const std::string& Decoded(int field);
    // Decoded() with letter case folded.
    const std::string& Folded(int field);
    // Decoded() with A-Z lowered (what RegexFilter searches).
    const std::string& Lowered(int field);
    // Whether Decoded(), Folded() or Lowered() of the field contains pattern.
    bool DecodedContains(int field, std::string_view pattern);
    bool FoldedContains(int field, std::string_view pattern);
    bool LoweredContains(int field, std::string_view pattern);
    // The value of a number field; nullopt for an Age without a readable Date header. Worked
    // out once per article: now must be the same until the next Load.
    std::optional<std::int64_t> Number(NumberField field, const ScoreTime& now);

  private:
    enum class Special : std::uint8_t {
        None,
        MessageId,
        References,
        Newsgroup,
        PanSubject,
        PanText,  // decoded and trimmed (From)
        PanRaw,   // trimmed (Message-ID)
        PanReferences,
        PanNewsgroups,
        PanXref
    };
    // The searches in one form of a value: from the second on, its pairs rule out most misses.
    struct Searched {
        std::uint8_t searches = 0;
        PairSet pairs;
        void Reset() { searches = 0; }
        bool Contains(const std::string& text, std::string_view pattern);
    };
    struct Value {
        bool firstWins = false;  // slrn: the first of repeated lines counts
        Special special = Special::None;
        bool present = false;
        bool decodedReady = false;
        bool foldedReady = false;
        bool loweredReady = false;
        std::string raw;
        std::string decoded;
        std::string folded;
        std::string lowered;
        Searched decodedSearched;
        Searched foldedSearched;
        Searched loweredSearched;

        // Forgets the forms worked out from the last raw text.
        void ForgetDerived() {
            decodedReady = foldedReady = loweredReady = false;
            decodedSearched.Reset();
            foldedSearched.Reset();
            loweredSearched.Reset();
        }
    };
    int Add(const std::string& name);
    // The value of a header line's field name, or null when the score file asks for none.
    Value* Find(std::string_view name);
    // The index of the value of a name (letter case ignored), -1 when none.
    int IndexOf(std::string_view name) const;
    void Insert(int index);
    // Reads the header lines the first of which counts, as slrn and Pan read them; slrn unfolds
    // a continuation with a blank for the line break, Pan drops the break.
    void LoadFirstWins(std::string_view article, std::string_view group, bool slrnFolding);
    void DecodeSlrn(Value& value);
    void DecodePan(Value& value);
    std::int64_t BodyLines() const;
    std::optional<std::int64_t> WorkOutNumber(NumberField field, const ScoreTime& now) const;

    static constexpr std::size_t kNumberFields = 9;

    Dialect m_dialect;
    std::string m_server;
    // The names asked for and their values (index = value index), found by open addressing
    // without a division: every header line of every article is looked up.
    std::vector<std::string> m_names;
    std::vector<std::int32_t> m_slots;  // value index + 1, 0 free; a power of two in size
    // Per upper-cased first byte: bit n set when a name of n bytes (63: 63 and more) starts
    // with it, so that most header lines are passed over without a hash.
    std::array<std::uint64_t, 256> m_nameShapes{};
    std::vector<Value> m_values;
    int m_lines, m_date, m_xref;
    int m_inReplyTo = -1, m_references = -1, m_newsgroup = -1;
    std::string m_group;
    std::string_view m_article;
    std::size_t m_bodyStart = 0;
    std::array<bool, kNumberFields> m_numberReady{};
    std::array<std::optional<std::int64_t>, kNumberFields> m_numbers;
};

}  // namespace score
