/*
 * Plays the news server's automation object for tests: calls arrive by name at Invoke, are logged,
 * and are answered from the groups, refusals and failures held in one shared FakeNews. A test
 * fills that instance, registers the class so that CreateOleObject can find it, and can then count
 * the logged calls. The state outlives the automation objects, so Reset is needed to start afresh.
 */
#include "tests/viewer/fakenews.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "server/automation.h"

namespace {

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Handles are the group's place in the map.
std::int32_t HandleOf(const FakeNews& news, const std::string& group) {
    std::int32_t handle = 0;
    for (const auto& entry : news.groups) {
        if (entry.first == group) return handle;
        ++handle;
    }
    return -1;
}

// Reverse of HandleOf: walks to the handle's position and yields that group's articles, or nullptr
// for -1 or a position past the end. Adding or removing a group can shift the handles of others.
const std::map<std::int32_t, std::string>* GroupOf(const FakeNews& news, std::int32_t handle) {
    std::int32_t index = 0;
    for (const auto& entry : news.groups) {
        if (index++ == handle) return &entry.second;
    }
    return nullptr;
}

class FakeNewsObject : public server::AutomationObject {
  public:
    server::Variant Invoke(std::string_view method, std::span<server::Argument> args) override {
        FakeNews& news = FakeNews::Instance();
        std::string call(method);
        for (const server::Argument& arg : args) {
            call.push_back(' ');
            call.append(arg.value().toString());
        }
        // Logged before dispatch, so refused, failing and unknown calls count too. NewsArtText
        // with 0 and 5 gives "NewsArtText 0 5".
        news.calls.push_back(call);

        if (SameName(method, "NewsGrpCount")) return std::int32_t(news.groups.size());
        if (SameName(method, "NewsGrpName")) {
            const std::int32_t index = server::IntArg(method, args, 0);
            std::int32_t i = 0;
            for (const auto& entry : news.groups) {
                if (i++ == index) return entry.first;
            }
            return std::string();
        }
        if (SameName(method, "NewsScoreListFor")) return std::string("1: +5 Subject: \"x\"");
        if (SameName(method, "NewsGrpOpen")) {
            const std::string group = server::StringArg(method, args, 0);
            // A refused group and one that does not exist both give -1.
            if (news.refusedGroups.count(group)) return std::int32_t(-1);
            return HandleOf(news, group);
        }
        if (SameName(method, "NewsArtText")) {
            const auto* articles = GroupOf(news, server::IntArg(method, args, 0));
            const std::int32_t number = server::IntArg(method, args, 1);
            // Tested ahead of the group, so a listed number fails for any handle, even an unknown
            // one.
            if (news.failingArticles.count(number)) {
                throw server::AutomationError("NewsArtText: Testfehler");
            }
            if (!articles) return std::string();
            const auto found = articles->find(number);
            return found == articles->end() ? std::string() : found->second;
        }
        if (SameName(method, "NewsArtCount")) {
            const auto* articles = GroupOf(news, server::IntArg(method, args, 0));
            return std::int32_t(articles ? articles->size() : 0);
        }
        if (SameName(method, "NewsArtNoMax") || SameName(method, "NewsArtNoMin")) {
            const auto* articles = GroupOf(news, server::IntArg(method, args, 0));
            if (!articles || articles->empty()) return std::int32_t(0);
            return SameName(method, "NewsArtNoMax") ? articles->rbegin()->first
                                                    : articles->begin()->first;
        }
        if (SameName(method, "NewsGrpClose")) return server::Variant();
        if (SameName(method, "NewsScoreTest")) return std::int32_t(0);
        throw server::AutomationError("Unbekannte Methode " + std::string(method));
    }
};

}  // namespace

FakeNews& FakeNews::Instance() {
    static FakeNews news;
    return news;
}

void FakeNews::Register() {
    server::RegisterClass(kProgId, [] { return std::make_unique<FakeNewsObject>(); });
}

// Assigns a fresh object over the shared one, so references from Instance stay valid; the class
// registration is untouched.
void FakeNews::Reset() {
    *this = FakeNews();
}

int FakeNews::Count(std::string_view method) const {
    int count = 0;
    for (const std::string& call : calls) {
        // The name must end the entry or be followed by a blank, so "NewsArt" does not count
        // "NewsArtText 0 5". Unlike in dispatch, letter case matters here.
        if (call.compare(0, method.size(), method) == 0 &&
            (call.size() == method.size() || call[method.size()] == ' ')) {
            ++count;
        }
    }
    return count;
}

std::string ReadFixtureArticle(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("fixture missing: " + path);
    std::stringstream content;
    content << file.rdbuf();
    std::string article;
    for (char c : content.str()) {
        // Turns each line feed into CR LF, so "a\nb" becomes "a\r\nb"; the fixture has to use bare
        // line feeds.
        if (c == '\n') article += '\r';
        article += c;
    }
    return article;
}
