#include "score/regexfilter.h"

#include <gtest/gtest.h>

#include <random>

#include "score/ruleparser.h"

namespace score {
namespace {

// Expressions whose literal parts are hard to lower right: letters with case partners outside
// ASCII or outside Latin-1, bytes that are letters in Windows-1252 only, classes, anchors,
// expressions that match the empty text.
constexpr const char* kPatterns[] = {
    "der",
    "\\bder\\b.*Datei",
    "\xC4rger",
    "\xE4rger",
    "stra\xDF\x65",
    "STRASSE",
    "k",
    "sk",
    "ks?s",
    "\x8A\x9A",
    "\xB5m",
    "\xFF\xFF",
    "\\x{C4}bc",
    "[a-c]xy",
    "abc|bcd|\\bKDE\\b",
    "(?i)QT",
    "(?-i)Qt",
    "^re:",
    "datei$",
    "\\d+ ?x",
    "a*",
    "",
    "colou?r",
    "x.yz",
    "\\QA.B\\E",
    "[^a]bc",
    "(abc|abd)e",
    "gr(\xFC|ue)(\xDF|ss)e",
    "[[:upper:]]{3}",
    "\\w+@\\w+\\.de",
    "\\pL\\pL\\pN",
    "[\xC0-\xDE]{2}",
    "(?s)a.b",
    "Linux.*(verkaufe|biete)",
    // More literal texts than an expression's own table takes: the shared filter.
    "(eins|zwei|drei|vier|fuenf|sechs|sieben|acht)x",
    "(rk|ae|ks|ss|ux|ei)(st|\xFC)(k|r)",
};

// Characters of the random texts: the letters of the patterns in both cases and neighbours.
constexpr std::string_view kAlphabet =
    "abcdeikrstuxyzABCDEIKRSTUXYZ0123456789 .:@\xC4\xE4\xDF\xFC\xDC\x8A\x9A\xB5\xFF\x9F\xC0\xDE"
    "\xE0\xFE\n";

std::string Lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

std::vector<std::string> Texts() {
    std::vector<std::string> texts = {
        "",
        "Re: der Kernel und die Datei",
        "\xC4RGER mit der STRA\xDF\x45",
        "strasse",
        "\xC4rger \x8A\x9A",
        "\x9A\x8A \xB5M \xFF\x9F",
        "Gr\xFC\xDF\x65 aus M\xFCnchen",
        "GRUESSE",
        "KDE und Qt 6",
        "user@host.de",
        "A.B 12x",
        "Linux Rechner verkaufe",
    };
    std::mt19937 random(7);
    for (int i = 0; i < 3000; ++i) {
        std::string text(random() % 12, ' ');
        for (char& c : text) c = kAlphabet[random() % kAlphabet.size()];
        texts.push_back(std::move(text));
    }
    return texts;
}

// Whether the filter ever rules out an expression that matches: compared with RE2 on every
// text, for both letter-case rules.
TEST(RegexFilter, NeverRulesOutAnExpressionThatMatches) {
    std::string rules;
    for (const char* pattern : kPatterns) {
        rules += std::string("+1 Subject: /") + pattern + "/\n";
        rules += std::string("+1 Subject= /") + pattern + "/\n";
    }
    rules += "+1 From: /der/\n";
    ScoreFile file = ParseScoreText(rules);
    ASSERT_EQ(file.terms.size(), std::size(kPatterns) * 2 + 1);
    RegexFilter filter(file);
    int subject = file.FieldIndex("Subject");
    std::size_t ruledOut = 0;
    for (const std::string& text : Texts()) {
        std::vector<signed char> states(file.terms.size(), -1);
        filter.RuleOut(subject, Lowered(text), states);
        for (std::size_t i = 0; i < file.terms.size(); ++i) {
            const TextTerm& term = file.terms[i];
            if (term.field != subject) {
                EXPECT_EQ(states[i], -1);  // other fields are left alone
                continue;
            }
            ASSERT_TRUE(states[i] == -1 || states[i] == 0);
            if (states[i] == 0) {
                ++ruledOut;
                EXPECT_FALSE(RE2::PartialMatch(text, *term.re))
                    << "/" << term.pattern << "/ " << (term.caseSensitive ? "=" : ":") << " '"
                    << text << "'";
            }
        }
    }
    EXPECT_GT(ruledOut, 0u);
}

// The states RuleOut leaves for the terms of the first field (-1: has to run, 0: ruled out).
std::vector<signed char> StatesAfterRuleOut(RegexFilter& filter, std::string_view lowered,
                                            std::size_t terms) {
    std::vector<signed char> states(terms, -1);
    filter.RuleOut(0, lowered, states);
    return states;
}

TEST(RegexFilter, LiteralsRuleOutTextsWithoutThem) {
    ScoreFile file = ParseScoreText(
        "+1 Subject: /\\bder\\b.*Datei/\n"
        "+1 Subject: /user209@/\n"
        "+1 Subject: /a*/\n");
    RegexFilter filter(file);
    // /a*/ always has to run.
    EXPECT_EQ(StatesAfterRuleOut(filter, "nichts davon", 3), (std::vector<signed char>{0, 0, -1}));
    EXPECT_EQ(StatesAfterRuleOut(filter, "der kernel und die datei von user209@x", 3),
              (std::vector<signed char>{-1, -1, -1}));
}

// Expressions with many literal texts go through the shared filter, beside tabled ones.
TEST(RegexFilter, ManyLiteralsShareTheFilter) {
    ScoreFile file = ParseScoreText(
        "+1 Subject: /(eins|zwei|drei|vier|fuenf|sechs|sieben|acht)x/\n"
        "+1 Subject: /\\bder\\b.*Datei/\n"
        "+1 Subject: /(neun|zehn|elf|zwoelf|dreizehn|vierzehn|fuenfzehn)y.*datei/\n");
    RegexFilter filter(file);
    EXPECT_EQ(StatesAfterRuleOut(filter, "nichts davon", 3), (std::vector<signed char>{0, 0, 0}));
    EXPECT_EQ(StatesAfterRuleOut(filter, "siebenx und der datei", 3),
              (std::vector<signed char>{-1, -1, 0}));
    EXPECT_EQ(StatesAfterRuleOut(filter, "elfy datei", 3), (std::vector<signed char>{0, 0, -1}));
}

}  // namespace
}  // namespace score
