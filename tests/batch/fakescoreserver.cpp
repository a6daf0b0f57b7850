/*
 * Plays a news server from a scripted Data object, so that tests control groups, articles and
 * score lines and can read back how often a method was called. Register and Make both wrap the
 * same Server class, which answers calls by method name. Names go through Find, while handles are
 * indexes into Data's group list and go through At. The Data is shared with the test, so changes
 * made there show up in the next answer, and reordering groups changes what an open handle means.
 */
#include "tests/batch/fakescoreserver.h"

#include "news/scorelines.h"

namespace fakescore {
namespace {

class Server : public server::AutomationObject {
  public:
    explicit Server(std::shared_ptr<Data> data) : m_data(std::move(data)) {}

    server::Variant Invoke(std::string_view method, std::span<server::Argument> args) override {
        const std::string name(method);
        // Counted before the name is looked at, so calls that end in an error, even for an unknown
        // method, are in the count too.
        ++m_data->calls[name];
        if (name == "NewsGrpCount") return static_cast<std::int32_t>(m_data->groups.size());
        if (name == "NewsGrpName")
            return m_data->groups.at(static_cast<std::size_t>(server::IntArg(method, args, 0)))
                .name;
        if (name == "NewsScoreListFor") {
            std::string list;
            if (const Group* group = Find(server::StringArg(method, args, 0))) {
                for (const Rule& rule : group->rules) {
                    if (!list.empty()) list += "\r\n";
                    list += rule.listed;
                }
            }
            return list;
        }
        if (name == "NewsGrpOpen") {
            const Group* group = Find(server::StringArg(method, args, 0));
            // Find returns a pointer into the vector itself, so the subtraction yields the group's
            // index: the second group gets handle 1.
            return group && group->opens ? static_cast<std::int32_t>(group - m_data->groups.data())
                                         : -1;
        }
        if (name == "NewsGrpClose") return {};
        if (name == "NewsArtCount") {
            const std::int32_t handle = server::IntArg(method, args, 0);
            return handle < 0 ? 0 : static_cast<std::int32_t>(At(handle).articles.size());
        }
        if (name == "NewsArtNoMax" || name == "NewsArtNoMin") {
            const Group& group = At(server::IntArg(method, args, 0));
            // Without articles the highest number is 0 and the lowest 1, so a walk from highest to
            // lowest makes no step.
            if (group.articles.empty()) return name == "NewsArtNoMax" ? 0 : 1;
            return name == "NewsArtNoMax" ? group.articles.rbegin()->first
                                          : group.articles.begin()->first;
        }
        if (name == "NewsArtText") {
            const Group& group = At(server::IntArg(method, args, 0));
            const auto it = group.articles.find(server::IntArg(method, args, 1));
            return it == group.articles.end() ? std::string() : it->second;
        }
        if (name == "NewsScoreTest") return Score(args);
        throw server::AutomationError("Unbekannte Methode " + name);
    }

  private:
    const Group* Find(const std::string& name) const {
        for (const Group& group : m_data->groups)
            if (group.name == name) return &group;
        return nullptr;
    }

    const Group& At(std::int32_t handle) const {
        return m_data->groups.at(static_cast<std::size_t>(handle));
    }

    std::int32_t Score(std::span<server::Argument> args) {
        const Group* group = Find(server::StringArg("NewsScoreTest", args, 0));
        const std::string& article = server::StringArgRef("NewsScoreTest", args, 1);
        std::string matches;
        scorelines::MatchedReport report(matches);
        std::int64_t score = 0;
        // An unknown group is walked as one without rules and scores 0.
        for (const Rule& rule : group ? group->rules : std::vector<Rule>{}) {
            if (rule.needle.empty() || article.find(rule.needle) == std::string::npos) continue;
            report.Add(rule.listed);
            if (rule.sets) {
                // A setting rule drops the sum so far and ends the walk. If +5, =3 and +2 all hit,
                // the score is 3 and the report names the first two.
                score = rule.score;
                break;
            }
            score += rule.score;
        }
        report.Finish();
        args[2].value() = server::Variant(std::move(matches));
        return static_cast<std::int32_t>(score);
    }

    std::shared_ptr<Data> m_data;
};

}  // namespace

void Register(const std::string& progId, std::shared_ptr<Data> data) {
    // The lambda holds its own reference to the data, so servers created later under this progId
    // share one Data and one set of call counts.
    server::RegisterClass(progId, [data] { return std::make_unique<Server>(data); });
}

std::unique_ptr<server::NewsServer> Make(std::shared_ptr<Data> data) {
    return std::make_unique<server::NewsServer>(std::make_unique<Server>(std::move(data)));
}

std::string Article(const std::string& subject, const std::string& body) {
    return "From: a@example.org\r\nSubject: " + subject +
           "\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\nMessage-ID: <" + subject + "@x>\r\n\r\n" +
           body + "\r\n";
}

}  // namespace fakescore
