#pragma once
// Login names and passwords from the user's ~/.netrc, in the format that ftp, curl and other
// netrc users read: "machine NAME login NAME password TEXT", a "default" entry for every
// other host, "account" and "macdef" (up to the next empty line) passed over, "..." quoting as
// curl reads it, "#" comments.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brimlet {

// A .netrc that must not be used (readable by others, not the user's own, unreadable,
// malformed); German message, never holding a password.
class NetrcError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Login and password; the password is overwritten when the object goes.
struct Credentials {
    std::string login;
    std::string password;

    Credentials() = default;
    Credentials(const Credentials&) = default;
    Credentials& operator=(const Credentials&) = default;
    ~Credentials();
};

// ~/.netrc ($HOME, else the home folder of the user).
std::filesystem::path DefaultNetrcFile();

// The entry of the host (machine names compared without letter case), else the default entry;
// nullopt when the file does not exist or names neither. Throws NetrcError when the file can
// be read or written by group or others or belongs to another user (as ftp and curl refuse
// it), cannot be read, or the entry has a login without a password.
std::optional<Credentials> NetrcCredentials(const std::filesystem::path& file,
                                            std::string_view host);

// The same over the text of a file (named in messages); no check of rights.
std::optional<Credentials> ParseNetrc(std::string_view text, std::string_view host,
                                      std::string_view fileName);

}  // namespace brimlet
