/*
 * Generates news articles, whole spool folders and score files in three formats, all from a seed,
 * so that benchmarks can repeat their input. A single Writer supplies the random choices of each
 * generated article, spool or score file; since each draw moves its engine on, the order of calls
 * is part of the result. Articles and rules draw from the same word and domain tables, which is
 * why the rules find matches. The slrn and Pan files go through one layout function that makes the
 * draws first and leaves only the wording to the format.
 */
#include "bench/brimlet/spoolgen.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <random>

namespace brimlet::bench {
namespace {

// GenerateSpool takes the first names of this list, so the order decides which groups a small
// spool has. The section patterns in the score files, such as [de.rec.*], refer to these names.
constexpr std::array<const char*, 12> kGroupNames = {"de.comp.os.unix.linux.misc",
                                                     "de.comp.lang.c++",
                                                     "de.rec.fahrrad",
                                                     "de.alt.test",
                                                     "de.soc.politik.misc",
                                                     "de.sci.physik",
                                                     "de.comp.sys.mac.misc",
                                                     "de.rec.musik.klassik",
                                                     "de.etc.finanz.misc",
                                                     "de.comp.text.tex",
                                                     "de.rec.tiere.hunde",
                                                     "de.comp.security.misc"};

// Two of the names are MIME encoded words, one in Q and one in B encoding, so that some From lines
// need decoding.
constexpr std::array<const char*, 16> kNames = {
    "Klaus Berger",    "=?ISO-8859-1?Q?J=FCrgen_M=FCller?=",
    "Petra Schulz",    "Thomas Wagner",
    "Sabine Krause",   "=?UTF-8?B?UsO8ZGlnZXIgU2Now7Zu?=",
    "Nina Becker",     "Frank Lorenz",
    "Jan Richter",     "Uwe Kaiser",
    "Lena Wolf",       "Marek Nowak",
    "Dieter Braun",    "Sonja Keller",
    "Paul Zimmermann", "Eva Lang"};

constexpr std::array<const char*, 6> kDomains = {"example.org", "example.net", "example.com",
                                                 "example.de",  "example.at",  "example.invalid"};

// Used for subjects, bodies and organizations as well as for score rules. Words that stood in the
// rules alone would make them miss.
constexpr std::array<const char*, 40> kWords = {
    "der",     "die",      "das",     "und",        "nicht",   "mit",      "auf",     "ist",
    "Kernel",  "Rechner",  "Problem", "Update",     "Fahrrad", "Kette",    "Frage",   "Antwort",
    "Server",  "Programm", "Datei",   "bitte",      "danke",   "heute",    "morgen",  "schnell",
    "langsam", "wieder",   "immer",   "vielleicht", "Gruppe",  "Artikel",  "Beitrag", "Meinung",
    "Qt",      "KDE",      "Linux",   "Windows",    "Preis",   "verkaufe", "biete",   "suche"};

constexpr std::array<const char*, 6> kAgents = {
    "slrn/1.0.3 (Linux)",     "tin/2.6.2-20221225 (UNIX) (Linux/6.1.0 (x86_64))",
    "Mozilla Thunderbird",    "Forte Agent 8.00/32.1186",
    "Gnus/5.13 (Gnus v5.13)", "40tude_Dialog/2.0.15.84"};

class Writer {
  public:
    // The seed fixes the whole sequence. The standard leaves the algorithms of the distributions
    // open, so another standard library may produce different text from the same seed.
    explicit Writer(std::uint64_t seed) : m_random(seed) {}

    // Gives an index from 0 to count - 1. The count must be at least 1, because 0 - 1 would wrap
    // round to the largest value.
    std::size_t Pick(std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(m_random);
    }
    bool Chance(double p) { return std::bernoulli_distribution(p)(m_random); }
    template <std::size_t N>
    const char* Pick(const std::array<const char*, N>& list) {
        return list[Pick(N)];
    }

    std::string Words(std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            if (i) text += ' ';
            text += Pick(kWords);
        }
        return text;
    }

