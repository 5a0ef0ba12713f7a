/*
 * Wraps POSIX files and directories in calls that return false, -1 or an empty value and record
 * the failure code with Fail or SetLastError. File owns one descriptor together with its path,
 * open flags and locks. Its transfers retry on EINTR, carry on after short counts and split large
 * requests into kMaxChunk pieces. FileMap holds a read-only mapping of a whole file. The free
 * functions test, copy, rename and delete files, read and set modes, make directories and make
 * temporary files. The public calls that take a path pass it through CheckPath before any system
 * call.
 */
#include "kxplatform_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <mutex>
#include <utility>
#include <vector>

#include "kxplatform_error.h"
#include "kxplatform_internal.h"

namespace kxplatform {

using detail::CheckPath;
using detail::Fail;

namespace {

// Larger single transfers are split; Linux moves at most about 2 GiB per call anyway.
constexpr size_t kMaxChunk = size_t{1} << 30;

// -1 is the failure value of the int64_t-returning members.
int64_t FailedCount(int code) {
    SetLastError(code);
    return -1;
}

bool CloseDescriptor(int fd) {
    // On Linux the descriptor is gone even when close reports EINTR; retrying could close a
    // descriptor another thread has just been given.
    if (::close(fd) != 0 && errno != EINTR) return Fail(errno);
    return true;
}

// Copies everything from in (at its position) to out (at its position).
bool CopyContents(int in, int out) {
    // The 64 KiB buffer is reused for each chunk, and the loop ends only when read returns 0 at
    // end of input.
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return Fail(errno);
        }
        if (got == 0) return true;
        const char* p = buffer.data();
        size_t left = static_cast<size_t>(got);
        // write may take fewer bytes than offered, so the rest is sent from where it stopped.
        while (left > 0) {
            ssize_t put = ::write(out, p, left);
            if (put < 0) {
                if (errno == EINTR) continue;
                return Fail(errno);
            }
            // A write that takes nothing would loop forever, so it is reported as EIO.
            if (put == 0) return Fail(EIO);
            p += put;
            left -= static_cast<size_t>(put);
        }
    }
}

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    // A bare name lies in the current directory, so "./" is returned; "a/b.txt" gives "a/".
    if (slash == std::string::npos) return "./";
    return path.substr(0, slash + 1);
}

std::string BaseNameOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    // "a/b.txt" gives "b.txt"; a name without a slash comes back unchanged.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The cross-device half of RenameFile: copy beside the destination under a temporary name and
// move that into place, so the destination is never seen half-written.
bool MoveAcrossDevices(const std::string& oldPath, const std::string& newPath) {
    struct stat st;
    if (::lstat(oldPath.c_str(), &st) != 0) return Fail(errno);
    // Only regular files are copied; any other kind keeps the EXDEV error that rename gave.
    if (!S_ISREG(st.st_mode)) return Fail(EXDEV);
    int in = ::open(oldPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (in < 0) return Fail(errno);

    // For "/mnt/x/data.txd" the template is "/mnt/x/.data.txd.XXXXXX", which places the temporary
    // file in the destination's directory, so the final rename stays on one device.
    std::string temp = DirectoryOf(newPath) + "." + BaseNameOf(newPath) + ".XXXXXX";
    int out = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) {
        int code = errno;
        ::close(in);
        return Fail(code);
    }
    bool ok = CopyContents(in, out);
    // code holds the first failure; each later step runs only while ok is still true.
    int code = ok ? 0 : GetLastError();
    if (ok && ::fchmod(out, st.st_mode & 07777) != 0) ok = false, code = errno;
    // The data is flushed before the rename, so the destination name never refers to contents that
    // have not reached the disk.
    if (ok && ::fsync(out) != 0) ok = false, code = errno;
    ::close(in);
    // A close failure counts only when no earlier step has failed.
    if (!CloseDescriptor(out) && ok) ok = false, code = GetLastError();
    if (ok && ::rename(temp.c_str(), newPath.c_str()) != 0) ok = false, code = errno;
    if (!ok) {
        ::unlink(temp.c_str());
        return Fail(code);
    }
    // The source goes only after the copy holds the destination name; if this unlink fails, both
    // names exist and false is returned.
    if (::unlink(oldPath.c_str()) != 0) return Fail(errno);
    return true;
}

} // namespace

File::File() = default;

File::~File() { Close(); }

// The moved-from object keeps fd_ at -1, so its destructor's Close does nothing.
File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      flags_(other.flags_),
      locks_(std::move(other.locks_)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        // The self-move test keeps Close from shutting the descriptor that would then be taken
        // over.
        Close();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        flags_ = other.flags_;
        locks_ = std::move(other.locks_);
    }
    return *this;
}

