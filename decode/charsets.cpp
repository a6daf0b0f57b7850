#include "decode/charsets.h"

#include <string>
#include <unordered_map>

namespace decode {
namespace {

// The registry's search by contiguous piece of the aliases, plus a map for names that are
// whole aliases (the usual case), filled by the same search so the two always agree.
class CharsetIndex {
  public:
    CharsetIndex() {
        for (std::size_t i = 0; i < CharsetTable.size(); ++i) {
            m_starts[i] = m_joined.size();
            m_joined.append(CharsetTable[i].Aliases);
            m_joined.push_back('\0');
        }
        for (const Eine_COD& entry : CharsetTable) {
            std::string_view rest = entry.Aliases;
            while (!rest.empty()) {
                const std::size_t comma = rest.find(',');
                const std::string_view alias = rest.substr(0, comma);
                m_whole.emplace(alias, *Search(alias));
                rest =
                    comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            }
        }
    }

    std::optional<std::size_t> Find(std::string_view name) const {
        if (const auto it = m_whole.find(name); it != m_whole.end()) return it->second;
        return Search(name);
    }

  private:
    std::optional<std::size_t> Search(std::string_view name) const {
        // The separator occurs in no alias, so a name holding it matches nothing, and any
        // other name can only be found inside a single entry.
        if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
        const std::size_t at = std::string_view(m_joined).find(name);
        if (at == std::string_view::npos) return std::nullopt;
        std::size_t entry = 0;
        while (entry + 1 < m_starts.size() && m_starts[entry + 1] <= at) ++entry;
        return entry;
    }

    std::string m_joined;
    std::array<std::size_t, kCharsetCount> m_starts{};
    std::unordered_map<std::string_view, std::size_t> m_whole;
};

}  // namespace

std::optional<std::size_t> FindCharset(std::string_view upperName) {
    static const CharsetIndex index;
    return index.Find(upperName);
}

}  // namespace decode
