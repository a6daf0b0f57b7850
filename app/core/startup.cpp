/*
 * Reads facts about the running process and settles the code page of a run. ChooseCodePage tries
 * the option, then the INI value, then LocaleCodePage, which itself falls back to Windows-1252.
 * Missing facts come back as values: an empty path, a placeholder version or a warning text.
 */
#include "app/core/startup.h"

#include <langinfo.h>
#include <locale.h>

#include <filesystem>
#include <system_error>

#include "app/core/settings.h"
#include "news/asciitext.h"

namespace appcore {

std::string ExecutablePath() {
    std::error_code ec;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

std::string ProgramVersion() {
#if defined(APP_VERSION_MAJOR) && defined(APP_VERSION_MINOR) && defined(APP_VERSION_PATCH)
    return std::to_string(APP_VERSION_MAJOR) + "." + std::to_string(APP_VERSION_MINOR) + "." +
           std::to_string(APP_VERSION_PATCH);
#else
    return "?.?.?";
#endif
}

codepage::CodePage LocaleCodePage() {
    // Reads the environment's LC_CTYPE into a separate locale object, so the process's global
    // locale stays as it is.
    const locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) return codepage::CodePage::Windows1252;
    // Copied before freelocale, since the returned pointer may not outlive the locale.
    const std::string set = ::nl_langinfo_l(CODESET, locale);
    ::freelocale(locale);
    return codepage::CodePageNamed(set).value_or(codepage::CodePage::Windows1252);
}

CodePageChoice ChooseCodePage(std::optional<codepage::CodePage> option,
                              const std::string& iniFileName) {
    // Returns before the INI file is read, so a bad value there gives no warning.
    if (option) return {*option, {}};
    const std::optional<std::string> value =
        ProfileFile(iniFileName).ReadString("Einstellungen", "Codepage");
    const codepage::CodePage locale = LocaleCodePage();
    // A blank value such as "  " counts as unset: no warning.
    if (!value || asciitext::Trim(*value).empty()) return {locale, {}};
    if (const std::optional<codepage::CodePage> page =
            codepage::CodePageNamed(asciitext::Trim(*value)))
        return {*page, {}};
    return {locale, "Warnung: unbekannte Codepage '" + IniValueToLocal(*value) +
                        "' im Schl\xFCssel [Einstellungen] Codepage (erlaubt: UTF-8, "
                        "Windows-1252); es gilt " +
                        std::string(codepage::CodePageName(locale))};
}

}  // namespace appcore
