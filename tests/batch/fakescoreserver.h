#pragma once
// A news server for the analysis tests whose score lines are scripted: it lists them as given
// (with the error and warning marks of news/scorelines) and reports the lines that hit an
// article through scorelines::MatchedReport, so that reports are cut as every server cuts them.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/newsserver.h"

namespace fakescore {

struct Rule {
    std::string listed;  // as NewsScoreListFor gives it, e.g. "3: +5 Subject: \"x\""
    std::string needle;  // hits an article that holds this text; empty: never scores
    std::int32_t score = 0;
    bool sets = false;  // "=N": sets the score and stops
};

struct Group {
    std::string name;
    std::vector<Rule> rules;                       // in file order
    std::map<std::int32_t, std::string> articles;  // number -> text (CR LF)
    bool opens = true;                             // false: listed, but NewsGrpOpen fails
};

struct Data {
    std::vector<Group> groups;
    std::map<std::string, int> calls;  // method -> count
};

// Registers progId as a server over data.
void Register(const std::string& progId, std::shared_ptr<Data> data);
// A server over data, without registering it.
std::unique_ptr<server::NewsServer> Make(std::shared_ptr<Data> data);

// An article with the given Subject and body.
std::string Article(const std::string& subject, const std::string& body = "Text");

}  // namespace fakescore
