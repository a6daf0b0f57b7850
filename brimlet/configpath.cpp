/*
 * Turns the raw text of settings into a file name or a dialect, where blank text is an error for a
 * path but means Auto for the format, and reports unusable settings as a German AutomationError.
 */
#include "brimlet/configpath.h"

#include <system_error>

#include "decode/localtext.h"
#include "news/asciitext.h"
#include "server/automation.h"

namespace brimlet {

std::filesystem::path FileNameOf(const std::string& text) {
    std::error_code ec;
    // Text without high bytes reads the same in both encodings and is returned at once. The
    // error_code overload makes a failed check count as not existing instead of throwing.
    if (!codepage::HasHighBytes(text) || std::filesystem::exists(text, ec)) return text;
    if (codepage::IsValidUtf8(text)) return text;
    return codepage::LocalToUtf8(text);
}

std::filesystem::path ConfiguredPath(const std::string& value, const std::string& missing,
                                     const char* key, const char* option) {
    if (asciitext::Trim(value).empty())
        throw server::AutomationError(missing +
                                      " eingestellt: bitte in der INI-Datei im Abschnitt "
                                      "[Brimlet] den Schl\xFCssel " +
                                      key + " setzen oder die Option " + option + " angeben");
    return FileNameOf(value);
}

score::Dialect ScoreDialectOf(const std::string& format) {
    if (asciitext::Trim(format).empty()) return score::Dialect::Auto;
    std::optional<score::Dialect> dialect = score::DialectNamed(format);
    if (!dialect)
        throw server::AutomationError(
            "Unbekanntes Score-Format '" + format +
            "': erlaubt sind auto, brimlet, slrn und pan (INI-Datei [Brimlet] Scoreformat oder "
            "Option --score-format)");
    return *dialect;
}

}  // namespace brimlet
