/*
 * Holds the table of command-line options, the setters that check a value and store it in a
 * CommandLine, and the fixed German texts printed around the table in the help. A row's set
 * pointer takes the option's name and its UTF-8 value, then either writes one member of
 * CommandLine or of its Batch part, or throws CommandLineError. Rules that span several options
 * are left to CheckTogether, which needs the finished CommandLine and the rows that were given.
 * Messages and help are local 8-bit text, so an argument goes through ToLocal before it is shown.
 */
#include "program/options.h"

#include <QString>
#include <array>
#include <charconv>

#include "brimlet/brimlet.h"
#include "decode/codepage.h"

namespace program {
namespace {

// An argument as local text: in UTF-8 mode its bytes as given.
std::string ToLocal(std::string_view utf8) {
    // Here local text is UTF-8 itself. The way through QString would replace malformed sequences
    // by U+FFFD, so the bytes skip it.
    if (codepage::Utf8Mode()) return std::string(utf8);
    return codepage::FromQString(
        QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

// Hands the value on unconverted, still in UTF-8, for the string members of CommandLine; an empty
// value is refused so that a set member holds at least one byte.
std::string Text(std::string_view name, std::string_view value) {
    if (value.empty()) throw CommandLineError("Option " + Quoted(name) + " mit leerem Wert");
    return std::string(value);
}

// A file name keeps the file system's bytes.
std::string FileName(std::string_view name, std::string_view value) {
    if (value.empty()) throw CommandLineError("Option " + Quoted(name) + " mit leerem Dateinamen");
    // No ToLocal here: outside UTF-8 mode the conversion would change the bytes of a name with
    // umlauts, and the file would no longer be found under it.
    return std::string(value);
}

// A decimal whole number from low to high, an optional "+" before it.
std::int32_t Number(std::string_view name, std::string_view value, std::int32_t low,
                    std::int32_t high) {
    std::string_view digits = value;
    // from_chars accepts a minus sign but no plus, so one plus is dropped first: "+7" is read as
    // 7.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::int32_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Each test catches another wrong input: nothing left to read ("" or "+"), no number or one
    // too big for 32 bits (error), text behind the digits ("12x" stops at the x, so end falls
    // short), and a readable number outside the limits, such as 100000 for a range of 0 to 99999.
    // The message shows the value as typed, with its plus.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        number < low || number > high)
        throw CommandLineError("Option " + Quoted(name) + " erwartet eine ganze Zahl von " +
                               std::to_string(low) + " bis " + std::to_string(high) + ", nicht " +
                               Quoted(value));
    return number;
}

// The words are compared exactly, so "CSV" is refused. The row of "--format" lists the same three
// words for the completion; a new format has to be added in both places.
void SetFormat(CommandLine& commandLine, std::string_view name, std::string_view value) {
    batch::OutputFormat& format = commandLine.Batch.format;
    if (value == "tsv") {
        format = batch::OutputFormat::Tsv;
    } else if (value == "csv") {
        format = batch::OutputFormat::Csv;
    } else if (value == "json") {
        format = batch::OutputFormat::Json;
    } else {
        throw CommandLineError("Option " + Quoted(name) + " erwartet tsv, csv oder json, nicht " +
                               Quoted(value));
    }
}

void SetNntpAddress(CommandLine& commandLine, std::string_view name, std::string_view value) {
    // Parsing serves only as the check here. Text comes first, so an empty value gets its own
    // message instead of the one about HOST or HOST:PORT.
    if (!brimlet::ParseNntpAddress(Text(name, value)))
        throw CommandLineError("Option " + Quoted(name) + ": " + Quoted(value) +
                               " ist kein HOST oder HOST:PORT");
    // The address is kept as typed and not in its parsed form, because SettingsInUse hands it on
    // as the text of the NNTP setting.
    commandLine.Nntp = std::string(value);
}

void SetCodePage(CommandLine& commandLine, std::string_view name, std::string_view value) {
    // The result is empty for a name that is not known, which the test below turns into the error.
    commandLine.CodePage = codepage::CodePageNamed(value);
    if (!commandLine.CodePage)
        throw CommandLineError("Option " + Quoted(name) +
                               " erwartet UTF-8 oder Windows-1252, nicht " + Quoted(value));
}

void SetGroup(CommandLine& commandLine, std::string_view name, std::string_view value) {
    std::optional<std::string>& group = commandLine.Batch.group;
    // Unlike the other setters, where a later value replaces the earlier one, a second group is an
    // error: "--batch=a --batch=b" would otherwise drop the first group silently.
    if (group) throw CommandLineError("Option " + Quoted(name) + " mehrfach mit einer Gruppe");
    // Because of this test a bare "--batch", which is allowed and lists the groups, must not reach
    // this setter with an empty value.
    if (value.empty())
        throw CommandLineError("Option " + Quoted(name) + " mit leerem Gruppennamen");
    // The group is kept as local text, in contrast to file names and the other text values, which
    // stay as given.
    group = ToLocal(value);
}

// The field a member pointer names, in the command line or in the run's options.
template <typename T>
T& Field(CommandLine& commandLine, T CommandLine::*member) {
    return commandLine.*member;
}
// The overload is chosen by the class in the member pointer's type. A row can therefore say
// SetFlag<&C::Nntps> or SetFlag<&B::watch>, and the setter need not know which of the two
// structures holds the member.
template <typename T>
T& Field(CommandLine& commandLine, T batch::BatchOptions::*member) {
    return commandLine.Batch.*member;
}

// The setters of the table's rows, by the kind of value.
template <auto member>
void SetFlag(CommandLine& commandLine, std::string_view, std::string_view) {
    // Name and value are ignored. A flag can only be switched on: no row of the table sets a
    // member back to false, and giving the same flag twice changes nothing.
    Field(commandLine, member) = true;
}
template <auto member>
void SetText(CommandLine& commandLine, std::string_view name, std::string_view value) {
    Field(commandLine, member) = Text(name, value);
}
// Differs from SetText in the message for an empty value, which speaks of a file name.
template <auto member>
void SetFileName(CommandLine& commandLine, std::string_view name, std::string_view value) {
    Field(commandLine, member) = FileName(name, value);
}
// The limits are template arguments because Option::set is a plain function pointer and cannot
// carry data of its own. Each pair of limits makes a separate function, such as the one for -10 to
// 10 behind "--sort".
template <auto member, std::int32_t low, std::int32_t high>
void SetNumber(CommandLine& commandLine, std::string_view name, std::string_view value) {
    Field(commandLine, member) = Number(name, value, low, high);
}

// Indexes into kSections, so both must keep the same order. kOptions has to stay 0, the default of
// Option::section, since the rows of the first section leave that member out.
enum Section { kOptions, kBatch, kAnalysis };

// Some literals are broken right after an escape because a hex escape takes in every hex digit
// that follows: "\xFC" joined with "che" would be read as \xFCc, which does not fit a char. Where
// the next letter is no hex digit, as in "z\xE4hlen", no break is needed.
constexpr std::array kSections{
    HelpSection{"Optionen:", ""},
    HelpSection{"Testlauf ohne Fenster:",
                "Ausgabe in UTF-8; tsv: Tabulatoren und Zeilenumbr\xFC"
                "che in einem Feld werden zu Leerzeichen,\n"
                "csv: nach RFC 4180 (Zeilenende CR LF), json: ein Feld pro Spalte, dazu Group,\n"
                "ArticleNumber und ScoreLines. Andere Steuerzeichen zeigen tsv und csv als\n"
                "Sinnbild (U+2400 bis U+2421) oder als U+FFFD, json maskiert sie.\n"
                "Die INI-Datei wird nur gelesen.\n"
                "Warnungen und Fehler stehen auf stderr: unlesbare Scorefile-Zeilen, das Ende\n"
                "nach 32000 Zeilen, \xFC"
                "bersprungene Artikel und Werte, die sich nicht lesen lassen.\n"},
    HelpSection{"Auswertung des Scorefiles (mit GRUPPE oder --all-groups):",
                "Points: +N und -N z\xE4hlen N, eine Zeile =N den Rest bis zum Score; ? wenn sich\n"
                "der Wert der Zeile nicht lesen l\xE4sst. LowerBound 1: der Server hat die\n"
                "Trefferliste von Artikeln gek\xFCrzt, Hits, Share und Points sind dann "
                "Mindestwerte.\n"},
};

constexpr std::string_view kHelpIntro =
    "Testen des Brimlet-Scorefiles: bewertet die Artikel einer Gruppe mit dem Scorefile des "
    "Brimlet.\n";

// Describes the exit statuses but does not set them, so the text has to be changed along with the
// code that returns them. The breaks after \xF6 and the like follow the same rule as in kSections.
constexpr std::string_view kHelpEnd =
    "Exit-Status: 0 nach dem Lauf, 1 wenn eine Gruppe nicht ge\xF6"
    "ffnet werden kann, der\n"
    "Server vor dem ersten Artikel einen Fehler meldet oder die Ausgabe nicht\n"
    "geschrieben werden kann, 2 bei falschem Aufruf, 3 nach einem Lauf, in dem\n"
    "Artikel fehlen, die der Server nicht liefern konnte (zu gro\xDF oder nicht lesbar),\n"
    "4 wenn --compare ge\xE4nderte Artikel findet, 5 wenn der Server nach einem Teil der\n"
    "Artikel ausf\xE4llt: die gelesenen stehen in der Ausgabe, der Fehler danach auf\n"
    "stderr (5 geht 3 und 4 vor).\n";

using B = batch::BatchOptions;
using C = CommandLine;

// The designated initializers must follow the order in which Option declares its members. A member
// left out takes its default: "--nntps" has no value, belongs to the first section and is valid in
// every mode (Scope::Server) without saying so. The order of the rows is the order of the help
// text. Every row needs a set function, since the default is a null pointer. Limits and words are
// repeated in the help texts, so "0 bis 99999" must change together with SetNumber<&B::testDays,
// 0, 99999>.
constexpr std::array kOptionTable{
    // The settings and the news server.
    Option{.name = "--ini",
           .valueName = "DATEI",
           .value = Value::Required,
           .help = "INI-Datei der Einstellungen (sonst die neben dem Programm)",
           .complete = Complete::File,
           .set = SetText<&C::IniFile>},
    Option{.name = "--spool",
           .valueName = "ORDNER",
           .value = Value::Required,
           .help = "Spool-Ordner des Brimlet (sonst \"Spool\" im Abschnitt [Brimlet])",
           .complete = Complete::Folder,
           .set = SetText<&C::SpoolDir>},
    Option{.name = "--scorefile",
           .valueName = "DATEI",
           .value = Value::Required,
           .help = "Scorefile des Brimlet (sonst \"Scorefile\" im Abschnitt [Brimlet])",
           .complete = Complete::File,
           .set = SetText<&C::ScoreFile>},
    Option{.name = "--score-format",
           .valueName = "FORMAT",
           .value = Value::Required,
           .help = "auto, brimlet, slrn oder pan (sonst \"Scoreformat\" im Abschnitt [Brimlet])",
           .complete = Complete::Words,
           .words = "auto brimlet slrn pan",
           .set = SetText<&C::ScoreFormat>},
    Option{.name = "--codepage",
           .valueName = "NAME",
           .value = Value::Required,
           .help = "UTF-8 oder Windows-1252 (sonst \"Codepage\" im Abschnitt\n"
                   "[Einstellungen], sonst UTF-8, wenn die Locale es verwendet)",
           .complete = Complete::Words,
           .words = "UTF-8 Windows-1252",
           .set = SetCodePage},
    Option{.name = "--nntp",
           .valueName = "HOST[:PORT]",
           .value = Value::Required,
           .help = "Artikel von diesem NNTP-Server (sonst \"NNTP\" im Abschnitt [Brimlet])",
           .set = SetNntpAddress},
    Option{.name = "--nntps",
           .help = "NNTP-Server \xFC"
                   "ber TLS (Port 563)",
           .set = SetFlag<&C::Nntps>},
    Option{.name = "--help",
           .scope = Scope::Answer,
           .help = "diese Hilfe",
           .alias = "-h",
           .set = SetFlag<&C::Help>},
    Option{.name = "--version",
           .scope = Scope::Answer,
           .help = "Programmversion",
           .set = SetFlag<&C::Version>},

    // The command-line run.
    Option{.name = "--batch",
           .valueName = "GRUPPE",
           .value = Value::Optional,
           .section = kBatch,
           .scope = Scope::Batch,
           .help = "bewertet die Artikel der Gruppe und gibt die Zeilen sortiert\n"
                   "aus; ohne GRUPPE die Gruppen mit ihrer Artikelzahl",
           .complete = Complete::Groups,
           .set = SetGroup},
    Option{.name = "--days",
           .valueName = "N",
           .value = Value::Required,
           .section = kBatch,
           .scope = Scope::Run,
           .help = "Testzeitraum in Tagen, 0 = alles, 0 bis 99999 (sonst\n\"Zeitraum\")",
           .set = SetNumber<&B::testDays, 0, 99999>},
    Option{.name = "--sort",
           .valueName = "CODE",
           .value = Value::Required,
           .section = kBatch,
           .scope = Scope::Run,
           .help = "Spalte 1 bis 10, negativ = absteigend, 0 = keine (sonst\n\"Sortierung\")",
           .set = SetNumber<&B::sortCode, -10, 10>},
    Option{.name = "--format",
           .valueName = "FORMAT",
           .value = Value::Required,
           .section = kBatch,
           .scope = Scope::Run,
           .help = "tsv (Vorgabe), csv oder json",
           .complete = Complete::Words,
           .words = "tsv csv json",
           .set = SetFormat},
    Option{.name = "--hide-unscored",
           .section = kBatch,
           .scope = Scope::Run,
           .help = "nur Artikel mit Scoretreffern (sonst \"Verstecke0Score\")",
           .set = SetFlag<&B::hideUnscored>},
    Option{.name = "--raw",
           .section = kBatch,
           .scope = Scope::Run,
           .help = "Kopfzeilen nicht dekodieren (sonst \"RawListe\")",
           .set = SetFlag<&B::rawList>},
    Option{.name = "--numeric-score",
           .section = kBatch,
           .scope = Scope::Run,
           .help = "Score rein numerisch sortieren (sonst \"ScoreNummerisch\")",
           .set = SetFlag<&B::numericScoreSort>},

    // The score-file analysis.
    Option{.name = "--all-groups",
           .section = kAnalysis,
           .scope = Scope::Run,
           .help = "alle Gruppen des Servers nacheinander; tsv und csv\n"
                   "beginnen jede Zeile mit der Gruppe",
           .set = SetFlag<&B::allGroups>},
    Option{.name = "--rules",
           .section = kAnalysis,
           .scope = Scope::Run,
           .help = "statt der Artikel eine Zeile je Scorezeile in der\n"
                   "Reihenfolge der Datei: File, Line, State (active, dead =\n"
                   "kein Treffer, expired, error; keine Regel: section, other,\n"
                   "ignored = nach einem Fehler nicht gelesen), Tested, Hits,\n"
                   "Share, Points, LowerBound, Rule, Reason",
           .set = SetFlag<&B::rules>},
    Option{.name = "--compare",
           .valueName = "DATEI",
           .value = Value::Required,
           .section = kAnalysis,
           .scope = Scope::Run,
           .help = "bewertet jeden Artikel auch mit dem alten Scorefile DATEI\n"
                   "und gibt nur die ge\xE4nderten aus: Group, ArticleNumber,\n"
                   "Subject, OldScore, NewScore, Change (- trifft nicht mehr,\n"
                   "+ trifft neu) und Line",
           .complete = Complete::File,
           .set = SetFileName<&B::compareFile>},
    Option{.name = "--watch",
           .section = kAnalysis,
           .scope = Scope::Run,
           .help = "wartet danach auf \xC4nderungen am Scorefile und an den\n"
                   "eingebundenen Dateien, bewertet neu und gibt die\n"
                   "\xC4nderungen wie --compare aus; Ende mit Strg+C oder am\n"
                   "Ende der Eingabe",
           .set = SetFlag<&B::watch>},
    Option{.name = "--report",
           .valueName = "DATEI",
           .value = Value::Required,
           .section = kAnalysis,
           .scope = Scope::Run,
           .help = "schreibt eine HTML-Seite: \xDC"
                   "bersicht, Verteilung der Scores,\n"
                   "Tabelle der Scorezeilen, ge\xE4nderte Artikel",
           .complete = Complete::HtmlFile,
           .set = SetFileName<&B::reportFile>},
};

}  // namespace

// Nothing inside the argument is escaped, so one that contains a single quote keeps it: the result
// is meant for reading, not for a shell. The option names of the table are plain ASCII and come
// out unchanged.
std::string Quoted(std::string_view argument) {
    std::string quoted(1, '\'');
    quoted += ToLocal(argument);
    quoted += '\'';
    return quoted;
}

// The table lives as long as the program, so pointers to its rows may be kept, as the list for
// CheckTogether does.
std::span<const Option> Options() {
    return kOptionTable;
}

// Option::section is an index into this span.
std::span<const HelpSection> HelpSections() {
    return kSections;
}

std::string_view HelpIntro() {
    return kHelpIntro;
}

std::string_view HelpEnd() {
    return kHelpEnd;
}

// The analysis options need articles: a group or every group.
void CheckTogether(const CommandLine& commandLine, std::span<const Option* const> given) {
    // Runs after the last argument because the order of options is free: in "--rules
    // --batch=de.test" the group that "--rules" needs comes later.
    const B& options = commandLine.Batch;
    // Must come before the early return below, which would accept both together.
    if (options.allGroups && options.group)
        throw CommandLineError(
            "'--all-groups' und eine Gruppe hinter '--batch' schlie\xDF"
            "en sich aus");
    // One of the two is enough for the analysis options, so nothing is left to check.
    if (options.group || options.allGroups) return;
    // Goes through the options in the order of the arguments, so the message names the first one
    // that lacks a group: "--batch --watch --rules" complains about "--watch". "--all-groups"
    // belongs to kAnalysis too but cannot be refused here, since with it the function has already
    // returned.
    for (const Option* option : given) {
        // The section of the help text decides here as well: a row moved to kAnalysis also begins
        // to require a group, while "--days" in kBatch passes without one.
        if (option->section == kAnalysis)
            throw CommandLineError("Option " + Quoted(option->name) +
                                   " braucht eine Gruppe hinter '--batch' oder '--all-groups'");
    }
}

}  // namespace program