    std::string MessageId(std::size_t number) {
        std::string id = "<";
        id += std::to_string(number);
        id += '.';
        id += std::to_string(Pick(1000000));
        id += '@';
        id += Pick(kDomains);
        id += '>';
        return id;
    }

    std::string Date() {
        static constexpr std::array<const char*, 12> kMonths = {
            "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        static constexpr std::array<const char*, 5> kZones = {"+0100", "+0200", "+0000", "-0500",
                                                              "CET"};
        // About one date in a hundred is a word that no date parser can read as a date.
        if (Chance(0.01)) return "irgendwann";
        // Four out of five dates fall in 2026, the rest in 2020 to 2025.
        int year = Chance(0.8) ? 2026 : 2020 + static_cast<int>(Pick(6));
        // Days stop at 28 so that they exist in each month. Hours start at 10, as do minutes and
        // seconds, which gives two digits without padding. The weekday is fixed text and does not
        // follow from the date.
        return "Mon, " + std::to_string(1 + Pick(28)) + " " + kMonths[Pick(12)] + " " +
               std::to_string(year) + " " + std::to_string(10 + Pick(14)) + ":" +
               std::to_string(10 + Pick(50)) + ":" + std::to_string(10 + Pick(50)) + " " +
               Pick(kZones);
    }

    // Adds whole lines until the target is reached, so the text can pass it by part of a line, and
    // the signature comes on top. A target of 0 gives the signature alone.
    std::string Body(std::size_t targetBytes, bool quoted) {
        std::string body;
        while (body.size() < targetBytes) {
            if (quoted && Chance(0.3)) body += "> ";
            body += Words(4 + Pick(8));
            body += Chance(0.1) ? ".\n\n" : "\n";
        }
        return body + "-- \nSignatur " + std::to_string(Pick(100)) + "\n";
    }

    std::mt19937_64 m_random;
};

// Builds the header in h and the body apart from it, because the Lines header needs the finished
// count of line feeds. The flag reply ties three things together: the "Re: " in the subject, the
// quoted lines in the body and the References header.
std::string Article(Writer& w, std::size_t index, const std::string& group,
                    const std::vector<std::string>& crossGroups) {
    std::string name = w.Pick(kNames);
    std::string domain = w.Pick(kDomains);
    bool reply = w.Chance(0.6);
    std::string subject = (reply ? "Re: " : "") + w.Words(3 + w.Pick(6));
    // The encoded word goes in front of the whole subject, so a reply treated this way no longer
    // starts with "Re: ".
    if (w.Chance(0.1)) subject = "=?UTF-8?Q?Gr=C3=B6=C3=9Fe_aus_M=C3=BCnchen?= " + subject;
    // Bodies between 0.4 and 4.4 KB: 3 KB with the header on average.
    std::size_t bodyBytes = 400 + w.Pick(4000);
    std::string body = w.Body(bodyBytes, reply);
    std::string lines = std::to_string(std::count(body.begin(), body.end(), '\n'));

    std::string h;
    h += "Path: news.example.org!feeder.example.net!not-for-mail\n";
    h += "From: " + name + " <user" + std::to_string(w.Pick(500)) + "@" + domain + ">\n";
    h += "Newsgroups: " + group;
    for (const std::string& g : crossGroups) h += "," + g;
    h += "\nSubject: " + subject + "\n";
    h += "Date: " + w.Date() + "\n";
    h += "Organization: " + w.Words(2) + "\n";
    if (w.Chance(0.9)) h += "Lines: " + lines + "\n";
    h += "Message-ID: " + w.MessageId(index) + "\n";
    if (reply) {
        h += "References: " + w.MessageId(index / 2);
        std::size_t depth = w.Pick(8);
        // Each further id stands on a folded line, which the leading space marks as a
        // continuation. For index 10 the first reference has number 5, and the following ones
        // count up from 3. With a depth of 0 the header stays on one line.
        for (std::size_t i = 0; i < depth; ++i) h += "\n " + w.MessageId(index / 3 + i);
        h += "\n";
    }
    h += "NNTP-Posting-Host: host" + std::to_string(w.Pick(255)) + ".example.net\n";
    h += "User-Agent: " + std::string(w.Pick(kAgents)) + "\n";
    h += "MIME-Version: 1.0\n";
    if (w.Chance(0.15)) {
        h += "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: "
             "quoted-printable\n";
        // The line is "Grüße" in UTF-8 as quoted-printable and matches the encoding declared just
        // above. The generated words contain no "=", so they need no encoding of their own.
        body += "Gr=C3=BC=C3=9Fe\n";
    } else {
        h += "Content-Type: text/plain; charset=ISO-8859-15; format=flowed\n"
             "Content-Transfer-Encoding: 8bit\n";
    }
    h += "Xref: news.example.org " + group + ":" + std::to_string(index + 1);
    for (const std::string& g : crossGroups) h += " " + g + ":" + std::to_string(w.Pick(99999));
    h += "\n";
    if (w.Chance(0.02)) h += "X-Old-Xref: old.example.org " + group + ":1\n";
    // The header ends with a line feed, so this one makes the empty line that separates it from
    // the body.
    return h + "\n" + body;
}

}  // namespace

