#include "app/core/startup.h"

#include <filesystem>
#include <system_error>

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

}  // namespace appcore
