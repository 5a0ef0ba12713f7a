// Fixtures shared by the platform tests: a fresh temporary directory and environment guards.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

namespace kxtest {

// A new directory under the system's temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kxplatform-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& contents, mode_t mode = 0644) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot write " + path);
        out << contents;
    }
    ::chmod(path.c_str(), mode);
}

// The prefix followed by the number, built by appending: GCC 12 at -O3 takes the
// "K" + std::to_string(n) form for an overlapping copy and warns (-Wrestrict).
inline std::string Numbered(const char* prefix, long number) {
    std::string text(prefix);
    text += std::to_string(number);
    return text;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline mode_t ModeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Sets or unsets an environment variable for the scope of a test.
class EnvGuard {
public:
    EnvGuard(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = ::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~EnvGuard() {
        if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Changes the current directory for the scope of a test.
class CwdGuard {
public:
    explicit CwdGuard(const std::string& directory) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(directory);
    }
    ~CwdGuard() {
        std::error_code ignored;
        std::filesystem::current_path(old_, ignored);
    }
    CwdGuard(const CwdGuard&) = delete;
    CwdGuard& operator=(const CwdGuard&) = delete;

private:
    std::filesystem::path old_;
};

// Two other local users, for tests of what one user can do to another in a shared directory.
constexpr uid_t kVictim = 1000;
constexpr uid_t kNeighbour = 65534;

// Switching users needs privilege; without it the two-user tests are skipped.
inline bool CanSwitchUsers() { return ::geteuid() == 0; }

// Runs step in a child process as the user (with the group of the same number) and returns its
// result, 0 for success; 97 when the switch failed, 98 when step threw, 128 + the signal when
// the child died of one.
inline int RunAs(uid_t uid, const std::function<int()>& step) {
    pid_t child = ::fork();
    if (child < 0) return 96;
    if (child == 0) {
        int code = 97;
        if (::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0 &&
            ::setresuid(uid, uid, uid) == 0) {
            try {
                code = step();
            } catch (...) {
                code = 98;
            }
        }
        ::_exit(code);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return 96;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A directory that every user may write, sticky or not, as a shared folder or /tmp is; its
// parent is opened for others to pass through.
inline std::string SharedDirectory(const TempDir& dir, const std::string& name, bool sticky) {
    ::chmod(dir.path().c_str(), 0755);
    std::string path = dir / name;
    std::filesystem::create_directory(path);
    ::chmod(path.c_str(), sticky ? 01777 : 0777);
    return path;
}

} // namespace kxtest
