#include "brimlet/brimletserver.h"

#include <algorithm>

#include "brimlet/configpath.h"
#include "brimlet/headerdate.h"
#include "server/newsserver.h"

namespace brimlet {

BrimletServer::BrimletServer(const Config& config, score::ScoreEngine::Clock clock,
                             std::size_t aheadThreads) try
    : ServerBase("Brimlet-Server"),
      m_spool(config.spoolDir,
              ConfiguredPath(config.spoolDir, "Kein Spool-Verzeichnis", "Spool", "--spool")),
      m_scores(config, std::move(clock)),
      m_aheadThreads(aheadThreads) {
} catch (const SpoolError& e) {
    throw server::AutomationError(e.what());
}

BrimletServer::~BrimletServer() = default;

const std::vector<std::string>& BrimletServer::ListGroups() {
    // Reads ahead use the folders of the listing they started from.
    for (const auto& entry : OpenGroups()) static_cast<SpoolGroup&>(*entry.second).ahead.reset();
    m_spool.Refresh();
    return m_spool.Groups();
}

std::unique_ptr<ServerBase::OpenGroup> BrimletServer::Open(const std::string& group) {
    auto opened = std::make_unique<SpoolGroup>();
    opened->name = group;
    opened->numbers = m_spool.ArticleNumbers(group);
    if (!opened->numbers.empty()) {
        opened->count = static_cast<std::int32_t>(opened->numbers.size());
        opened->low = opened->numbers.front();
        opened->high = opened->numbers.back();
    }
    return opened;
}

namespace {

// The one place where a read article becomes the answer of NewsArtText, or its error.
std::string Deliver(ArticleRead read) {
    if (read.error) std::rethrow_exception(read.error);
    return read.text ? std::move(*read.text) : std::string();
}

}  // namespace

std::string BrimletServer::ArticleText(OpenGroup& group, std::int32_t number) {
    // Every group of this server is one that Open made.
    auto& opened = static_cast<SpoolGroup&>(group);
    if (!std::binary_search(opened.numbers.begin(), opened.numbers.end(), number)) return {};
    if (opened.listedNumber == number) {
        opened.listedNumber = 0;
        return Deliver(std::move(opened.listed));
    }
    return Deliver(Read(opened, number));
}

std::int32_t BrimletServer::TestScore(const std::string& group, const std::string& article,
                                      std::string& matches) {
    bool answered = false;
    const std::int32_t score = Scores().Test(group, article, matches, m_scoredAhead, &answered);
    m_answeredAhead += answered ? 1 : 0;
    return score;
}

std::optional<ServerBase::Listed> BrimletServer::ArticleAtMost(OpenGroup& group,
                                                               std::int32_t atMost,
                                                               std::optional<double> cutoff) {
    auto& opened = static_cast<SpoolGroup&>(group);
    const auto above = std::upper_bound(opened.numbers.begin(), opened.numbers.end(), atMost);
    if (above == opened.numbers.begin()) return std::nullopt;
    const std::int32_t number = *(above - 1);
    // Without a cut-off the caller has no use for the Date: no file is read for it.
    if (!cutoff) return Listed{number, {}};
    // The whole article is read (ahead, as a walk down reads them) and kept for NewsArtText,
    // which a walk asks for next if the Date is in its period.
    opened.listed = Read(opened, number);
    opened.listedNumber = number;
    if (opened.listed.text) return Listed{number, HeaderDate(*opened.listed.text)};
    // Fetched, so that the caller learns why it fails.
    if (opened.listed.error) return Listed{number, std::string(server::kUnknownDate)};
    return Listed{number, {}};
}

score::ScoreEngine::AheadRules BrimletServer::AheadRulesFor(const std::string& group) {
    if (score::ScoreEngine* scores = m_scores.Made()) return scores->RulesFor(group);
    return {};
}

ArticleRead BrimletServer::Read(SpoolGroup& group, std::int32_t number) {
    m_scoredAhead.generation = 0;
    if (group.ahead) {
        const score::ScoreEngine* scores = m_scores.Made();
        if (group.ahead->RulesGeneration() != (scores ? scores->Generation() : 0))
            group.ahead->UseRules(AheadRulesFor(group.name));
        if (std::optional<ArticleRead> read = group.ahead->Take(number, m_scoredAhead)) {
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
    if (walkingDown && index > 0 && m_aheadThreads > 0) {
        std::vector<GroupReader> readers;
        for (std::size_t i = 0; i < m_aheadThreads; ++i) {
            if (std::optional<GroupReader> reader = m_spool.ReaderFor(group.name))
                readers.push_back(std::move(*reader));
        }
        if (!readers.empty()) {
            std::vector<std::int32_t> below(
                group.numbers.rend() - static_cast<std::ptrdiff_t>(index), group.numbers.rend());
            group.ahead = std::make_unique<ReadAhead>(std::move(readers), std::move(below),
                                                      AheadRulesFor(group.name));
        }
    }
    return read;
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
