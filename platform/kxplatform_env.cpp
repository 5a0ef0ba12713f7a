/*
 * Reads environment variables and finds the user's configuration and data directories. A base
 * directory comes from its XDG variable when that holds an absolute path; otherwise it is the home
 * directory, taken from HOME or else from the password database, plus a fixed subpath. Every
 * failure gives an empty optional after SetLastError records the code.
 */
#include "kxplatform_env.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "kxplatform_error.h"
#include "kxplatform_internal.h"

namespace kxplatform {

namespace {

std::optional<std::string> Failed(int code) {
    SetLastError(code);
    return std::nullopt;
}

std::optional<std::string> HomeDirectory() {
    std::optional<std::string> home = GetEnv("HOME");
    if (home && !home->empty()) return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system sets no limit, so a 16384-byte buffer is used then.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    int rc = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
    // getpwuid_r returns 0 with found left null when the user has no entry, so ENOENT is reported
    // in that case.
    if (found == nullptr || entry.pw_dir == nullptr || *entry.pw_dir == '\0')
        return Failed(rc != 0 ? rc : ENOENT);
    return std::string(entry.pw_dir);
}

// The XDG base directory named by the variable when it holds an absolute path, else the home
// directory followed by underHome.
std::optional<std::string> BaseDirectory(const char* variable, const char* underHome) {
    std::optional<std::string> named = GetEnv(variable);
    // An empty or relative value is passed over, so the home directory is used instead.
    if (named && !named->empty() && (*named)[0] == '/')
        return detail::WithTrailingSeparator(*named);
    std::optional<std::string> home = HomeDirectory();
    if (!home) return std::nullopt;
    return detail::WithTrailingSeparator(*home) + underHome;
}

} // namespace

std::optional<std::string> GetEnv(const std::string& name) {
    // A NUL inside a std::string would cut the name short at c_str, and a '=' cannot be part of a
    // variable name, so both get EINVAL.
    if (name.empty() || name.find('=') != std::string::npos || name.find('\0') != std::string::npos)
        return Failed(EINVAL);
    const char* value = ::getenv(name.c_str());
    if (value == nullptr) return Failed(ENOENT);
    return std::string(value);
}

std::optional<std::string> UserConfigDirectory() {
    return BaseDirectory("XDG_CONFIG_HOME", ".config/");
}

std::optional<std::string> UserDataDirectory() {
    return BaseDirectory("XDG_DATA_HOME", ".local/share/");
}

} // namespace kxplatform