std::string GenerateArticle(std::uint64_t seed, std::size_t index, const std::string& group) {
    // Mixes seed and index into one seed, so an article can be made on its own without those
    // before it: seed 5 and index 1 give 5000016. An overflow wraps round harmlessly, as the type
    // is unsigned.
    Writer w(seed * 1000003 + index);
    return Article(w, index, group, {});
}

// One Writer runs through the whole spool, so the content of an article depends on the ones
// generated before it. Nothing in root is deleted first: files with the same number are
// overwritten, others stay.
SpoolSummary GenerateSpool(const std::filesystem::path& root, const SpoolOptions& options) {
    Writer w(options.seed);
    SpoolSummary summary;
    // Limits the group count to the names at hand: 0 becomes 1, and 50 becomes 12.
    std::size_t groupCount = std::min(std::max<std::size_t>(options.groups, 1), kGroupNames.size());
    summary.groups.assign(kGroupNames.begin(), kGroupNames.begin() + groupCount);
    // Holds the next free file number for each group, starting at 1.
    std::vector<std::size_t> next(groupCount, 1);
    for (std::size_t i = 0; i < options.articles; ++i) {
        std::size_t g = w.Pick(groupCount);
        std::vector<std::string> cross;
        // A second group appears in the headers only; the file is written once, into the folder of
        // group g.
        if (w.Chance(0.1)) cross.push_back(summary.groups[w.Pick(groupCount)]);
        std::string text = Article(w, i, summary.groups[g], cross);
        if (options.crlf) {
            // The conversion makes no draws, so the option changes the line ends but not the
            // articles. The generator writes bare line feeds throughout, so no CR can be doubled.
            std::string converted;
            for (char c : text) converted += c == '\n' ? std::string("\r\n") : std::string(1, c);
            text = std::move(converted);
        }
        std::string folder = summary.groups[g];
        // The group name becomes a path: de.comp.lang.c++ is stored under de/comp/lang/c++.
        std::replace(folder.begin(), folder.end(), '.', '/');
        std::filesystem::path dir = root / folder;
        std::filesystem::create_directories(dir);
        // If the next number is 7, a gap skips it: the article becomes file 8 and the counter
        // moves on to 9.
        if (w.Chance(0.05)) ++next[g];  // a gap, as cancels and expiry leave
        std::ofstream(dir / std::to_string(next[g]++), std::ios::binary) << text;
        // Counted after the conversion, so the total is the size as written, CRs included.
        summary.bytes += text.size();
        ++summary.articles;
    }
    return summary;
}