// ReadWrite passes both CanRead and CanWrite.
bool File::CanRead() const { return fd_ >= 0 && flags_.access != Access::Write; }

bool File::CanWrite() const { return fd_ >= 0 && flags_.access != Access::Read; }

bool File::IsRegular() const {
    struct stat st;
    return fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
}

bool File::Open(const std::string& path, const OpenFlags& flags) {
    Close();
    if (!CheckPath(path)) return false;

    // O_CLOEXEC keeps the descriptor out of programs started by exec, and O_NOCTTY keeps a
    // terminal from becoming the controlling terminal.
    int oflags = O_CLOEXEC | O_NOCTTY;
    switch (flags.access) {
        case Access::Read: oflags |= O_RDONLY; break;
        case Access::Write: oflags |= O_WRONLY; break;
        case Access::ReadWrite: oflags |= O_RDWR; break;
    }
    switch (flags.disposition) {
        case Disposition::OpenExisting: break;
        case Disposition::OpenOrCreate: oflags |= O_CREAT; break;
        case Disposition::CreateOrTruncate: oflags |= O_CREAT | O_TRUNC; break;
        // CreateNew also refuses a symbolic link lying at the name.
        case Disposition::CreateNew: oflags |= O_CREAT | O_EXCL | O_NOFOLLOW; break;
        case Disposition::TruncateExisting: oflags |= O_TRUNC; break;
    }
    const bool writable = flags.access != Access::Read;
    // O_TRUNC on a read-only descriptor is undefined; refuse rather than empty a file by accident.
    if ((oflags & O_TRUNC) && !writable) return Fail(EINVAL);
    if (flags.append) {
        // O_APPEND needs write access, so a read-only append request gets EINVAL.
        if (!writable) return Fail(EINVAL);
        oflags |= O_APPEND;
    }
    if (flags.nonBlocking) oflags |= O_NONBLOCK;

    int fd;
    do {
        // createMode is masked to permission bits and only matters when O_CREAT is set; the umask
        // still applies to it.
        fd = ::open(path.c_str(), oflags, static_cast<mode_t>(flags.createMode & 07777));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Fail(errno);

    struct stat st;
    if (::fstat(fd, &st) != 0) {
        int code = errno;
        ::close(fd);
        return Fail(code);
    }
    // open succeeds on a directory when access is read-only, so directories are refused here with
    // EISDIR.
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return Fail(EISDIR);
    }
    // The members are set only after every check passes; because Close ran first, a failed Open
    // leaves the File closed.
    fd_ = fd;
    path_ = path;
    flags_ = flags;
    return true;
}

bool File::Close() {
    if (fd_ < 0) return true;
    // The locks are released while the descriptor is still open.
    locks_.reset();
    // fd_ becomes -1 before close is called, so even a failed close leaves the File closed.
    int fd = std::exchange(fd_, -1);
    path_.clear();
    return CloseDescriptor(fd);
}

