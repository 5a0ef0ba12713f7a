/*
 * Tests byte-range locks taken through TryLockRegion, LockRegion and UnlockRegion on files opened
 * read-only, where the lock is kept either on a companion lock file in a lock directory or on the
 * file's own descriptor. The RegionLocks fixture creates a 1000-byte 0444 data file and points the
 * lock directory into its temporary directory, setting it back to /tmp/kxlocks afterwards. Tests
 * cover conflicts between opens in one process, nesting, upgrades, all-or-nothing requests, the
 * naming and modes of lock files, fallbacks when a lock directory is unusable or not trusted, time
 * limits, and, through forked children, another user and another process.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "kxplatform_error.h"
#include "kxplatform_file.h"
#include "kxplatform_lock.h"
#include "platform/platform_fixture.h"

using namespace kxplatform;
using kxtest::ModeOf;
using kxtest::ReadFile;
using kxtest::TempDir;
using kxtest::WriteFile;

namespace {

// Short names keep each lock call on one line.
constexpr LockType R = LockType::Read;
constexpr LockType W = LockType::Write;
constexpr TryLockResult kLocked = TryLockResult::Locked;
constexpr TryLockResult kBlocks = TryLockResult::WouldBlock;

// Nanoseconds from CLOCK_MONOTONIC, which wall-clock changes do not move, for measuring waits.
int64_t MonotonicNs() {
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// A read-only data file, as installed data sets are, and a lock directory of the fixture's own.
class RegionLocks : public ::testing::Test {
protected:
    // The data file is 0444, so locking it must never need write access to it.
    void SetUp() override {
        data_ = dir_ / "DrugData.txd";
        WriteFile(data_, std::string(1000, 'd'), 0444);
        SetLockDirectory(dir_ / "kxlocks");
    }
    // Restores the default that the LockCapabilities test expects LockDirectory to report, since
    // the setting outlives the fixture.
    void TearDown() override { SetLockDirectory("/tmp/kxlocks"); }

    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void;
    // a failed open returns a closed File, and later lock calls then fail on it.
    File OpenReadOnly(const std::string& path) {
        File file;
        OpenFlags flags;
        flags.access = Access::Read;
        EXPECT_TRUE(file.Open(path, flags)) << path << ": " << LastErrorText();
        return file;
    }
    File OpenReadOnly() { return OpenReadOnly(data_); }

    TempDir dir_;
    std::string data_;
};

// Two opens by one process conflict, unlike POSIX record locks, which never conflict within one
// process. Regions are a start and a length, so 0..9 and 10..14 touch without overlapping; after
// the swap, a is the one held off.
TEST_F(RegionLocks, TwoFilesInOneProcessExcludeEachOther) {
    File a = OpenReadOnly();
    File b = OpenReadOnly();
    ASSERT_EQ(TryLockRegion(a, W, 0, 10), kLocked) << LastErrorText();
    EXPECT_EQ(TryLockRegion(b, W, 5, 1), kBlocks);
    EXPECT_EQ(TryLockRegion(b, R, 9, 1), kBlocks);
    EXPECT_EQ(TryLockRegion(b, W, 10, 5), kLocked);  // adjacent, not overlapping
    EXPECT_TRUE(UnlockRegion(a, W, 0, 10));
    EXPECT_EQ(TryLockRegion(b, W, 0, 10), kLocked);
    EXPECT_EQ(TryLockRegion(a, R, 3, 1), kBlocks);
    EXPECT_EQ(GetLockMethod(a), LockMethod::Companion);
    // The data file is never written to.
    EXPECT_EQ(ReadFile(data_), std::string(1000, 'd'));
    EXPECT_EQ(ModeOf(data_), 0444u);
}

// Any number of READs share a region, and LockRegion returns at once when only readers hold it; a
// WRITE on byte 999 stays blocked until the last reader, b, unlocks.
TEST_F(RegionLocks, ReadLocksCoexistAndKeepWritersOut) {
    File a = OpenReadOnly();
    File b = OpenReadOnly();
    File c = OpenReadOnly();
    EXPECT_EQ(TryLockRegion(a, R, 0, 0), kLocked);
    EXPECT_EQ(TryLockRegion(b, R, 0, 0), kLocked);
    EXPECT_TRUE(LockRegion(c, R, 500, 1));  // a waiting READ is granted at once
    EXPECT_EQ(TryLockRegion(c, W, 999, 1), kBlocks);
    EXPECT_TRUE(UnlockRegion(a, R, 0, 0));
    EXPECT_EQ(TryLockRegion(c, W, 999, 1), kBlocks);  // b still reads
    EXPECT_TRUE(UnlockRegion(b, R, 0, 0));
    EXPECT_EQ(TryLockRegion(c, W, 999, 1), kLocked);
}

// A length of 0, or one so large that start plus length passes INT64_MAX, reaches to the end of
// any possible file: with start 1000 and INT64_MAX - 5 the sum overflows, yet bytes at 2^62 and
// INT64_MAX - 2 are blocked while 0..999 stay free. Each length gets fresh opens, so nothing
// carries over.
TEST_F(RegionLocks, ZeroOrHugeLengthsReachToTheEnd) {
    for (int64_t length : {int64_t{0}, INT64_MAX, INT64_MAX - 5, INT64_MAX - 1000}) {
        File a = OpenReadOnly();
        File b = OpenReadOnly();
        ASSERT_EQ(TryLockRegion(a, W, 1000, length), kLocked) << length << ": " << LastErrorText();
        EXPECT_EQ(TryLockRegion(b, W, int64_t{1} << 62, 1), kBlocks) << length;
        EXPECT_EQ(TryLockRegion(b, W, INT64_MAX - 2, 1), kBlocks) << length;
        EXPECT_EQ(TryLockRegion(b, W, 0, 1000), kLocked) << length;
        EXPECT_TRUE(UnlockRegion(a, W, 1000, length));
        EXPECT_EQ(TryLockRegion(b, W, int64_t{1} << 62, 1), kLocked) << length;
    }
}

// Locks of one File nest, and each lock, even an identical repeat, needs its own unlock. After
// 100..109 is unlocked the two 100..119 locks still hold; after one of them goes, byte 119 is
// still held.
TEST_F(RegionLocks, NestedLocksOfOneFileAreReleasedOneByOne) {
    File a = OpenReadOnly();
    File b = OpenReadOnly();
    ASSERT_EQ(TryLockRegion(a, W, 100, 10), kLocked);
    ASSERT_EQ(TryLockRegion(a, W, 100, 20), kLocked);
    ASSERT_EQ(TryLockRegion(a, W, 100, 20), kLocked);  // the same region twice
    EXPECT_TRUE(UnlockRegion(a, W, 100, 10));
    EXPECT_EQ(TryLockRegion(b, W, 100, 1), kBlocks);
    EXPECT_TRUE(UnlockRegion(a, W, 100, 20));
    EXPECT_EQ(TryLockRegion(b, W, 119, 1), kBlocks);
    EXPECT_TRUE(UnlockRegion(a, W, 100, 20));
    EXPECT_EQ(TryLockRegion(b, W, 100, 20), kLocked);
}

// The whole-file READ taken over an existing WRITE must not turn 0..99 into READ; once the WRITE
// goes, a's READ still blocks b's WRITE at 500.
TEST_F(RegionLocks, ReadLockDoesNotWeakenAWriteLockOfTheSameFile) {
    File a = OpenReadOnly();
    File b = OpenReadOnly();
    ASSERT_EQ(TryLockRegion(a, W, 0, 100), kLocked);
    ASSERT_EQ(TryLockRegion(a, R, 0, 0), kLocked);
    EXPECT_EQ(TryLockRegion(b, R, 50, 1), kBlocks);
    EXPECT_TRUE(UnlockRegion(a, W, 0, 100));
    EXPECT_EQ(TryLockRegion(b, R, 50, 1), kLocked);  // only a's READ is left
    EXPECT_EQ(TryLockRegion(b, W, 500, 1), kBlocks);
}

// A WRITE on 50..59 inside a's own READ turns those bytes to WRITE while byte 60 stays shared;
// unlocking the WRITE returns 50..59 to READ, not to unlocked.
TEST_F(RegionLocks, WriteInsideOwnReadUpgradesAndFallsBackToRead) {
    File a = OpenReadOnly();
    File b = OpenReadOnly();
    ASSERT_EQ(TryLockRegion(a, R, 0, 0), kLocked);
    ASSERT_EQ(TryLockRegion(a, W, 50, 10), kLocked);
    EXPECT_EQ(TryLockRegion(b, R, 55, 1), kBlocks);
    EXPECT_EQ(TryLockRegion(b, R, 60, 1), kLocked);
    EXPECT_TRUE(UnlockRegion(a, W, 50, 10));
    EXPECT_EQ(TryLockRegion(b, R, 55, 1), kLocked);
    EXPECT_EQ(TryLockRegion(b, W, 55, 1), kBlocks);  // a still reads there
}

// b's WRITE on 15..19 makes a's WRITE over 0..19 fail as a whole; the test then expects 0..9 back
// at READ, so c may read byte 5, and 10..14 unheld, so c may write byte 12.
TEST_F(RegionLocks, AFailedRequestLeavesNothingBehind) {
    File a = OpenReadOnly();
    File b = OpenReadOnly();
    File c = OpenReadOnly();
    ASSERT_EQ(TryLockRegion(a, R, 0, 10), kLocked);
    ASSERT_EQ(TryLockRegion(b, W, 15, 5), kLocked);
    // a's request spans a segment it can upgrade, a free one and b's: all or nothing.
    EXPECT_EQ(TryLockRegion(a, W, 0, 20), kBlocks);
    EXPECT_EQ(TryLockRegion(c, R, 5, 1), kLocked);   // a's bytes are READ again
    EXPECT_EQ(TryLockRegion(c, W, 12, 1), kLocked);  // the free bytes were given back
}

// Destroying or closing a File releases all its locks, and after Close the method reports None.
TEST_F(RegionLocks, ClosingReleasesEverything) {
    File b = OpenReadOnly();
    {
        File a = OpenReadOnly();
        ASSERT_EQ(TryLockRegion(a, W, 0, 0), kLocked);
        EXPECT_EQ(TryLockRegion(b, W, 10, 1), kBlocks);
    }
    EXPECT_EQ(TryLockRegion(b, W, 10, 1), kLocked);
    File a = OpenReadOnly();
    ASSERT_EQ(TryLockRegion(a, R, 100, 0), kLocked);
    EXPECT_TRUE(a.Close());
    EXPECT_EQ(GetLockMethod(a), LockMethod::None);
    EXPECT_EQ(TryLockRegion(b, W, 100, 1), kLocked);
}

// A negative start or length gives EINVAL, unlocking a region never locked succeeds, and a closed
// File gives EBADF on locking and a failure on unlocking.
TEST_F(RegionLocks, BadRequestsAreErrors) {
    File a = OpenReadOnly();
    SetLastError(0);
    EXPECT_EQ(TryLockRegion(a, W, -1, 10), TryLockResult::Error);
    EXPECT_EQ(GetLastError(), EINVAL);
    EXPECT_FALSE(LockRegion(a, R, 0, -5));
    EXPECT_EQ(GetLastError(), EINVAL);
    EXPECT_TRUE(UnlockRegion(a, W, 0, 10));  // not locked: nothing to do
    File closed;
    EXPECT_EQ(TryLockRegion(closed, R, 0, 0), TryLockResult::Error);
    EXPECT_EQ(GetLastError(), EBADF);
    EXPECT_FALSE(UnlockRegion(closed, R, 0, 0));
}

// Under umask 077 the lock directory still ends up 01777 and the lock file 0666, so every user can
// share them. The name is the device and inode numbers in hex: device 0x803 and inode 0x1a2b would
// give "/803-1a2b.lock", which is why links to one inode meet one lock.
TEST_F(RegionLocks, LockFilesAreSharedByAllUsersAndNamedByTheFilesIdentity) {
    mode_t old = ::umask(077);
    File a = OpenReadOnly();
    ASSERT_EQ(TryLockRegion(a, R, 0, 0), kLocked);
    ::umask(old);
    const std::string locks = dir_ / "kxlocks";
    EXPECT_EQ(LockDirectory(), locks + "/");
    EXPECT_EQ(ModeOf(locks), 01777u);
    struct stat st {};
    ASSERT_EQ(::stat(data_.c_str(), &st), 0);
    char name[64];
    std::snprintf(name, sizeof name, "/%llx-%llx.lock", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    EXPECT_TRUE(FileExists(locks + name));
    EXPECT_EQ(ModeOf(locks + name), 0666u);

    // Another name for the same file meets the same lock.
    std::filesystem::create_symlink(data_, dir_ / "alias.txd");
    std::filesystem::create_hard_link(data_, dir_ / "hard.txd");
    File viaLink = OpenReadOnly(dir_ / "alias.txd");
    File viaHardLink = OpenReadOnly(dir_ / "hard.txd");
    EXPECT_EQ(TryLockRegion(viaLink, W, 0, 1), kBlocks);
    EXPECT_EQ(TryLockRegion(viaHardLink, W, 0, 1), kBlocks);
    // A different file does not.
    WriteFile(dir_ / "Regimens.txd", "r", 0444);
    File other = OpenReadOnly(dir_ / "Regimens.txd");
    EXPECT_EQ(TryLockRegion(other, W, 0, 1), kLocked);
}

// A symlink is planted where the lock file would go; the test expects the lock to move to the
// file's own descriptor and the link's target to stay unchanged.
TEST_F(RegionLocks, LockFilesThatAreNotPlainFilesAreRefused) {
    struct stat st {};
    ASSERT_EQ(::stat(data_.c_str(), &st), 0);
    char name[64];
    std::snprintf(name, sizeof name, "/%llx-%llx.lock", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::filesystem::create_directory(dir_ / "kxlocks");
    WriteFile(dir_ / "victim", "untouched");
    std::filesystem::create_symlink(dir_ / "victim", dir_ / ("kxlocks" + std::string(name)));
    File a = OpenReadOnly();
    EXPECT_EQ(TryLockRegion(a, R, 0, 0), kLocked);  // on its own descriptor instead
    EXPECT_EQ(GetLockMethod(a), LockMethod::OwnDescriptor);
    EXPECT_EQ(ReadFile(dir_ / "victim"), "untouched");
}

// A WRITE lock of a file open for reading only needs no write access: on the file's own
// descriptor it becomes a shared lock, which still keeps every writer out.
TEST_F(RegionLocks, WithoutALockDirectoryTheFilesOwnDescriptorIsLocked) {
    // The lock directory is set below a plain file and XDG_RUNTIME_DIR names that file, so no lock
    // directory can be made in either place, leaving only the own descriptor.
    WriteFile(dir_ / "not-a-directory", "");
    SetLockDirectory(dir_ / "not-a-directory/kxlocks");
    kxtest::EnvGuard runtime("XDG_RUNTIME_DIR", dir_ / "not-a-directory");
    File reader = OpenReadOnly();
    File other = OpenReadOnly();
    EXPECT_EQ(TryLockRegion(reader, W, 0, 0), kLocked) << LastErrorText();
    EXPECT_EQ(GetLockMethod(reader), LockMethod::OwnDescriptor);
    EXPECT_EQ(TryLockRegion(reader, R, 0, 0), kLocked);
    // Because that WRITE became a shared lock, another reader's READ is granted too.
    EXPECT_EQ(TryLockRegion(other, R, 0, 0), kLocked);

    // With read-write opens, a WRITE excludes both the other writer and a reader's WRITE.
    WriteFile(dir_ / "writable.txd", std::string(100, 'w'));
    OpenFlags rw;
    rw.access = Access::ReadWrite;
    File a, b, c;
    ASSERT_TRUE(a.Open(dir_ / "writable.txd", rw));
    ASSERT_TRUE(b.Open(dir_ / "writable.txd", rw));
    c = OpenReadOnly(dir_ / "writable.txd");
    ASSERT_EQ(TryLockRegion(a, W, 0, 10), kLocked);
    EXPECT_EQ(TryLockRegion(b, W, 5, 10), kBlocks);
    EXPECT_EQ(TryLockRegion(c, W, 5, 10), kBlocks);
    EXPECT_TRUE(UnlockRegion(a, W, 0, 10));
    // The reader's WRITE keeps the writer out, and goes with its unlock.
    ASSERT_EQ(TryLockRegion(c, W, 5, 10), kLocked);
    EXPECT_EQ(TryLockRegion(b, W, 5, 10), kBlocks);
    EXPECT_TRUE(UnlockRegion(c, W, 5, 10));
    EXPECT_EQ(TryLockRegion(b, W, 5, 10), kLocked);
}

// The shared lock directory serves only when nobody else can remove or swap the lock files in
// it; otherwise the user's own directory does.
TEST_F(RegionLocks, ALockDirectoryThatCannotBeTrustedIsNotUsed) {
    // The fallback when the set directory is rejected: a 0700 directory named by XDG_RUNTIME_DIR,
    // under which the test expects kxlocks at 0700 holding a 0600 lock file.
    const std::string runtime = dir_ / "run";
    std::filesystem::create_directory(runtime);
    ::chmod(runtime.c_str(), 0700);
    kxtest::EnvGuard guard("XDG_RUNTIME_DIR", runtime);
    struct stat data {};
    ASSERT_EQ(::stat(data_.c_str(), &data), 0);
    char name[64];
    std::snprintf(name, sizeof name, "/%llx-%llx.lock",
                  static_cast<unsigned long long>(data.st_dev),
                  static_cast<unsigned long long>(data.st_ino));

    struct Case {
        const char* what;
        std::function<std::string()> make;  // the lock directory to set
        bool shared;
    };
    // Only a directory the program creates is shared; one writable by all without the sticky bit,
    // one reached through a symlink, or one owned by another user is not. The chown case needs
    // privilege and returns an empty string without it.
    const Case cases[] = {
        {"made by this program", [this] { return dir_ / "fresh"; }, true},
        {"world-writable and not sticky",
         [this] {
             std::filesystem::create_directory(dir_ / "open");
             ::chmod((dir_ / "open").c_str(), 0777);
             return dir_ / "open";
         },
         false},
        // With a trailing slash, a link was followed despite O_NOFOLLOW.
        {"a link to a sticky directory",
         [this] {
             std::filesystem::create_directory(dir_ / "elsewhere");
             ::chmod((dir_ / "elsewhere").c_str(), 01777);
             std::filesystem::create_symlink(dir_ / "elsewhere", dir_ / "link");
             return dir_ / "link/";
         },
         false},
        {"another user's",
         [this] {
             std::filesystem::create_directory(dir_ / "theirs");
             ::chmod((dir_ / "theirs").c_str(), 01777);
             if (::chown((dir_ / "theirs").c_str(), kxtest::kNeighbour, kxtest::kNeighbour) != 0)
                 return std::string();
             return dir_ / "theirs";
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string directory = c.make();
        if (directory.empty()) continue;  // giving a directory away needs privilege
        SetLockDirectory(directory);
        File file = OpenReadOnly();
        ASSERT_EQ(TryLockRegion(file, W, 0, 0), kLocked) << LastErrorText();
        EXPECT_EQ(GetLockMethod(file), LockMethod::Companion);
        // Exactly one of the two places holds the lock file: the set directory when shared, the
        // runtime fallback otherwise.
        EXPECT_EQ(FileExists(directory + name), c.shared);
        EXPECT_EQ(FileExists(runtime + "/kxlocks" + name), !c.shared);
        if (!c.shared) {
            EXPECT_EQ(ModeOf(runtime + "/kxlocks"), 0700u);
            EXPECT_EQ(ModeOf(runtime + "/kxlocks" + name), 0600u);
        }
        // Every open of the file by this user meets the same lock.
        File other = OpenReadOnly();
        EXPECT_EQ(TryLockRegion(other, R, 0, 1), kBlocks);
        ASSERT_TRUE(UnlockRegion(file, W, 0, 0));
        // Removing the fallback directory lets the next case start with none.
        std::filesystem::remove_all(runtime + "/kxlocks");
    }
}

// A neighbour who planted a lock file that others may not open made every search fail with
// "No locks available"; one who holds a lock made every search wait for ever.
TEST_F(RegionLocks, ANeighboursLockFileNeitherFailsNorHoldsARequestForEver) {
    // Root is needed to run children as the two other users; SharedDirectory opens dir_ for them
    // to pass through and makes kxlocks sticky and writable by all.
    if (!kxtest::CanSwitchUsers()) GTEST_SKIP() << "two users need privilege";
    const std::string shared = kxtest::SharedDirectory(dir_, "kxlocks", true);
    SetLockDirectory(shared);
    ::chmod(data_.c_str(), 0444);
    struct stat data {};
    ASSERT_EQ(::stat(data_.c_str(), &data), 0);
    char name[64];
    std::snprintf(name, sizeof name, "/%llx-%llx.lock",
                  static_cast<unsigned long long>(data.st_dev),
                  static_cast<unsigned long long>(data.st_ino));
    // The neighbour creates the data file's lock file exclusively with mode 0600, so the victim
    // cannot open it; the step returns 0 when the file was created.
    ASSERT_EQ(kxtest::RunAs(kxtest::kNeighbour, [&] {
                  int fd = ::open((shared + name).c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
                  return fd >= 0 ? 0 : 1;
              }),
              0);
    // The victim's runtime directory does not exist, so there is no per-user fallback either; the
    // test expects the WRITE to be granted anyway. Exit 1 means the open failed, 2 that the lock
    // was not granted.
    EXPECT_EQ(kxtest::RunAs(kxtest::kVictim, [&] {
                  ::setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);
                  File file;
                  OpenFlags flags;
                  if (!file.Open(data_, flags)) return 1;
                  return TryLockRegion(file, W, 0, 0) == kLocked ? 0 : 2;
              }),
              0);
}

// The holder's whole-file WRITE blocks the waiter. Limits are in milliseconds: 300 must give a
// wait between 300,000,000 and 800,000,000 ns, and 0 must give up at once, both with ETIMEDOUT.
TEST_F(RegionLocks, AWaitingRequestGivesUpAtItsTimeLimit) {
    File holder = OpenReadOnly();
    File waiter = OpenReadOnly();
    ASSERT_EQ(TryLockRegion(holder, W, 0, 0), kLocked);
    ASSERT_EQ(TryLockRegion(waiter, R, 500, 10), kBlocks);
    for (int64_t limit : {0, 300}) {
        int64_t before = MonotonicNs();
        EXPECT_FALSE(LockRegion(waiter, W, 0, 10, limit));
        EXPECT_EQ(GetLastError(), ETIMEDOUT);
        int64_t waited = MonotonicNs() - before;
        EXPECT_GE(waited, limit * 1000000);
        EXPECT_LT(waited, (limit + 500) * 1000000);
    }
    // Nothing is held after giving up, and a limit does not delay a free region.
    ASSERT_TRUE(UnlockRegion(holder, W, 0, 0));
    // Once the holder lets go, the timed LockRegion succeeds, and the holder may then lock 20..29,
    // so the waiter holds only 0..9 and nothing from its timed-out attempts.
    EXPECT_TRUE(LockRegion(waiter, W, 0, 10, 300));
    EXPECT_EQ(TryLockRegion(holder, W, 20, 10), kLocked);
}

TEST(LockCapabilities, OpenFileDescriptionLocksAreAvailable) {
    // Pins the whole capability value, then the extended-locks bit on its own, and the default
    // lock directory with its trailing slash, which depends on the fixture's TearDown having
    // restored it.
    EXPECT_EQ(OSCapabilities(), 7);
    EXPECT_NE(OSCapabilities() & kCapabilityExtendedLocks, 0);
    EXPECT_EQ(LockDirectory(), "/tmp/kxlocks/");
}

// The child holds WRITE on bytes 100..149 of the read-only data file until told to release it,
// interrupts the parent's wait with a signal on the way, and reports when it let go.
enum class Release { ByUnlock, ByExit };

// gtest uses this overload to print the parameter in failure messages.
void PrintTo(Release release, std::ostream* out) {
    *out << (release == Release::ByUnlock ? "ByUnlock" : "ByExit");
}

// alarm(30) ends the child if the parent never answers. It takes WRITE on 100..149, signals
// through ready, waits for go, then sleeps 300 ms in all with a SIGUSR1 to the parent after 100
// ms, stamps the time just before releasing and reports it. Exit codes 2 to 7 name the step that
// failed.
void RunChild(const std::string& data, Release release, int ready, int go, int report) {
    ::alarm(30);
    File file;
    OpenFlags flags;
    flags.access = Access::Read;
    if (!file.Open(data, flags) || !LockRegion(file, W, 100, 50)) ::_exit(2);
    char c = 'L';
    if (::write(ready, &c, 1) != 1 || ::read(go, &c, 1) != 1) ::_exit(3);
    ::usleep(100 * 1000);
    ::kill(::getppid(), SIGUSR1);  // a waiting lock must survive interruptions
    ::usleep(200 * 1000);
    int64_t released = MonotonicNs();
    if (::write(report, &released, sizeof released) != sizeof released) ::_exit(4);
    if (release == Release::ByExit) ::_exit(0);
    // After the unlock, a second byte on go means the parent now holds 120..129, so a WRITE at 125
    // must block.
    if (!UnlockRegion(file, W, 100, 50)) ::_exit(5);
    // Still alive: the parent now holds the region and must keep this process out.
    if (::read(go, &c, 1) != 1) ::_exit(6);
    ::_exit(TryLockRegion(file, W, 125, 1) == TryLockResult::WouldBlock ? 0 : 7);
}

// An empty handler, so SIGUSR1 interrupts the parent's blocking call instead of killing the
// process.
void Interrupted(int) {}

class TwoProcesses : public RegionLocks, public ::testing::WithParamInterface<Release> {};

// The parent first checks that try-locks inside 100..149, at its last byte and over the whole file
// fail without waiting, and that 150..159 and 0..99 are free, then asks for 120..129 while the
// child still holds it.
TEST_P(TwoProcesses, ExclusiveLockOnAReadOnlyFileHoldsOffAnotherProcess) {
    int ready[2], go[2], report[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(report), 0);
    struct sigaction handler {}, previous {};
    handler.sa_handler = Interrupted;  // no SA_RESTART
    ::sigaction(SIGUSR1, &handler, &previous);
    ::alarm(60);  // a wait that never ends fails the test instead of hanging it

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) RunChild(data_, GetParam(), ready[1], go[0], report[1]);

    char c;
    // Waiting for the child's byte makes sure its lock is in place before the checks.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    File file = OpenReadOnly();
    int64_t before = MonotonicNs();
    EXPECT_EQ(TryLockRegion(file, W, 120, 10), kBlocks);
    EXPECT_EQ(TryLockRegion(file, R, 149, 1), kBlocks);
    EXPECT_EQ(TryLockRegion(file, W, 0, 0), kBlocks);
    EXPECT_LT(MonotonicNs() - before, int64_t{500} * 1000000) << "try-lock must not wait";
    EXPECT_EQ(TryLockRegion(file, W, 150, 10), kLocked);
    EXPECT_EQ(TryLockRegion(file, W, 0, 100), kLocked);
    EXPECT_TRUE(UnlockRegion(file, W, 150, 10));
    EXPECT_TRUE(UnlockRegion(file, W, 0, 100));

    c = 'G';
    ASSERT_EQ(::write(go[1], &c, 1), 1);
    int64_t asked = MonotonicNs();
    ASSERT_TRUE(LockRegion(file, W, 120, 10)) << LastErrorText();
    int64_t acquired = MonotonicNs();
    int64_t released = 0;
    ASSERT_EQ(::read(report[0], &released, sizeof released), static_cast<ssize_t>(sizeof released));
    // The child stamps the time before releasing, so a grant before that stamp means the wait
    // ended early; 250 ms stays below the child's 300 ms of sleep after go.
    EXPECT_GE(acquired, released) << "the waiting lock returned before the other process let go";
    EXPECT_GE(acquired - asked, int64_t{250} * 1000000);

    // With ByUnlock the child must still be alive when the lock is granted, proving the unlock and
    // not the exit released it; 'D' then lets it run its final check.
    if (GetParam() == Release::ByUnlock) {
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the release came from the exit";
        c = 'D';
        ASSERT_EQ(::write(go[1], &c, 1), 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::alarm(0);
    ::sigaction(SIGUSR1, &previous, nullptr);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (int fd : {ready[0], ready[1], go[0], go[1], report[0], report[1]}) ::close(fd);
}

// Names the instances by the Release value instead of an index.
INSTANTIATE_TEST_SUITE_P(Release, TwoProcesses,
                         ::testing::Values(Release::ByUnlock, Release::ByExit),
                         [](const ::testing::TestParamInfo<Release>& p) {
                             return std::string(p.param == Release::ByUnlock ? "ByUnlock"
                                                                             : "ByExit");
                         });

} // namespace