// The kind of rule follows from its number modulo ten, so each block of ten has the same mix of
// expressions, plain texts, comparisons and combined conditions. Words, numbers and weights are
// drawn.
std::string GenerateScoreFile(std::size_t rules, std::uint64_t seed) {
    Writer w(seed);
    std::string text = "# generated\n";
    for (std::size_t i = 0; i < rules; ++i) {
        // For 100 rules the section lines come before rules 50 and 75, so the first half stands
        // outside any section. For a single rule both quotients are 0, and both lines precede it.
        if (i == rules / 2) text += "[de.comp.*,!de.comp.text.*]\n";
        if (i == rules * 3 / 4) text += "[de.rec.*]\n";
        std::string score(w.Chance(0.5) ? "+" : "-");
        score += std::to_string(1 + w.Pick(500));
        switch (i % 10) {
            case 0:
            case 1:
            case 2:
                text +=
                    score + " Subject: /\\b" + w.Pick(kWords) + "\\b.*" + w.Pick(kWords) + "/\n";
                break;
            case 3:
                text += score + " From: /user" + std::to_string(w.Pick(500)) + "@/\n";
                break;
            case 4:
            case 5:
                text += score + " Subject: \"" + w.Pick(kWords) + " " + w.Pick(kWords) + "\"\n";
                break;
            case 6:
                text += score + " From: \"@" + w.Pick(kDomains) + "\" & Lines > " +
                        std::to_string(w.Pick(80)) + "\n";
                break;
            case 7:
                text += score + " Age <= " + std::to_string(w.Pick(30)) + " & ~Subject= \"Re:\"\n";
                break;
            case 8:
                text += score + " Crossposts >= 2 | Bytes > " +
                        std::to_string(3000 + w.Pick(3000)) + "\n";
                break;
            default:
                text += score + " References: \"" + std::to_string(w.Pick(1000)) +
                        ".\" | Organization: /" + w.Pick(kWords) + "/ # label\n";
                break;
        }
    }
    return text;
}

