#include "app/core/collationrank.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "decode/codepage.h"

namespace appcore {
namespace {

QString OneChar(unsigned char byte) {
    return QString(QChar(codepage::ToUnicode(byte)));
}

// Collation weights of the 256 local characters, found by asking the collator: the rank of
// each character's primary (base letter), secondary (accent) and tertiary (case) class.
// Completely ignorable characters (most control characters) have none.
struct CharWeights {
    std::array<bool, 256> ignorable{};
    std::array<char16_t, 256> primary{};
    std::array<char16_t, 256> secondary{};
    std::array<char16_t, 256> tertiary{};
    char16_t largest = 0;  // of all three levels
};

CharWeights ProbeWeights(const QCollator& collator) {
    CharWeights weights;
    std::array<QString, 256> chars;
    std::vector<int> order;
    const QString base = QStringLiteral("a");
    for (int c = 0; c < 256; ++c) {
        chars[c] = OneChar(static_cast<unsigned char>(c));
        weights.ignorable[c] = collator.compare(base + chars[c], base) == 0;
        if (!weights.ignorable[c]) order.push_back(c);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return collator.compare(chars[a], chars[b]) < 0; });
    QCollator caseBlind = collator;
    caseBlind.setCaseSensitivity(Qt::CaseInsensitive);
    // Two characters share a primary exactly when a later difference outweighs theirs:
    // x followed by "2" sorts after y followed by "1".
    const QString one = QStringLiteral("1");
    const QString two = QStringLiteral("2");
    char16_t primary = 1;
    char16_t secondary = 1;
    char16_t tertiary = 1;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const int c = order[i];
        if (i > 0) {
            const int previous = order[i - 1];
            if (collator.compare(chars[previous], chars[c]) != 0) ++tertiary;
            if (caseBlind.compare(chars[previous], chars[c]) != 0) ++secondary;
            if (collator.compare(chars[previous] + two, chars[c] + one) < 0) ++primary;
        }
        weights.primary[c] = primary;
        weights.secondary[c] = secondary;
        weights.tertiary[c] = tertiary;
    }
    weights.largest = std::max({primary, secondary, tertiary});
    return weights;
}

// The guessed sort key of a text: its primaries, 0, its secondaries, 0, its tertiaries, 0,
// then its bytes (ignorable characters have no weights). Keys compare element by element, a
// key that ends first sorting first. Only the primaries are made (as bytes that compare as
// the weights do); the rest is compared without being made, when the primaries are equal.
class GuessedOrder {
  public:
    explicit GuessedOrder(const CharWeights& weights)
        : m_weights(weights), m_narrow(weights.largest < 256) {}

    // Appends the primaries of text: one byte each when every weight fits, else two, the
    // high one first.
    void AppendPrimaries(std::string_view text, std::string& out) const {
        for (char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (m_weights.ignorable[byte]) continue;
            const char16_t weight = m_weights.primary[byte];
            if (!m_narrow) out += static_cast<char>(weight >> 8);
            out += static_cast<char>(weight & 0xFF);
        }
    }

    // The order of two texts whose primaries are equal.
    bool LessAfterPrimaries(std::string_view a, std::string_view b) const {
        for (const auto* level : {&m_weights.secondary, &m_weights.tertiary}) {
            std::size_t i = 0;
            std::size_t j = 0;
            for (;; ++i, ++j) {
                while (i < a.size() && Ignorable(a[i])) ++i;
                while (j < b.size() && Ignorable(b[j])) ++j;
                const bool aEnds = i == a.size();
                const bool bEnds = j == b.size();
                if (aEnds || bEnds) {
                    if (aEnds != bEnds) return aEnds;
                    break;
                }
                const char16_t wa = (*level)[static_cast<unsigned char>(a[i])];
                const char16_t wb = (*level)[static_cast<unsigned char>(b[j])];
                if (wa != wb) return wa < wb;
            }
        }
        return a < b;
    }

  private:
    bool Ignorable(char c) const { return m_weights.ignorable[static_cast<unsigned char>(c)]; }

    const CharWeights& m_weights;
    bool m_narrow;
};

