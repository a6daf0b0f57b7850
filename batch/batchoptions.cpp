#include "batch/batchoptions.h"

#include <unistd.h>

#include <QString>
#include <algorithm>
#include <array>
#include <charconv>

#include "decode/codepage.h"

namespace batch {
namespace {

constexpr std::string_view kBatch = "--batch";

enum class Flag { HideUnscored, Raw, NumericScore, AllGroups, Rules, Watch };
enum class Value { Days, Sort, Format, Compare, Report };

// The help text (BatchUsageText) describes these options.
struct FlagOption {
    std::string_view name;
    Flag flag;
};

struct ValueOption {
    std::string_view name;
    std::string_view valueName;
    Value value;
};

constexpr std::array kFlagOptions{
    FlagOption{"--hide-unscored", Flag::HideUnscored},
    FlagOption{"--raw", Flag::Raw},
    FlagOption{"--numeric-score", Flag::NumericScore},
    FlagOption{"--all-groups", Flag::AllGroups},
    FlagOption{"--rules", Flag::Rules},
    FlagOption{"--watch", Flag::Watch},
};

constexpr std::array kValueOptions{
    ValueOption{"--days", "N", Value::Days},
    ValueOption{"--sort", "CODE", Value::Sort},
    ValueOption{"--format", "FORMAT", Value::Format},
    ValueOption{"--compare", "DATEI", Value::Compare},
    ValueOption{"--report", "DATEI", Value::Report},
};

std::string Quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

std::string ToLocal(std::string_view utf8) {
    return codepage::FromQString(
        QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

// A decimal whole number from low to high, or nullopt.
std::optional<std::int32_t> DecimalInRange(std::string_view text, std::int32_t low,
                                           std::int32_t high) {
    std::string_view digits = text;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    if (value < low || value > high) return std::nullopt;
    return value;
}

std::int32_t NumberOption(std::string_view name, std::string_view text, std::int32_t low,
                          std::int32_t high) {
    if (std::optional<std::int32_t> value = DecimalInRange(text, low, high)) return *value;
    throw BatchUsageError("Option " + Quoted(name) + " erwartet eine ganze Zahl von " +
                          std::to_string(low) + " bis " + std::to_string(high) + ", nicht " +
                          Quoted(ToLocal(text)));
}

OutputFormat FormatOption(std::string_view name, std::string_view text) {
    if (text == "tsv") return OutputFormat::Tsv;
    if (text == "csv") return OutputFormat::Csv;
    if (text == "json") return OutputFormat::Json;
    throw BatchUsageError("Option " + Quoted(name) + " erwartet tsv, csv oder json, nicht " +
                          Quoted(ToLocal(text)));
}

std::string FileOption(std::string_view name, std::string_view text) {
    if (text.empty()) throw BatchUsageError("Option " + Quoted(name) + " mit leerem Dateinamen");
    return std::string(text);
}

// The analysis options need articles: a group or every group.
void CheckAnalysis(const BatchOptions& options) {
    if (options.allGroups && options.group)
        throw BatchUsageError(
            "'--all-groups' und eine Gruppe hinter '--batch' schlie\xDF"
            "en sich aus");
    if (options.group || options.allGroups) return;
    const char* name = options.rules         ? "--rules"
                       : options.watch       ? "--watch"
                       : options.compareFile ? "--compare"
                       : options.reportFile  ? "--report"
                                             : nullptr;
    if (name)
        throw BatchUsageError("Option " + Quoted(name) +
                              " braucht eine Gruppe hinter '--batch' oder '--all-groups'");
}

void SetValue(BatchOptions& options, const ValueOption& option, std::string_view text) {
    switch (option.value) {
        case Value::Days:
            options.testDays = NumberOption(option.name, text, 0, 99999);
            break;
        case Value::Sort:
            options.sortCode = NumberOption(option.name, text, -10, 10);
            break;
        case Value::Format:
            options.format = FormatOption(option.name, text);
            break;
        case Value::Compare:
            options.compareFile = FileOption(option.name, text);
            break;
        case Value::Report:
            options.reportFile = FileOption(option.name, text);
            break;
    }
}

void SetFlag(BatchOptions& options, Flag flag) {
    switch (flag) {
        case Flag::HideUnscored:
            options.hideUnscored = true;
            break;
        case Flag::Raw:
            options.rawList = true;
            break;
        case Flag::NumericScore:
            options.numericScoreSort = true;
            break;
        case Flag::AllGroups:
            options.allGroups = true;
            break;
        case Flag::Rules:
            options.rules = true;
            break;
        case Flag::Watch:
            options.watch = true;
            break;
    }
}

// The name of an argument and the value written after "=" in it.
struct SplitArgument {
    std::string_view name;
    std::optional<std::string_view> inlineValue;
};

SplitArgument Split(std::string_view arg) {
    const std::size_t eq = arg.find('=');
    if (!arg.starts_with("--") || eq == std::string_view::npos) return {arg, std::nullopt};
    return {arg.substr(0, eq), arg.substr(eq + 1)};
}

bool IsBatchOption(std::string_view name) {
    return std::any_of(kFlagOptions.begin(), kFlagOptions.end(),
                       [name](const FlagOption& o) { return o.name == name; }) ||
           std::any_of(kValueOptions.begin(), kValueOptions.end(),
                       [name](const ValueOption& o) { return o.name == name; });
}

void SetGroup(BatchOptions& options, std::string_view utf8) {
    if (options.group) throw BatchUsageError("Option '--batch' mehrfach mit einer Gruppe");
    if (utf8.empty()) throw BatchUsageError("Option '--batch' mit leerem Gruppennamen");
    options.group = ToLocal(utf8);
}

// Handles args[i] when it is one of ours and returns how many arguments it took (0: not ours).
std::size_t TakeOne(const std::vector<std::string>& args, std::size_t i, BatchOptions& options) {
    const auto [name, inlineValue] = Split(args[i]);
    if (name == kBatch) {
        if (inlineValue) {
            SetGroup(options, *inlineValue);
            return 1;
        }
        if (i + 1 < args.size() && !args[i + 1].starts_with('-')) {
            SetGroup(options, args[i + 1]);
            return 2;
        }
        return 1;
    }
    for (const FlagOption& option : kFlagOptions) {
        if (name != option.name) continue;
        if (inlineValue) throw BatchUsageError("Option " + Quoted(name) + " erwartet keinen Wert");
        SetFlag(options, option.flag);
        return 1;
    }
    for (const ValueOption& option : kValueOptions) {
        if (name != option.name) continue;
        if (inlineValue) {
            SetValue(options, option, *inlineValue);
            return 1;
        }
        if (i + 1 >= args.size())
            throw BatchUsageError("Option " + Quoted(name) + " erwartet " +
                                  std::string(option.valueName));
        SetValue(options, option, args[i + 1]);
        return 2;
    }
    return 0;
}

}  // namespace

bool IsBatchCommand(const std::vector<std::string>& args) {
    return std::any_of(args.begin(), args.end(),
                       [](const std::string& arg) { return Split(arg).name == kBatch; });
}

std::optional<BatchOptions> TakeBatchArguments(std::vector<std::string>& args) {
    if (!IsBatchCommand(args)) {
        for (const std::string& arg : args) {
            if (IsBatchOption(Split(arg).name))
                throw BatchUsageError("Option " + Quoted(Split(arg).name) +
                                      " gilt nur zusammen mit '--batch'");
        }
        return std::nullopt;
    }
    BatchOptions options;
    options.progress = StandardErrorIsTerminal();
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size();) {
        const std::size_t taken = TakeOne(args, i, options);
        if (taken == 0) rest.push_back(args[i++]);
        i += taken;
    }
    CheckAnalysis(options);
    args = std::move(rest);
    return options;
}

std::string BatchUsageText() {
    return "\nTestlauf ohne Fenster:\n"
           "  --batch [GRUPPE]      bewertet die Artikel der Gruppe und gibt die Zeilen sortiert\n"
           "                        aus; ohne GRUPPE die Gruppen mit ihrer Artikelzahl\n"
           "  --days N              Testzeitraum in Tagen, 0 = alles, 0 bis 99999 (sonst\n"
           "                        \"Zeitraum\")\n"
           "  --sort CODE           Spalte 1 bis 10, negativ = absteigend, 0 = keine (sonst\n"
           "                        \"Sortierung\")\n"
           "  --format FORMAT       tsv (Vorgabe), csv oder json\n"
           "  --hide-unscored       nur Artikel mit Scoretreffern (sonst \"Verstecke0Score\")\n"
           "  --raw                 Kopfzeilen nicht dekodieren (sonst \"RawListe\")\n"
           "  --numeric-score       Score rein numerisch sortieren (sonst \"ScoreNummerisch\")\n"
           "Ausgabe in UTF-8; tsv: Tabulatoren und Zeilenumbr\xFC"
           "che in einem Feld werden zu Leerzeichen,\n"
           "csv: nach RFC 4180 (Zeilenende CR LF), json: ein Feld pro Spalte, dazu Group,\n"
           "ArticleNumber und ScoreLines. Andere Steuerzeichen zeigen tsv und csv als\n"
           "Sinnbild (U+2400 bis U+2421) oder als U+FFFD, json maskiert sie.\n"
           "Die INI-Datei wird nur gelesen.\n"
           "Warnungen und Fehler stehen auf stderr: unlesbare Scorefile-Zeilen, das Ende\n"
           "nach 32000 Zeilen, \xFC"
           "bersprungene Artikel und Werte, die sich nicht lesen lassen.\n"
           "\nAuswertung des Scorefiles (mit GRUPPE oder --all-groups):\n"
           "  --all-groups          alle Gruppen des Servers nacheinander; tsv und csv\n"
           "                        beginnen jede Zeile mit der Gruppe\n"
           "  --rules               statt der Artikel eine Zeile je Scorezeile in der\n"
           "                        Reihenfolge der Datei: File, Line, State (active, dead =\n"
           "                        kein Treffer, expired, error; keine Regel: section, other),\n"
           "                        Tested, Hits, Share, Points, LowerBound, Rule, Reason\n"
           "  --compare DATEI       bewertet jeden Artikel auch mit dem alten Scorefile DATEI\n"
           "                        und gibt nur die ge\xE4nderten aus: Group, ArticleNumber,\n"
           "                        Subject, OldScore, NewScore, Change (- trifft nicht mehr,\n"
           "                        + trifft neu) und Line\n"
           "  --watch               wartet danach auf \xC4nderungen am Scorefile und an den\n"
           "                        eingebundenen Dateien, bewertet neu und gibt die\n"
           "                        \xC4nderungen wie --compare aus; Ende mit Strg+C oder am\n"
           "                        Ende der Eingabe\n"
           "  --report DATEI        schreibt eine HTML-Seite: \xDC"
           "bersicht, Verteilung der Scores,\n"
           "                        Tabelle der Scorezeilen, ge\xE4nderte Artikel\n"
           "Points: +N und -N z\xE4hlen N, eine Zeile =N den Rest bis zum Score; ? wenn sich\n"
           "der Wert der Zeile nicht lesen l\xE4sst. LowerBound 1: der Server hat die\n"
           "Trefferliste von Artikeln gek\xFCrzt, Hits, Share und Points sind dann Mindestwerte.\n"
           "\nExit-Status: 0 nach dem Lauf, 1 wenn eine Gruppe nicht ge\xF6"
           "ffnet werden kann, der\n"
           "Server einen Fehler meldet oder die Ausgabe nicht geschrieben werden kann,\n"
           "2 bei falschem Aufruf, 3 nach einem Lauf, in dem Artikel fehlen, die der Server\n"
           "nicht liefern konnte (zu gro\xDF oder nicht lesbar), 4 wenn --compare ge\xE4nderte\n"
           "Artikel findet.\n";
}

std::string BatchUsageSynopsis(std::string_view programName) {
    const std::string name(programName);
    return "Aufruf: " + name +
           " --batch [GRUPPE] [--days N] [--sort CODE] [--format tsv|csv|json]\n"
           "         [--hide-unscored] [--raw] [--numeric-score] [--ini DATEI] [--spool ORDNER]\n"
           "         [--scorefile DATEI] [--all-groups] [--rules] [--compare DATEI] [--watch]\n"
           "         [--report DATEI]\n"
           "Alle Optionen: " +
           name + " --help\n";
}

bool StandardErrorIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

}  // namespace batch
