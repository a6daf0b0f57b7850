/*
 * Finds the login for one host in a .netrc file. NetrcCredentials opens the file, refuses it
 * unless it is a regular file of the effective user without rights for group and others, and reads
 * it whole; ParseNetrc then walks its tokens and picks the entry. Having no login for the host
 * gives nullopt, while an unusable file or a login without a password is a NetrcError.
 */
#include "brimlet/netrc.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "brimlet/filehandle.h"
#include "news/asciitext.h"

namespace brimlet {
namespace {

constexpr std::size_t kMaxNetrcSize = 1024 * 1024;

// Reads the tokens of a .netrc one by one.
class Tokens {
  public:
    explicit Tokens(std::string_view text) : m_text(text) {}

    // The next token; nullopt at the end.
    std::optional<std::string> Next() {
        SkipBlanksAndComments();
        // Greater counts too: after an opening quote that is never closed, m_pos stands one past
        // the size.
        if (m_pos >= m_text.size()) return std::nullopt;
        std::string token;
        // Only a quoted token can hold blanks, start with # or be empty. Inside it a backslash
        // takes the next character as it is, so "a\"b" reads a"b.
        if (m_text[m_pos] == '"') {
            for (++m_pos; m_pos < m_text.size() && m_text[m_pos] != '"'; ++m_pos) {
                if (m_text[m_pos] == '\\' && m_pos + 1 < m_text.size()) ++m_pos;
                token += m_text[m_pos];
            }
            ++m_pos;  // the closing quote
            return token;
        }
        while (m_pos < m_text.size() && !IsBlank(m_text[m_pos])) token += m_text[m_pos++];
        return token;
    }

    // Passes over a macro definition: the rest of its line and the lines up to an empty one.
    // A file saved with CR LF line ends has "\r" on the empty line.
    void SkipMacro() {
        // In "macdef init\ncd pub\n\nmachine" the line feed at 11 is followed by text and the one
        // at 18 by another line feed, so reading goes on at 20 with "machine". Without an empty
        // line the macro takes the rest of the text.
        for (std::size_t end = m_text.find('\n', m_pos); end != std::string_view::npos;
             end = m_text.find('\n', end + 1)) {
            std::string_view next = m_text.substr(end + 1);
            if (next.starts_with('\n') || next.starts_with("\r\n")) {
                m_pos = end + 1 + (next[0] == '\r' ? 2 : 1);
                return;
            }
        }
        m_pos = m_text.size();
    }

  private:
    static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    void SkipBlanksAndComments() {
        for (;;) {
            while (m_pos < m_text.size() && IsBlank(m_text[m_pos])) ++m_pos;
            if (m_pos >= m_text.size() || m_text[m_pos] != '#') return;
            const std::size_t end = m_text.find('\n', m_pos);
            m_pos = end == std::string_view::npos ? m_text.size() : end;
        }
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

std::string Shown(const std::filesystem::path& file) {
    return file.string();
}

std::string OctalRights(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%03o", static_cast<unsigned>(mode & 0777));
    return text;
}

}  // namespace

Credentials::~Credentials() {
    // Not left in freed memory for whoever gets it next.
    volatile char* p = password.data();
    // Written through a volatile pointer, as the compiler could otherwise drop stores to memory
    // that is about to be freed.
    for (std::size_t i = 0; i < password.size(); ++i) p[i] = 0;
}

// An empty HOME counts as unset. Next comes the home folder of the effective user, and last a name
// relative to the working folder.
std::filesystem::path DefaultNetrcFile() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".netrc";
    if (const passwd* user = ::getpwuid(::geteuid()); user && user->pw_dir)
        return std::filesystem::path(user->pw_dir) / ".netrc";
    return ".netrc";
}

std::optional<Credentials> ParseNetrc(std::string_view text, std::string_view host,
                                      std::string_view fileName) {
    Tokens tokens(text);
    std::optional<Credentials> found;
    std::optional<Credentials> fallback;
    std::optional<Credentials>* current = nullptr;  // the entry being read, if it counts
    bool inEntry = false;
    while (std::optional<std::string> token = tokens.Next()) {
        if (*token == "machine" || *token == "default") {
            if (found) break;  // the first entry of the host wins
            const bool isDefault = *token == "default";
            std::optional<std::string> name =
                isDefault ? std::optional<std::string>("") : tokens.Next();
            if (!name) break;
            inEntry = true;
            current = nullptr;
            // Only the first default entry is kept, and only set aside: an entry for the host
            // further down still wins over it.
            if (isDefault && !fallback) {
                fallback.emplace();
                current = &fallback;
            } else if (!isDefault && asciitext::EqualsIgnoringCase(*name, host)) {
                found.emplace();
                current = &found;
            }
        } else if (*token == "login" || *token == "password" || *token == "account") {
            // Read even when the entry is for another host, so that a value that happens to be
            // "machine" or "login" is not taken for a keyword.
            std::optional<std::string> value = tokens.Next();
            if (!value) break;
            if (!inEntry || !current) continue;
            if (*token == "login") (*current)->login = std::move(*value);
            if (*token == "password") (*current)->password = std::move(*value);
        } else if (*token == "macdef") {
            tokens.SkipMacro();
            inEntry = false;
            current = nullptr;
        }
        // Other words are passed over, as ftp does.
    }
    // An entry of the host without a login ends in nullopt below; it does not fall back to
    // default.
    std::optional<Credentials>& result = found ? found : fallback;
    if (!result) return std::nullopt;
    if (result->login.empty()) return std::nullopt;
    if (result->password.empty())
        throw NetrcError(std::string(fileName) + ": der Eintrag f\xFCr " + std::string(host) +
                         " nennt kein Kennwort (password)");
    return result;
}

std::optional<Credentials> NetrcCredentials(const std::filesystem::path& file,
                                            std::string_view host) {
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO, which the
    // S_ISREG test then refuses. The tests ask the open descriptor, so they describe the very file
    // that is read.
    FileHandle fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        throw NetrcError(Shown(file) + " kann nicht gelesen werden: " + std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        throw NetrcError(Shown(file) + " ist keine Datei");
    if (info.st_uid != ::geteuid())
        throw NetrcError(Shown(file) +
                         " geh\xF6rt einem anderen Benutzer und wird deshalb nicht verwendet");
    // One right for group or others is enough to refuse the file: 0640 & 077 is 040, while 0600
    // and 0400 give 0.
    if ((info.st_mode & 077) != 0)
        throw NetrcError(Shown(file) + " ist f\xFCr andere lesbar (Rechte " +
                         OctalRights(info.st_mode) +
                         ") und wird deshalb nicht verwendet: bitte mit \"chmod 600 " +
                         Shown(file) + "\" sch\xFCtzen");
    if (static_cast<std::uint64_t>(info.st_size) > kMaxNetrcSize)
        throw NetrcError(Shown(file) + " ist zu gro\xDF");
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::read(fd.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            throw NetrcError(Shown(file) + " kann nicht gelesen werden: " + std::strerror(errno));
        // The file got shorter after fstat; the text is cut to what was read.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    text.resize(done);
    std::optional<Credentials> result = ParseNetrc(text, host, Shown(file));
    Credentials wipe;
    wipe.password.swap(text);  // the file's text holds the password too
    return result;
}

}  // namespace brimlet