// Indices of the texts in the order of their guessed keys. The first eight bytes of the
// primaries are compared as one number before the rest.
std::vector<std::uint32_t> SortedByGuess(const CharWeights& weights,
                                         const std::vector<std::string_view>& texts) {
    const GuessedOrder guess(weights);
    std::size_t total = 0;
    for (std::string_view text : texts) total += text.size();
    std::string primaries;
    primaries.reserve(weights.largest < 256 ? total : 2 * total);
    std::vector<std::size_t> start(texts.size() + 1);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        start[i] = primaries.size();
        guess.AppendPrimaries(texts[i], primaries);
    }
    start[texts.size()] = primaries.size();
    struct Entry {
        std::uint64_t head;
        std::string_view rest;
        std::uint32_t index;
    };
    std::vector<Entry> entries(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string_view key =
            std::string_view(primaries).substr(start[i], start[i + 1] - start[i]);
        std::uint64_t head = 0;
        for (std::size_t b = 0; b < 8; ++b)
            head = (head << 8) | (b < key.size() ? static_cast<unsigned char>(key[b]) : 0u);
        entries[i] = {head, key.substr(std::min<std::size_t>(key.size(), 8)),
                      static_cast<std::uint32_t>(i)};
    }
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        if (a.head != b.head) return a.head < b.head;
        if (const int order = a.rest.compare(b.rest); order != 0) return order < 0;
        return guess.LessAfterPrimaries(texts[a.index], texts[b.index]);
    });
    std::vector<std::uint32_t> order(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) order[i] = entries[i].index;
    return order;
}

// Ranks from an order of the texts, when it is the collator's: every neighbour sorts after
// or equal to the one before it. False when it is not. textAt gives text i as a QString.
template <typename TextAt>
bool RanksFromOrder(const QCollator& collator, TextAt textAt,
                    const std::vector<std::uint32_t>& order, std::vector<std::uint32_t>& rank,
                    std::uint32_t& rankCount) {
    rank.assign(order.size(), 0);
    rankCount = 0;
    QString previous;
    for (std::size_t i = 0; i < order.size(); ++i) {
        QString current = textAt(order[i]);
        if (i > 0) {
            const int result = collator.compare(previous, current);
            if (result > 0) return false;
            if (result < 0) ++rankCount;
        }
        rank[order[i]] = rankCount;
        previous = std::move(current);
    }
    if (!order.empty()) ++rankCount;
    return true;
}

// UTF-8 mode: the collator's sort keys of the Unicode texts, sorted; equal keys share a rank.
std::vector<std::uint32_t> RanksBySortKeys(const QCollator& collator,
                                           const std::vector<std::string_view>& texts,
                                           std::uint32_t& rankCount) {
    std::vector<QCollatorSortKey> keys;
    keys.reserve(texts.size());
    for (std::string_view text : texts) keys.push_back(collator.sortKey(codepage::ToQString(text)));
    std::vector<std::uint32_t> order(texts.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return keys[a].compare(keys[b]) < 0;
    });
    std::vector<std::uint32_t> rank(texts.size(), 0);
    rankCount = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && keys[order[i - 1]].compare(keys[order[i]]) != 0) ++rankCount;
        rank[order[i]] = rankCount;
    }
    if (!order.empty()) ++rankCount;
    return rank;
}

}  // namespace

std::vector<std::uint32_t> CollationRanks(const QCollator& collator,
                                          const std::vector<std::string_view>& texts,
                                          std::uint32_t& rankCount) {
    // The one-byte weights below are those of Windows-1252 text.
    if (codepage::Utf8Mode()) return RanksBySortKeys(collator, texts, rankCount);
    std::vector<std::uint32_t> rank;
    if (texts.size() > 64) {
        const std::vector<std::uint32_t> guess = SortedByGuess(ProbeWeights(collator), texts);
        // Each text converted when its turn comes: only two are held at a time.
        auto convert = [&](std::uint32_t i) { return codepage::ToQString(texts[i]); };
        if (RanksFromOrder(collator, convert, guess, rank, rankCount)) return rank;
    }
    // Contractions, expansions, backward accents and the like: the collator decides alone.
    std::vector<QString> qtexts;
    qtexts.reserve(texts.size());
    for (std::string_view text : texts) qtexts.push_back(codepage::ToQString(text));
    std::vector<std::uint32_t> order(texts.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return collator.compare(qtexts[a], qtexts[b]) < 0;
    });
    RanksFromOrder(
        collator, [&](std::uint32_t i) { return qtexts[i]; }, order, rank, rankCount);
    return rank;
}

}  // namespace appcore