namespace {

// An expression of slrn that matches the text itself.
std::string SlrnLiteral(std::string_view text) {
    // Puts a backslash before the characters listed below: example.org becomes example\.org, where
    // the dot no longer matches any character.
    std::string out;
    for (char c : text) {
        if (c == '.' || c == '*' || c == '+' || c == '?' || c == '[' || c == '^' || c == '$' ||
            c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

namespace {

// What one entry of slrn's layout draws, in the same order for every format: its kind (the
// rule number modulo ten), its score, and two words, a number and a domain as the kind needs.
struct EntryDraw {
    std::size_t kind = 0;
    std::string score;
    std::string first, second;
    std::size_t number = 0;
    std::string domain;
};

// Each draw has a statement of its own, which fixes their order. The formats work on the finished
// draw, so the slrn and Pan files made from the same seed and count agree entry by entry in kind,
// score, words and numbers.
EntryDraw Draw(Writer& w, std::size_t rule) {
    EntryDraw d;
    d.kind = rule % 10;
    const bool negative = !w.Chance(0.5);
    d.score = std::to_string(1 + w.Pick(500));
    // Negative scores get a minus sign in front, while positive ones carry no plus sign, unlike in
    // GenerateScoreFile.
    if (negative) d.score.insert(0, 1, '-');
    if (d.kind <= 2 || d.kind == 4 || d.kind == 5) {
        d.first = w.Pick(kWords);
        d.second = w.Pick(kWords);
    } else if (d.kind == 3) {
        d.number = w.Pick(500);
    } else if (d.kind == 6) {
        d.domain = w.Pick(kDomains);
        d.number = w.Pick(80);
    } else if (d.kind == 7) {
        d.number = w.Pick(30);
    } else if (d.kind == 8) {
        d.number = 3000 + w.Pick(3000);
    } else {
        // Only kind 9 is left here. It sets second and leaves first empty.
        d.number = w.Pick(1000);
        d.second = w.Pick(kWords);
    }
    return d;
}

// A file of slrn's layout: head, then the entries that format makes of the draws, with the
// sections of the other generated files.
template <typename Format>
std::string SlrnLayoutFile(std::size_t rules, std::uint64_t seed, std::string text, Format format) {
    // The parameter text arrives with the head of the file and grows into the result. The section
    // lines stand at the same places for each format, so the entries they cover are the same ones.
    Writer w(seed);
    for (std::size_t i = 0; i < rules; ++i) {
        if (i == rules / 2) text += "[de.comp.*]\n";
        if (i == rules * 3 / 4) text += "[de.rec.*]\n";
        text += format(Draw(w, i));
    }
    return text;
}

// The entries that read the same in slrn and Pan: plain texts in From and Subject.
std::string SharedEntry(const EntryDraw& d) {
    // Expects a draw that IsShared accepts: kind 3 uses the number, kinds 4 and 5 the two words.
    // Other kinds may have these fields empty.
    if (d.kind == 3) return "Score: " + d.score + "\nFrom: user" + std::to_string(d.number) + "@\n";
    return "Score: " + d.score + "\nSubject: " + d.first + " " + d.second + "\n";
}

bool IsShared(const EntryDraw& d) {
    return d.kind >= 3 && d.kind <= 5;
}

// The entries as slrn reads them: \< \> word edges, \c for letter case.
std::string SlrnEntry(const EntryDraw& d) {
    if (IsShared(d)) return SharedEntry(d);
    switch (d.kind) {
        case 6:
            // Writes the number plus one where PanEntry writes it unchanged: a draw of 40 gives
            // "Lines: 41" here and "Lines: 40" there. The same holds for Bytes in kind 8.
            return "Score: " + d.score + "\nFrom: @" + SlrnLiteral(d.domain) +
                   "\nLines: " + std::to_string(d.number + 1) + "\n";
        case 7:
            return "Score: " + d.score + "\nAge: " + std::to_string(d.number) +
                   "\n~Subject: \\cRe:\n";
        case 8:
            // The two colons after Score accept an entry if one of its tests matches, like the |
            // in GenerateScoreFile. The Xref expression needs two article numbers, so
            // "de.alt.test:5 de.rec.fahrrad:77" fits and a single group does not.
            return "Score:: " + d.score +
                   "\nXref: :[0-9]+ .*:[0-9]+\nBytes: " + std::to_string(d.number + 1) + "\n";
        case 9:
            return "Score:: " + d.score + " % label\nReferences: " + std::to_string(d.number) +
                   "\\.\nOrganization: " + d.second + "\n";
        default:
            return "Score: " + d.score + "\nSubject: \\<" + d.first + "\\>.*" + d.second + "\n";
    }
}

// The entries as a Pan user writes them: PCRE word edges, Score::: where every test must
// pass, crossposts counted through Xref, only the headers Pan sees before the body.
std::string PanEntry(const EntryDraw& d) {
    if (IsShared(d)) return SharedEntry(d);
    switch (d.kind) {
        case 6:
            return "Score::: " + d.score + "\nFrom: @" + SlrnLiteral(d.domain) +
                   "\nLines: " + std::to_string(d.number) + "\n";
        case 7:
            return "Score::: " + d.score + "\nAge: " + std::to_string(d.number) +
                   "\n~Subject= ^Re:\n";
        case 8:
            // The group repeated twice asks for two colons in the Xref text, one for each group
            // listed.
            return "Score: " + d.score + "\nXref: (.*:){2}\nBytes: " + std::to_string(d.number) +
                   "\n";
        case 9:
            return "Score: " + d.score + " % label\nReferences: " + std::to_string(d.number) +
                   "\\.\nMessage-ID: " + d.second + "\n";
        default:
            return "Score: " + d.score + "\nSubject: \\b" + d.first + "\\b.*" + d.second + "\n";
    }
}

}  // namespace

std::string GenerateSlrnScoreFile(std::size_t rules, std::uint64_t seed) {
    return SlrnLayoutFile(rules, seed, "% generated\n", SlrnEntry);
}

std::string GeneratePanScoreFile(std::size_t rules, std::uint64_t seed) {
    // The extra [*] line puts the entries before the first of the shared section lines into a
    // section that covers all groups.
    return SlrnLayoutFile(rules, seed, "% generated for Pan\n[*]\n", PanEntry);
}

}  // namespace brimlet::bench
