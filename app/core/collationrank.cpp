#include "app/core/collationrank.h"

#include <algorithm>
#include <array>
#include <memory>
#include <numeric>

#include "decode/codepage.h"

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

// The guessed sort keys of all texts, one after the other in one buffer: primaries, then
// secondaries, then tertiaries, each level ended by 0, then the text itself. Weights are one
// byte when every weight fits, else two bytes, high first, so that comparing bytes compares
// weights.
class GuessedKeys {
  public:
    GuessedKeys(const CharWeights& weights, const std::vector<std::string_view>& texts)
        : m_narrow(weights.largest < 256) {
        const std::size_t width = m_narrow ? 1 : 2;
        std::size_t total = 0;
        for (std::string_view text : texts) total += text.size() * (3 * width + 1) + 3 * width;
        // Not zeroed: only the part the keys fill is touched.
        m_bytes.reset(new char[total]);
        m_start.reserve(texts.size() + 1);
        char* out = m_bytes.get();
        for (std::string_view text : texts) {
            m_start.push_back(static_cast<std::size_t>(out - m_bytes.get()));
            out = Append(weights, text, out);
        }
        m_start.push_back(static_cast<std::size_t>(out - m_bytes.get()));
    }

    std::string_view Key(std::size_t i) const {
        return std::string_view(m_bytes.get() + m_start[i], m_start[i + 1] - m_start[i]);
    }
    std::size_t Count() const { return m_start.size() - 1; }

  private:
    char* Put(char* out, char16_t weight) const {
        if (!m_narrow) *out++ = static_cast<char>(weight >> 8);
        *out++ = static_cast<char>(weight & 0xFF);
        return out;
    }
    char* Append(const CharWeights& weights, std::string_view text, char* out) const {
        for (const auto* level : {&weights.primary, &weights.secondary, &weights.tertiary}) {
            for (char c : text) {
                const auto byte = static_cast<unsigned char>(c);
                if (!weights.ignorable[byte]) out = Put(out, (*level)[byte]);
            }
            out = Put(out, 0);
        }
        return std::copy(text.begin(), text.end(), out);
    }

    bool m_narrow;
    std::unique_ptr<char[]> m_bytes;
    std::vector<std::size_t> m_start;
};

// Indices of the keys in byte order. The part all keys share is skipped, and the next eight
// bytes are compared as one number before the rest.
std::vector<std::uint32_t> SortedByKey(const GuessedKeys& keys) {
    const std::size_t count = keys.Count();
    std::size_t shared = count > 0 ? keys.Key(0).size() : 0;
    for (std::size_t i = 1; i < count && shared > 0; ++i) {
        const std::string_view a = keys.Key(0);
        const std::string_view b = keys.Key(i);
        std::size_t same = 0;
        const std::size_t limit = std::min({shared, a.size(), b.size()});
        while (same < limit && a[same] == b[same]) ++same;
        shared = same;
    }
    struct Entry {
        std::uint64_t head;
        std::string_view rest;
        std::uint32_t index;
    };
    std::vector<Entry> entries(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view rest = keys.Key(i).substr(shared);
        std::uint64_t head = 0;
        for (std::size_t b = 0; b < 8; ++b) {
            head = (head << 8) | (b < rest.size() ? static_cast<unsigned char>(rest[b]) : 0u);
        }
        entries[i] = {head, rest, static_cast<std::uint32_t>(i)};
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.head != b.head) return a.head < b.head;
        return a.rest < b.rest;
    });
    std::vector<std::uint32_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = entries[i].index;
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

}  // namespace

std::vector<std::uint32_t> CollationRanks(const QCollator& collator,
                                          const std::vector<std::string_view>& texts,
                                          std::uint32_t& rankCount) {
    std::vector<std::uint32_t> rank;
    if (texts.size() > 64) {
        const std::vector<std::uint32_t> guess =
            SortedByKey(GuessedKeys(ProbeWeights(collator), texts));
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
