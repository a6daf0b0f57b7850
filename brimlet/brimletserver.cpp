#include "brimlet/brimletserver.h"

#include <algorithm>
#include <array>

#include "brimlet/configpath.h"
#include "news/asciitext.h"

namespace brimlet {
namespace {

using server::AutomationError;
using server::Variant;

using Method = Variant (BrimletServer::*)(std::span<server::Argument>);

}  // namespace

BrimletServer::BrimletServer(const Config& config, score::ScoreEngine::Clock clock) try
    : m_spool(config.spoolDir,
              ConfiguredPath(config.spoolDir, "Kein Spool-Verzeichnis", "Spool", "--spool")),
      m_scores(config.scoreFile,
               ConfiguredPath(config.scoreFile, "Keine Score-Datei", "Scorefile", "--scorefile"),
               std::move(clock), {}, ScoreDialectOf(config.scoreFormat)) {
} catch (const SpoolError& e) {
    throw AutomationError(e.what());
} catch (const score::ScoreFileError& e) {
    throw AutomationError(e.what());
}

Variant BrimletServer::Invoke(std::string_view method, std::span<server::Argument> args) {
    // The three a run calls for every article first.
    static constexpr std::array<std::pair<std::string_view, Method>, 10> kMethods = {{
        {"NewsArtNoMin", &BrimletServer::NewsArtNoMin},
        {"NewsArtText", &BrimletServer::NewsArtText},
        {"NewsScoreTest", &BrimletServer::NewsScoreTest},
        {"NewsGrpCount", &BrimletServer::NewsGrpCount},
        {"NewsGrpName", &BrimletServer::NewsGrpName},
        {"NewsScoreListFor", &BrimletServer::NewsScoreListFor},
        {"NewsGrpOpen", &BrimletServer::NewsGrpOpen},
        {"NewsArtCount", &BrimletServer::NewsArtCount},
        {"NewsArtNoMax", &BrimletServer::NewsArtNoMax},
        {"NewsGrpClose", &BrimletServer::NewsGrpClose},
    }};
    for (const auto& [name, handler] : kMethods) {
        if (!asciitext::EqualsIgnoringCase(name, method)) continue;
        try {
            return (this->*handler)(args);
        } catch (const AutomationError&) {
            throw;
        } catch (const ArticleReadError& e) {  // that one article; the server works on
            throw AutomationError(std::string(name) + ": " + e.what(),
                                  AutomationError::Kind::Undeliverable);
        } catch (const std::runtime_error& e) {  // spool or score file
            throw AutomationError(std::string(name) + ": " + e.what());
        }
    }
    throw AutomationError("Unbekannte Methode: '" + std::string(method) + "'");
}

BrimletServer::OpenGroup* BrimletServer::GroupOf(std::string_view method, Args args,
                                                 std::size_t index) {
    std::int32_t handle = server::IntArg(method, args, index);
    if (handle < 0) return nullptr;
    auto it = m_open.find(handle);
    if (it == m_open.end())
        throw AutomationError(std::string(method) + ": unbekanntes Handle " +
                              std::to_string(handle));
    return &it->second;
}

Variant BrimletServer::NewsGrpCount(Args args) {
    server::ExpectArgCount("NewsGrpCount", args, 0);
    // Reads ahead use the folders of the listing they started from.
    for (auto& entry : m_open) entry.second.ahead.reset();
    m_spool.Refresh();
    m_scores.SetServerGroups(m_spool.Groups());  // for the sections that match no group
    return static_cast<std::int32_t>(m_spool.Groups().size());
}

Variant BrimletServer::NewsGrpName(Args args) {
    server::ExpectArgCount("NewsGrpName", args, 1);
    std::int32_t index = server::IntArg("NewsGrpName", args, 0);
    const std::vector<std::string>& groups = m_spool.Groups();
    if (index < 0 || static_cast<std::size_t>(index) >= groups.size())
        throw AutomationError("NewsGrpName: Index " + std::to_string(index) +
                              " au\xDF"
                              "erhalb von 0 bis " +
                              std::to_string(static_cast<long long>(groups.size()) - 1));
    return groups[index];
}

Variant BrimletServer::NewsScoreListFor(Args args) {
    server::ExpectArgCount("NewsScoreListFor", args, 1);
    return m_scores.ListFor(server::StringArg("NewsScoreListFor", args, 0));
}

Variant BrimletServer::NewsGrpOpen(Args args) {
    server::ExpectArgCount("NewsGrpOpen", args, 1);
    std::string group = server::StringArg("NewsGrpOpen", args, 0);
    // A run starts here: a score file saved just before it is used for all of its articles.
    m_scores.CheckOnNextTest();
    if (!m_spool.HasGroup(group)) return -1;
    if (m_open.size() >= kMaxOpenGroups)
        throw AutomationError("NewsGrpOpen: zu viele offene Gruppen (" +
                              std::to_string(kMaxOpenGroups) + ")");
    std::int32_t handle = 0;
    for (const auto& entry : m_open) {  // the smallest free handle
        if (entry.first != handle) break;
        ++handle;
    }
    std::vector<std::int32_t> numbers = m_spool.ArticleNumbers(group);
    OpenGroup opened;
    opened.name = std::move(group);
    opened.numbers = std::move(numbers);
    m_open.emplace(handle, std::move(opened));
    return handle;
}

Variant BrimletServer::NewsArtCount(Args args) {
    server::ExpectArgCount("NewsArtCount", args, 1);
    const OpenGroup* group = GroupOf("NewsArtCount", args, 0);
    return group ? static_cast<std::int32_t>(group->numbers.size()) : 0;
}

// An empty group (or none) answers highest 0 and lowest 1, so that a loop from the highest
// number down to the lowest does not run.
Variant BrimletServer::NewsArtNoMax(Args args) {
    server::ExpectArgCount("NewsArtNoMax", args, 1);
    const OpenGroup* group = GroupOf("NewsArtNoMax", args, 0);
    return group && !group->numbers.empty() ? group->numbers.back() : 0;
}

Variant BrimletServer::NewsArtNoMin(Args args) {
    server::ExpectArgCount("NewsArtNoMin", args, 1);
    const OpenGroup* group = GroupOf("NewsArtNoMin", args, 0);
    return group && !group->numbers.empty() ? group->numbers.front() : 1;
}

namespace {

// The one place where a read article becomes the answer of NewsArtText, or its error.
std::string Deliver(ArticleRead read) {
    if (read.error) std::rethrow_exception(read.error);
    return read.text ? std::move(*read.text) : std::string();
}

}  // namespace

Variant BrimletServer::NewsArtText(Args args) {
    server::ExpectArgCount("NewsArtText", args, 2);
    OpenGroup* group = GroupOf("NewsArtText", args, 0);
    std::int32_t number = server::IntArg("NewsArtText", args, 1);
    if (!group || !std::binary_search(group->numbers.begin(), group->numbers.end(), number))
        return std::string();
    return Deliver(Read(*group, number));
}

ArticleRead BrimletServer::Read(OpenGroup& group, std::int32_t number) {
    if (group.ahead) {
        if (std::optional<ArticleRead> read = group.ahead->Take(number)) {
            group.lastRead = number;
            return std::move(*read);
        }
        group.ahead.reset();  // asked for another article: what was read ahead goes
    }
    const auto at = std::lower_bound(group.numbers.begin(), group.numbers.end(), number);
    const auto index = static_cast<std::size_t>(at - group.numbers.begin());
    // The article after the one read last: a run through the group from the top, so the
    // ones below are read ahead from now on.
    const bool walkingDown =
        index + 1 < group.numbers.size() && group.numbers[index + 1] == group.lastRead;
    ArticleRead read = ReadCaught([&] { return m_spool.ReadArticle(group.name, number); });
    group.lastRead = number;
    if (walkingDown && index > 0) {
        if (std::optional<GroupReader> reader = m_spool.ReaderFor(group.name)) {
            std::vector<std::int32_t> below(
                group.numbers.rend() - static_cast<std::ptrdiff_t>(index), group.numbers.rend());
            group.ahead = std::make_unique<ReadAhead>(std::move(*reader), std::move(below));
        }
    }
    return read;
}

Variant BrimletServer::NewsGrpClose(Args args) {
    server::ExpectArgCount("NewsGrpClose", args, 1);
    std::int32_t handle = server::IntArg("NewsGrpClose", args, 0);
    if (m_open.erase(handle) == 0)
        throw AutomationError("NewsGrpClose: unbekanntes Handle " + std::to_string(handle));
    return {};
}

Variant BrimletServer::NewsScoreTest(Args args) {
    server::ExpectArgCount("NewsScoreTest", args, 3);
    // Read in place: the article is the large one, and neither is written before Test ends.
    const std::string& group = server::StringArgRef("NewsScoreTest", args, 0);
    const std::string& article = server::StringArgRef("NewsScoreTest", args, 1);
    std::string matches;
    std::int32_t score = m_scores.Test(group, article, matches);
    args[2].value() = Variant(std::move(matches));
    return score;
}

void RegisterBrimletClass(Config config) {
    server::RegisterClass(
        kProgId, [config = std::move(config)] { return std::make_unique<BrimletServer>(config); });
}

std::vector<std::filesystem::path> ScoreFilesOf(const std::string& scoreFile) {
    std::vector<std::filesystem::path> files{FileNameOf(scoreFile)};
    try {
        score::ParseScoreFile(files.front(), [&files](const std::filesystem::path& path) {
            if (std::find(files.begin(), files.end(), path) == files.end()) files.push_back(path);
            return score::ReadFileContent(path);
        });
    } catch (const score::ScoreFileError&) {
        // The server says why when it reads the file.
    }
    return files;
}

}  // namespace brimlet