int64_t File::ReadAt(int64_t offset, void* buffer, size_t count) {
    if (fd_ < 0) return FailedCount(EBADF);
    if (offset < 0) return FailedCount(EINVAL);
    char* p = static_cast<char*>(buffer);
    size_t done = 0;
    // A short read continues the loop, and 0 means end of file; for example, 100 bytes asked at
    // offset 90 of a 150-byte file return 60.
    while (done < count) {
        size_t chunk = std::min(count - done, kMaxChunk);
        // pread leaves the descriptor's position alone, unlike Read and Write.
        ssize_t got =
            ::pread(fd_, p + done, chunk, static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (got < 0) {
            if (errno == EINTR) continue;
            return FailedCount(errno);
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(done);
}

int64_t File::WriteAt(int64_t offset, const void* buffer, size_t count) {
    if (fd_ < 0) return FailedCount(EBADF);
    if (offset < 0) return FailedCount(EINVAL);
    const char* p = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < count) {
        size_t chunk = std::min(count - done, kMaxChunk);
        ssize_t put =
            ::pwrite(fd_, p + done, chunk, static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (put < 0) {
            if (errno == EINTR) continue;
            return FailedCount(errno);
        }
        // A write that takes nothing would loop forever, so it becomes EIO.
        if (put == 0) return FailedCount(EIO);
        done += static_cast<size_t>(put);
    }
    return static_cast<int64_t>(done);
}

int64_t File::Read(void* buffer, size_t count) {
    if (fd_ < 0) return FailedCount(EBADF);
    char* p = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < count) {
        // Read advances the shared file position and stops early at end of file, returning the
        // bytes it got.
        ssize_t got = ::read(fd_, p + done, std::min(count - done, kMaxChunk));
        if (got < 0) {
            if (errno == EINTR) continue;
            return FailedCount(errno);
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(done);
}

int64_t File::Write(const void* buffer, size_t count) {
    if (fd_ < 0) return FailedCount(EBADF);
    const char* p = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < count) {
        ssize_t put = ::write(fd_, p + done, std::min(count - done, kMaxChunk));
        if (put < 0) {
            if (errno == EINTR) continue;
            return FailedCount(errno);
        }
        if (put == 0) return FailedCount(EIO);
        done += static_cast<size_t>(put);
    }
    return static_cast<int64_t>(done);
}

int64_t File::Seek(int64_t offset, Whence whence) {
    if (fd_ < 0) return FailedCount(EBADF);
    int how = whence == Whence::Begin ? SEEK_SET : whence == Whence::Current ? SEEK_CUR : SEEK_END;
    off_t result = ::lseek(fd_, static_cast<off_t>(offset), how);
    if (result < 0) return FailedCount(errno);
    return static_cast<int64_t>(result);
}

// Tell is a zero-length seek from the current position, which returns that position.
int64_t File::Tell() { return Seek(0, Whence::Current); }

int64_t File::Size() {
    if (fd_ < 0) return FailedCount(EBADF);
    struct stat st;
    if (::fstat(fd_, &st) != 0) return FailedCount(errno);
    return static_cast<int64_t>(st.st_size);
}

FileMap::~FileMap() { ::munmap(const_cast<char*>(data_), size_); }

void FileMap::DropPages(size_t from, size_t to) const {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    // from is rounded up and to down to whole pages, so only pages lying fully inside the range
    // are dropped; with 4096-byte pages, from 100 and to 9000 become 4096 and 8192, which is one
    // page.
    from = (std::min(from, size_) + page - 1) / page * page;
    to = std::min(to, size_) / page * page;
    if (from < to) ::madvise(const_cast<char*>(data_) + from, to - from, MADV_DONTNEED);
}

std::unique_ptr<FileMap> File::MapReadOnly() {
    if (fd_ < 0 || !CanRead()) {
        SetLastError(EBADF);
        return nullptr;
    }
    int64_t size = Size();
    if (size < 0) return nullptr;
    // mmap refuses length 0, so empty files get EINVAL, and so does a size that size_t cannot
    // hold.
    if (size == 0 || static_cast<uint64_t>(size) > SIZE_MAX) {
        SetLastError(EINVAL);
        return nullptr;
    }
    // MAP_SHARED lets later changes to the file show through the mapping.
    void* data = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, fd_, 0);
    if (data == MAP_FAILED) {
        SetLastError(errno);
        return nullptr;
    }
    // If creating the FileMap throws, the mapping is released and ENOMEM is reported.
    try {
        return std::unique_ptr<FileMap>(new FileMap(static_cast<const char*>(data),
                                                    static_cast<size_t>(size)));
    } catch (...) {
        ::munmap(data, static_cast<size_t>(size));
        SetLastError(ENOMEM);
        return nullptr;
    }
}

bool File::Truncate(int64_t newSize) {
    if (fd_ < 0) return Fail(EBADF);
    if (newSize < 0) return Fail(EINVAL);
    int rc;
    do {
        // ftruncate is retried while a signal interrupts it.
        rc = ::ftruncate(fd_, static_cast<off_t>(newSize));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return Fail(errno);
    return true;
}

bool File::Sync() {
    if (fd_ < 0) return Fail(EBADF);
    if (::fsync(fd_) != 0) return Fail(errno);
    return true;
}

bool File::SetMode(unsigned mode) {
    if (fd_ < 0) return Fail(EBADF);
    if (::fchmod(fd_, static_cast<mode_t>(mode & 07777)) != 0) return Fail(errno);
    return true;
}

bool File::CreateTemporary(const std::string& directory, const std::string& prefix) {
    Close();
    // A slash or NUL in the prefix could move the name out of the directory or cut it short, so
    // either gives EINVAL.
    if (prefix.find('/') != std::string::npos || prefix.find('\0') != std::string::npos)
        return Fail(EINVAL);
    std::string dir =
        directory.empty() ? TempDirectory() : detail::WithTrailingSeparator(directory);
    if (!CheckPath(dir)) return false;
    // Directory "/tmp/" and prefix "kx" give "/tmp/kxXXXXXX"; mkostemp replaces the six X's.
    std::string name = dir + prefix + "XXXXXX";
    // mkostemp creates with O_EXCL, which never follows a link under the name.
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return Fail(errno);
    fd_ = fd;
    path_ = name;
    flags_ = OpenFlags{Access::ReadWrite, Disposition::CreateNew, false, 0600};
    return true;
}

namespace {

// Whether the name still names the file open on fd.
bool NameIsOf(int fd, const std::string& path) {
    // The two are the same file when device and inode match; a name that was removed or replaced
    // gives ENOENT.
    struct stat mine, named;
    if (::fstat(fd, &mine) != 0) return Fail(errno);
    if (::lstat(path.c_str(), &named) != 0) return Fail(errno);
    if (named.st_dev != mine.st_dev || named.st_ino != mine.st_ino) return Fail(ENOENT);
    return true;
}

} // namespace

bool File::RenameTo(const std::string& newPath) {
    if (fd_ < 0) return Fail(EBADF);
    // The rename is refused when path_ no longer names the open file, so a different file under
    // that name is not moved.
    if (!CheckPath(newPath) || !NameIsOf(fd_, path_)) return false;
    if (::rename(path_.c_str(), newPath.c_str()) != 0) return Fail(errno);
    path_ = newPath;
    return true;
}

bool File::RemoveAndClose() {
    if (fd_ < 0) return Fail(EBADF);
    int code = 0;
    // The name is unlinked only if it still refers to this file, and Close runs either way; a name
    // or unlink error is reported ahead of the close result.
    if (!NameIsOf(fd_, path_)) code = GetLastError();
    else if (::unlink(path_.c_str()) != 0) code = errno;
    bool closed = Close();
    if (code != 0) return Fail(code);
    return closed;
}

bool FileExists(const std::string& path) {
    if (!CheckPath(path)) return false;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return Fail(errno);
    // stat follows links, and a directory counts as not existing, with EISDIR.
    if (S_ISDIR(st.st_mode)) return Fail(EISDIR);
    return true;
}

bool DirectoryExists(const std::string& path) {
    if (!CheckPath(path)) return false;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return Fail(errno);
    if (!S_ISDIR(st.st_mode)) return Fail(ENOTDIR);
    return true;
}

std::optional<bool> IsReadOnly(const std::string& path) {
    if (!CheckPath(path)) return std::nullopt;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        Fail(errno);
        return std::nullopt;
    }
    // A privileged user passes the access test for any file; the permission bits still say
    // whether the file is meant to be written.
    if ((st.st_mode & 0222) == 0) return true;
    // AT_EACCESS makes the test use the effective user and group.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return false;
    // These three codes mean the file cannot be written; any other failure leaves the answer
    // unknown.
    if (errno == EACCES || errno == EROFS || errno == ETXTBSY) return true;
    Fail(errno);
    return std::nullopt;
}

bool SetReadOnly(const std::string& path, bool readOnly) {
    if (!CheckPath(path)) return false;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return Fail(errno);
    mode_t mode = st.st_mode & 07777;
    // Making a file read-only clears all three write bits, while making it writable adds only the
    // owner's: 0644 becomes 0444, and 0444 becomes 0644.
    mode = readOnly ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
    if (::chmod(path.c_str(), mode) != 0) return Fail(errno);
    return true;
}

bool DeleteFile(const std::string& path) {
    if (!CheckPath(path)) return false;
    if (::unlink(path.c_str()) != 0) return Fail(errno);
    return true;
}

bool RenameFile(const std::string& oldPath, const std::string& newPath) {
    if (!CheckPath(oldPath) || !CheckPath(newPath)) return false;
    // Within one file system rename replaces the destination in a single step; only EXDEV falls
    // back to copying.
    if (::rename(oldPath.c_str(), newPath.c_str()) == 0) return true;
    if (errno != EXDEV) return Fail(errno);
    return MoveAcrossDevices(oldPath, newPath);
}

bool CopyFile(const std::string& source, const std::string& destination) {
    if (!CheckPath(source) || !CheckPath(destination)) return false;
    // O_NONBLOCK keeps the open from waiting on a FIFO before the type check below refuses it.
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (in < 0) return Fail(errno);
    struct stat from;
    int code = 0;
    if (::fstat(in, &from) != 0) code = errno;
    else if (S_ISDIR(from.st_mode)) code = EISDIR;
    else if (!S_ISREG(from.st_mode)) code = EINVAL;
    // The old entry goes first, so the copy is a new file of ours; removing the source itself
    // (the same name, or a hard link to it) would lose the data.
    struct stat to, resolved;
    if (code == 0 && ::lstat(destination.c_str(), &to) == 0) {
        const bool linkToSource = ::stat(destination.c_str(), &resolved) == 0 &&
                                  resolved.st_dev == from.st_dev && resolved.st_ino == from.st_ino;
        if (linkToSource || (to.st_dev == from.st_dev && to.st_ino == from.st_ino)) code = EINVAL;
        else if (S_ISDIR(to.st_mode)) code = EISDIR;
        else if (::unlink(destination.c_str()) != 0 && errno != ENOENT) code = errno;
    } else if (code == 0 && errno != ENOENT) {
        code = errno;
    }
    if (code != 0) {
        ::close(in);
        return Fail(code);
    }
    // O_EXCL with O_NOFOLLOW makes creation fail if anything, including a link, appeared at the
    // name after it was removed.
    int out = ::open(destination.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                     from.st_mode & 0777);
    if (out < 0) {
        code = errno;
        ::close(in);
        return Fail(code);
    }
    if (!CopyContents(in, out)) {
        code = GetLastError();
    } else if (::fchmod(out, from.st_mode & 0777) != 0) {
        code = errno;
    }
    ::close(in);
    // A close failure counts only when copying and fchmod succeeded.
    if (!CloseDescriptor(out) && code == 0) code = GetLastError();
    if (code != 0) return Fail(code);
    return true;
}

std::optional<unsigned> RegularFileMode(const std::string& path) {
    if (!CheckPath(path)) return std::nullopt;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        Fail(errno);
        return std::nullopt;
    }
    // lstat does not follow links, so a symbolic link gets EINVAL, as does a directory or device.
    if (!S_ISREG(st.st_mode)) {
        Fail(EINVAL);
        return std::nullopt;
    }
    return static_cast<unsigned>(st.st_mode & 07777);
}

unsigned CreationMode(unsigned mode) {
    // The umask can only be read by setting it; the lock keeps two readers from seeing 0.
    static std::mutex reading;
    std::lock_guard<std::mutex> guard(reading);
    // Mode 0666 with a mask of 022 gives 0644.
    mode_t mask = ::umask(077);
    ::umask(mask);
    return mode & 07777 & ~static_cast<unsigned>(mask);
}

bool SyncDirectory(const std::string& path) {
    if (!CheckPath(path)) return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Fail(errno);
    int code = 0;
    // Some file systems cannot flush a directory; their entries are as safe as they get.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) code = errno;
    ::close(fd);
    if (code != 0) return Fail(code);
    return true;
}

bool CreateDirectory(const std::string& path, unsigned mode) {
    if (!CheckPath(path)) return false;
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode & 07777)) != 0) return Fail(errno);
    return true;
}

