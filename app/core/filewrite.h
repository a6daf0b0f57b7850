#pragma once
// The one way the program writes a file (the INI file, the --report page): never half a file,
// never through a name that someone else planted beside it.

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace appcore {

// A write the system refused or the writer would not do; what() is the reason alone (the
// system's error text or a German sentence), for the caller's message that names the file.
class FileWriteError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What a target that is a character device or a pipe (also behind a link) gets.
enum class SpecialTarget {
    WriteInto,  // written straight into (/dev/null, a terminal, a pipe to another program)
    Refuse,     // refused like a folder
};

// Makes content the whole of the file at path. A missing or regular file is replaced: a new
// file made with mkstemp in the target's folder, written, given the old file's mode (0666
// minus the umask for a new file), synced and renamed over the target, so that a reader sees
// the old file or the new one and a failure leaves the old one. A symbolic link at path stays:
// the file it points to is replaced (also when that is still missing). A regular file the user
// may not write is refused, as a direct write would be; so is any other kind of file than these
// and those of special. The folder must exist. Throws FileWriteError.
void WriteWholeFile(const std::string& path, std::string_view content,
                    SpecialTarget special = SpecialTarget::WriteInto);

// The file that a write to path replaces: path with every symbolic link in its last part
// followed, also a link whose target is missing. path itself when it is no link.
std::string LinkTarget(const std::string& path);

// For tests: the hook sees every write before it is done; a non-zero result is taken as the
// errno of a failing write (ENOSPC for a full disk). An empty function removes it.
using WriteFailureHook = std::function<int(const std::string& path, std::string_view content)>;
void SetWriteFailureHook(WriteFailureHook hook);

}  // namespace appcore
