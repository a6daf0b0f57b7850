/*
 * Plays a news server in memory. The registered factory makes objects that share one
 * FakeServerData, through which a test sets up groups, rules and failures and reads back what was
 * called. Invoke counts a call, throws if it is the one meant to fail, and otherwise dispatches by
 * name. A handle is the group's index in the data.
 */
#include "tests/app/fakenewsserver.h"

#include <algorithm>

namespace {

class FakeNewsServer : public server::AutomationObject {
  public:
    explicit FakeNewsServer(std::shared_ptr<FakeServerData> data) : m_data(std::move(data)) {}

    server::Variant Invoke(std::string_view method, std::span<server::Argument> args) override {
        std::string name(method);
        // Counted before the failure test, so the failing call is included and failOnCall starts
        // at 1. With 1 the first call throws and a repeat, being call 2, goes through.
        int call = ++m_data->calls[name];
        if (name == m_data->failMethod && call == m_data->failOnCall)
            throw server::AutomationError(name + ": Verbindung zum Server verloren");
        if (name == "NewsGrpCount") return static_cast<std::int32_t>(m_data->groups.size());
        if (name == "NewsGrpName") {
            auto index = static_cast<std::size_t>(server::IntArg(method, args, 0));
            return m_data->groups.at(index).name;
        }
        if (name == "NewsScoreListFor") return Find(server::StringArg(method, args, 0))->scoreList;
        if (name == "NewsGrpOpen") return Open(server::StringArg(method, args, 0));
        if (name == "NewsGrpClose") {
            // Called only for its check: a bad handle throws before openHandles is lowered.
            Group(args);
            --m_data->openHandles;
            return {};
        }
        if (name == "NewsArtCount") {
            // Asked before the handle is tested; a failed open counts no articles.
            if (server::IntArg(method, args, 0) < 0) return 0;
            FakeGroup& g = Group(args);
            // Lets a group report a count that differs from the articles it holds.
            if (g.countOverride) return *g.countOverride;
            // Both ends belong to a generated group: 5 to 9 makes 5 articles.
            return static_cast<std::int32_t>(g.generate ? g.highest - g.lowest + 1
                                                        : g.articles.size());
        }
        if (name == "NewsArtNoMax") return Bounds(Group(args)).second;
        if (name == "NewsArtNoMin") return Bounds(Group(args)).first;
        if (name == "NewsArtText") return Text(Group(args), server::IntArg(method, args, 1));
        if (name == "NewsScoreTest") return Score(args);
        throw server::AutomationError("Unbekannte Methode " + name);
    }

  private:
    FakeGroup* Find(const std::string& name) {
        for (FakeGroup& g : m_data->groups)
            if (g.name == name) return &g;
        return nullptr;
    }

    std::int32_t Open(const std::string& name) {
        FakeGroup* g = Find(name);
        if (!g) return -1;
        // 0 refuses to open, a positive number is used up one open at a time, and a negative one
        // sets no limit. With 2, two opens succeed and the third gives -1.
        if (g->opensBeforeFailure == 0) return -1;
        if (g->opensBeforeFailure > 0) --g->opensBeforeFailure;
        ++m_data->openHandles;
        // Opening a group twice gives the same handle, while openHandles counts both opens.
        return static_cast<std::int32_t>(g - m_data->groups.data());
    }

    FakeGroup& Group(std::span<server::Argument> args) {
        std::int32_t handle = server::IntArg("handle", args, 0);
        if (handle < 0 || static_cast<std::size_t>(handle) >= m_data->groups.size())
            throw server::AutomationError("Ung\xFCltiges Handle");
        return m_data->groups[static_cast<std::size_t>(handle)];
    }

    static std::pair<std::int32_t, std::int32_t> Bounds(const FakeGroup& g) {
        // Generated and empty groups have no stored numbers to go by, so they report the set
        // bounds.
        if (g.generate || g.articles.empty()) return {g.lowest, g.highest};
        return {g.articles.begin()->first, g.articles.rbegin()->first};
    }

    std::string Text(const FakeGroup& g, std::int32_t number) {
        // Runs before the lookup, so a change it makes to the stored articles already affects this
        // call.
        if (m_data->onArticleText) m_data->onArticleText(number);
        if (g.generate) return number >= g.lowest && number <= g.highest ? g.generate(number) : "";
        auto it = g.articles.find(number);
        return it == g.articles.end() ? std::string() : it->second;
    }

    // Adds up the rules whose needle occurs anywhere in the article, header or body. Rules of +10
    // and -3 that both hit give 7 and two lines in matches.
    std::int32_t Score(std::span<server::Argument> args) {
        const std::string& article = args[1].value().toString();
        m_data->lastScoredArticle = article;
        std::int32_t score = 0;
        std::string matches;
        for (const FakeRule& rule : m_data->rules) {
            if (article.find(rule.needle) == std::string::npos) continue;
            score += rule.score;
            matches += rule.line + "\r\n";
        }
        // Replaces what the caller passed in, also with an empty text when no rule hit.
        args[2].value() = matches;
        return score;
    }

    std::shared_ptr<FakeServerData> m_data;
};

}  // namespace

// The reference holds only until the next AddGroup, which may move the groups in memory.
FakeGroup& FakeServerData::AddGroup(std::string name) {
    groups.push_back(FakeGroup{});
    groups.back().name = std::move(name);
    return groups.back();
}

void RegisterFakeServer(const std::string& progId, std::shared_ptr<FakeServerData> data) {
    // The factory keeps its own shared_ptr, so the data outlives the test's pointer while the
    // class stays registered.
    server::RegisterClass(progId, [data] { return std::make_unique<FakeNewsServer>(data); });
}

// The empty line that ends the header is added even without header lines; the body is appended
// unchanged.
std::string MakeArticle(const std::vector<std::string>& headerLines, const std::string& body) {
    std::string text;
    for (const std::string& line : headerLines) text += line + "\r\n";
    return text + "\r\n" + body;
}