bool CreateDirectories(const std::string& path, unsigned mode) {
    if (!CheckPath(path)) return false;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // The search starts after the first character, so a leading slash makes no empty prefix;
        // "/a/b" tries "/a" and then "/a/b", and the final npos gives the whole path.
        pos = path.find('/', pos + 1);
        std::string prefix = path.substr(0, pos);
        // A doubled slash, as in "a//b", yields the prefix "a/", which is skipped.
        if (prefix.empty() || prefix.back() == '/') continue;
        if (::mkdir(prefix.c_str(), static_cast<mode_t>(mode & 07777)) != 0 && errno != EEXIST)
            return Fail(errno);
    }
    // EEXIST also comes from a file standing at the name, so the final check makes sure a
    // directory is really there.
    return DirectoryExists(path);
}

bool RemoveDirectory(const std::string& path) {
    if (!CheckPath(path)) return false;
    if (::rmdir(path.c_str()) != 0) return Fail(errno);
    return true;
}

std::string TempDirectory() {
    const char* dir = ::getenv("TMPDIR");
    // A set, non-empty TMPDIR wins; otherwise "/tmp/" is used.
    if (dir != nullptr && *dir != '\0') return detail::WithTrailingSeparator(dir);
    return "/tmp/";
}

std::optional<std::string> CreateTempFile(const std::string& directory, const std::string& prefix) {
    if (prefix.find('/') != std::string::npos || prefix.find('\0') != std::string::npos) {
        Fail(EINVAL);
        return std::nullopt;
    }
    std::string dir =
        directory.empty() ? TempDirectory() : detail::WithTrailingSeparator(directory);
    if (!CheckPath(dir)) return std::nullopt;
    std::string name = dir + prefix + "XXXXXX";
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        Fail(errno);
        return std::nullopt;
    }
    // Only the name is returned, so the descriptor is closed; if that close fails, the file is
    // removed and nothing is returned.
    if (!CloseDescriptor(fd)) {
        ::unlink(name.c_str());
        return std::nullopt;
    }
    return name;
}

} // namespace kxplatform
