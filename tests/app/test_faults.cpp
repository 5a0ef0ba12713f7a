// Faults that come from outside the program: data sets that change after the start-up checks,
// another process holding a data set's lock, and history and settings directories that cannot
// be written. Each must give a report (or a wait), leave the program able to go on, and leave
// every file that was whole still whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "foundation/kxcatch.h"
#include "kxlock.h"
#include "platform/platform_fixture.h"
#include "searchfixture.h"
#include "tvappstate.h"
#include "tvdrugsearch.h"
#include "tvhistory.h"
#include "tvregimensearch.h"
#include "tvregistry.h"

namespace {

namespace fs = std::filesystem;
using kxtest::ReadFile;
using kxtest::WriteFile;
using tvtest::Drug;

// The outermost line of a call path.
std::string LastLine(const KxString& sCallpath) {
    std::string path = sCallpath.GetCString();
    size_t at = path.rfind("\r\n");
    return at == std::string::npos ? path : path.substr(at + 2);
}

// A lock that is never released would make the next search wait for ever: fail instead.
class Deadline {
public:
    Deadline() { ::alarm(60); }
    ~Deadline() { ::alarm(0); }
};

// Both data sets complete and of the right version, as the start-up checks want them.
class DataSetFaultTest : public tvtest::SearchTest {
protected:
    void SetUp() override {
        SearchTest::SetUp();
        directory_ = dir_.path() + "/";
        WriteDrugs({Drug({{5, "CISPLATIN"}}), Drug({{5, "CARBOPLATIN"}}),
                    Drug({{5, "OXALIPLATIN"}, {14, std::string(300, 'p') + " platin"}})});
        WriteRegimens({{"PC", "Paclitaxel; Carboplatin", "1; 2"}, {"PCV", "a", "b"}});
        for (const char* name : {DrugDataName, RegimenDataName})
            WriteFile(Path(std::string(name) + ".klg"), "");
        KxString missing;
        ASSERT_FALSE(CheckMissingFiles(directory_.c_str(), missing)) << missing.GetCString();
        ASSERT_FALSE(DataFilesOutOfDate(directory_.c_str()));
        for (const auto& entry : fs::directory_iterator(dir_.path()))
            original_[entry.path().filename()] = ReadFile(entry.path());
    }

    // Record numbers of the drug matches, best first.
    std::vector<int16_t> SearchDrugs(const char* sText = "platin") {
        TvDrugSearch search(sText, Path(DrugDataFile).c_str(), reporter_);
        search.SearchData();
        std::vector<int16_t> records;
        for (const TvDrugMatch& match : search.GetMatches()) records.push_back(match.RecordNumber);
        return records;
    }
    std::vector<int16_t> SearchRegimens(const char* sText = "PC") {
        TvRegimenSearch search(sText, Path(RegimenDataFile).c_str(), reporter_);
        search.BuildIgnoreVector();
        search.SearchData();
        std::vector<int16_t> records;
        for (const TvRegimenMatch& match : search.GetMatches())
            records.push_back(match.RecordNumber);
        return records;
    }

    // The files as they were after the checks, but for the one named.
    void ExpectUnchangedBut(const std::string& damaged) const {
        for (const auto& [name, bytes] : original_)
            if (name != damaged) {
                EXPECT_EQ(ReadFile(Path(name)), bytes) << name;
            }
    }
    void Restore() const {
        for (const auto& [name, bytes] : original_) {
            fs::remove_all(Path(name));
            WriteFile(Path(name), bytes);
        }
    }

    std::string directory_;
    std::map<std::string, std::string> original_;
};

TEST_F(DataSetFaultTest, ADataSetDamagedAfterTheChecksIsReportedAndTheNextSearchWorks) {
    Deadline deadline;
    // Record 4 matches in two fields and leads.
    const std::vector<int16_t> allDrugs{4, 2, 3}, allRegimens{2, 3};
    ASSERT_EQ(SearchDrugs(), allDrugs);
    ASSERT_EQ(SearchRegimens(), allRegimens);

    auto truncate = [this](const std::string& name, int64_t cut) {
        return [this, name, cut] {
            fs::resize_file(Path(name), static_cast<uintmax_t>(
                                            static_cast<int64_t>(fs::file_size(Path(name))) - cut));
        };
    };
    auto remove = [this](const std::string& name) {
        return [this, name] { fs::remove(Path(name)); };
    };
    auto empty = [this](const std::string& name) {
        return [this, name] { WriteFile(Path(name), ""); };
    };
    const size_t drugLine = original_["DrugData.txd"].find('\n') + 1;
    struct Case {
        const char* what;
        std::string file;
        std::function<void()> damage;
        bool reported;
        // What the search still finds: the records before the damage, or none.
        std::vector<int16_t> found;
    } cases[] = {
        {"data file deleted", "DrugData.txd", remove("DrugData.txd"), true, {}},
        {"structure file deleted", "DrugData.kxs", remove("DrugData.kxs"), true, {}},
        // Opening fails and names the file; a reader does not make it anew.
        {"blob file deleted", "DrugData.kxb", remove("DrugData.kxb"), true, {}},
        {"structure file emptied", "DrugData.kxs", empty("DrugData.kxs"), true, {}},
        {"last line end cut off", "DrugData.txd", truncate("DrugData.txd", 1), true, {}},
        {"last record cut in half", "DrugData.txd",
         truncate("DrugData.txd", static_cast<int64_t>(drugLine / 2)), true, {}},
        {"blob file cut short", "DrugData.kxb", truncate("DrugData.kxb", 100), true, {}},
        {"regimen data file deleted", "Regimens.txd", remove("Regimens.txd"), true, {}},
        {"regimen structure file emptied", "Regimens.kxs", empty("Regimens.kxs"), true, {}},
        {"regimen last line end cut off", "Regimens.txd", truncate("Regimens.txd", 1), true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.damage();
        const bool present = fs::exists(Path(c.file));
        reporter_.Clear();
        const bool drugs = c.file.rfind(DrugDataName, 0) == 0;
        std::vector<int16_t> found = drugs ? SearchDrugs() : SearchRegimens();
        EXPECT_EQ(found, c.found);
        if (c.reported) {
            ASSERT_EQ(reporter_.GetReports().size(), 1u);
            const auto& report = reporter_.GetReports()[0];
            EXPECT_TRUE(report.isError);
            EXPECT_FALSE(report.message.IsEmpty());
            EXPECT_EQ(LastLine(report.callpath),
                      drugs ? "SearchData() of TfrmDrug" : "SearchData() of TfrmRegimen");
        } else {
            EXPECT_TRUE(reporter_.GetReports().empty());
        }
        // The search writes nothing, and what it opened it closed and unlocked; a missing file
        // stays missing.
        ExpectUnchangedBut(c.file);
        EXPECT_EQ(fs::exists(Path(c.file)), present);
        EXPECT_EQ(fs::exists(Path("DrugData.000")), false);
        Restore();
        reporter_.Clear();
        EXPECT_EQ(SearchDrugs(), allDrugs);
        EXPECT_EQ(SearchRegimens(), allRegimens);
        EXPECT_TRUE(reporter_.GetReports().empty());
    }
}

TEST_F(DataSetFaultTest, ADataFileGoneAfterTheChecksFailsTheVersionCheckAsAnException) {
    fs::remove(Path(RegimenDataFile));
    KxCaught caught = CatchKx([this] { DataFilesOutOfDate(directory_.c_str()); });
    EXPECT_TRUE(caught.thrown);
    ExpectUnchangedBut(RegimenDataFile);
}

// ---- another process holds the data set's lock ---------------------------------------------

enum class Release { EndTransaction, ProcessKilled };

class LockedDataSetTest : public DataSetFaultTest,
                          public ::testing::WithParamInterface<Release> {};

// The child holds a writing transaction on the data set, as a search of another running copy
// does, until the parent says go; it then waits a moment and lets the lock go by ending the
// transaction, or dies holding it.
pid_t HoldTransaction(const std::string& path, Release how, int ready, int go) {
    pid_t child = ::fork();
    if (child != 0) return child;
    int code = 0;
    try {
        TXDFile file;
        file.Open(path.c_str(), kxIORead);
        KxTransaction* transaction = file.BeginTransaction(true);
        char c = 'R';
        if (::write(ready, &c, 1) != 1) ::_exit(3);
        if (::read(go, &c, 1) != 1) ::_exit(4);
        ::usleep(300 * 1000);
        if (how == Release::ProcessKilled) ::kill(::getpid(), SIGKILL);
        file.EndTransaction(transaction);
        file.Close();
    } catch (...) {
        code = 2;
    }
    ::_exit(code);
}

TEST_P(LockedDataSetTest, ASearchWaitsForTheLockAndThenFindsEverything) {
    Deadline deadline;
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    pid_t child = HoldTransaction(Path(DrugDataFile), GetParam(), ready[1], go[0]);
    ASSERT_GT(child, 0);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(::write(go[1], &c, 1), 1);

    auto start = std::chrono::steady_clock::now();
    std::vector<int16_t> found = SearchDrugs();
    auto waited = std::chrono::steady_clock::now() - start;
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);

    if (GetParam() == Release::EndTransaction) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    } else {
        EXPECT_TRUE(WIFSIGNALED(status));
    }
    EXPECT_GE(waited, std::chrono::milliseconds(250)) << "the search did not wait for the lock";
    EXPECT_EQ(found, (std::vector<int16_t>{4, 2, 3}));
    EXPECT_TRUE(reporter_.GetReports().empty());
    ExpectUnchangedBut("");
}

INSTANTIATE_TEST_SUITE_P(Release, LockedDataSetTest,
                         ::testing::Values(Release::EndTransaction, Release::ProcessKilled),
                         [](const ::testing::TestParamInfo<Release>& p) {
                             return p.param == Release::EndTransaction ? "EndTransaction"
                                                                       : "ProcessKilled";
                         });

// Another program that keeps the lock (a neighbour's, or one that hangs) made every search
// wait for ever and the desktop program freeze. The wait has a limit, and whoever shows it is
// told when it begins and ends.
std::vector<bool> g_waits;
void RecordWait(bool waiting) { g_waits.push_back(waiting); }

TEST_F(DataSetFaultTest, ASearchGivesUpWhenAnotherProgramKeepsTheLock) {
    Deadline deadline;
    EXPECT_EQ(KxIOSystem::GetLockWaitMilliseconds(), 30000);
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    pid_t child = HoldTransaction(Path(DrugDataFile), Release::EndTransaction, ready[1], go[0]);
    ASSERT_GT(child, 0);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);

    KxIOSystem::SetLockWaitMilliseconds(2000);
    KxIOSystem::SetLockWaitObserver(RecordWait);
    g_waits.clear();
    auto start = std::chrono::steady_clock::now();
    std::vector<int16_t> found = SearchDrugs();
    auto waited = std::chrono::steady_clock::now() - start;
    KxIOSystem::SetLockWaitObserver(nullptr);
    KxIOSystem::SetLockWaitMilliseconds(-1);

    ASSERT_EQ(::write(go[1], &c, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);

    EXPECT_TRUE(found.empty());
    EXPECT_GE(waited, std::chrono::milliseconds(2000));
    EXPECT_LT(waited, std::chrono::seconds(8));
    EXPECT_EQ(g_waits, (std::vector<bool>{true, false}));
    ASSERT_EQ(reporter_.GetReports().size(), 1u);
    EXPECT_EQ(std::string(reporter_.GetReports()[0].message.GetCString()),
              "The data set \"" + Path(DrugDataFile) +
                  "\" is in use: another program holds its lock and has not released it within "
                  "2 seconds.  Try again when that program has finished.");
    // Once the other program is done, the next search finds everything.
    reporter_.Clear();
    EXPECT_EQ(SearchDrugs(), (std::vector<int16_t>{4, 2, 3}));
    EXPECT_TRUE(reporter_.GetReports().empty());
}

// ---- history and settings on a disk that cannot take them ------------------------------------

// A small memory file system of our own, which can be filled or made read-only; both work for
// a privileged user too, unlike permission bits. Mounting needs that privilege, so without it
// the tests that need one are skipped.
class SmallDisk {
public:
    explicit SmallDisk(const char* sSize) {
        std::string options = std::string("size=") + sSize + ",mode=0755";
        mounted_ = ::mount("tarvio-test", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Path() const { return dir_.path(); }
    std::string operator/(const std::string& name) const { return dir_ / name; }

    bool SetReadOnly(bool readOnly) {
        unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
        return ::mount("tarvio-test", dir_.path().c_str(), "tmpfs", flags, nullptr) == 0;
    }
    // Takes every free byte, so that the next byte written anywhere on the disk fails.
    bool Fill() {
        int fd = ::open((dir_ / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return false;
        std::vector<char> block(4096, 'f');
        ssize_t written = 0;
        while ((written = ::write(fd, block.data(), block.size())) > 0) {
        }
        const bool full = written < 0 && errno == ENOSPC;
        ::close(fd);
        return full;
    }
    void Free() { fs::remove(dir_ / "filler"); }

private:
    kxtest::TempDir dir_;
    bool mounted_ = false;
};

class DiskFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!disk_.Mounted()) GTEST_SKIP() << "mounting a small file system needs privilege";
        savedHistory_ = HistoryDirectory;
        HistoryDirectory = (disk_.Path() + "/").c_str();
    }
    void TearDown() override {
        if (disk_.Mounted()) HistoryDirectory = savedHistory_;
    }

    std::string HistoryFile() const { return disk_ / "History.txt"; }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(disk_.Path()))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    void SetHistory(const std::vector<std::string>& items) {
        history_.GetHistoryItems().clear();
        for (const std::string& item : items) history_.GetHistoryItems().push_back(item.c_str());
    }
    std::vector<std::string> HistoryItems() const {
        std::vector<std::string> items;
        for (const KxString& item : history_.GetHistoryItems())
            items.emplace_back(item.GetCString());
        return items;
    }

    SmallDisk disk_{"256k"};
    KxString savedHistory_;
    TvRecordingReporter reporter_;
    TvHistory history_{reporter_};
};

TEST_F(DiskFaultTest, HistoryOnAFullDiskIsReportedAndTheOldFileStaysWhole) {
    WriteFile(HistoryFile(), "Gemcitabine; Paclitaxel ");
    ASSERT_TRUE(disk_.Fill());
    SetHistory({"Gemcitabine", "Paclitaxel", std::string(5000, 'x')});
    history_.SaveHistory();

    ASSERT_EQ(reporter_.GetErrorCount(), 1);
    const auto* report = reporter_.GetFirstError();
    EXPECT_NE(std::string(report->message.GetCString()).find("No space left on device"),
              std::string::npos)
        << report->message.GetCString();
    EXPECT_EQ(LastLine(report->callpath), "SaveHistory() of TfrmMain");
    EXPECT_EQ(ReadFile(HistoryFile()), "Gemcitabine; Paclitaxel ");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"History.txt", "filler"}));
    EXPECT_EQ(HistoryItems().size(), 3u);

    // With room again the same history is saved.
    disk_.Free();
    reporter_.Clear();
    history_.SaveHistory();
    EXPECT_TRUE(reporter_.GetReports().empty());
    EXPECT_EQ(ReadFile(HistoryFile()), "Gemcitabine; Paclitaxel; " + std::string(5000, 'x') + " ");
}

TEST_F(DiskFaultTest, HistoryOnAReadOnlyDiskWarnsAndStillLoads) {
    WriteFile(HistoryFile(), "Gemcitabine; Paclitaxel ");
    ASSERT_TRUE(disk_.SetReadOnly(true));
    SetHistory({"Cisplatin"});
    history_.SaveHistory();
    ASSERT_EQ(reporter_.GetReports().size(), 1u);
    EXPECT_FALSE(reporter_.GetReports()[0].isError);
    EXPECT_EQ(std::string(reporter_.GetReports()[0].message.GetCString()),
              "Cannot save history.  The file " + HistoryFile() +
                  " is currently 'Read-Only.'\nChange the history file location or turn off "
                  "history feature to stop seeing this message.");
    history_.LoadHistory();
    EXPECT_EQ(HistoryItems(), (std::vector<std::string>{"Gemcitabine", "Paclitaxel"}));
    EXPECT_EQ(reporter_.GetReports().size(), 1u);
    ASSERT_TRUE(disk_.SetReadOnly(false));
}

// The settings file lives on the small disk through XDG_CONFIG_HOME.
class SettingsDiskFaultTest : public DiskFaultTest {
protected:
    void SetUp() override {
        DiskFaultTest::SetUp();
        if (IsSkipped()) return;
        { tvRegistry registry; }
        tvRegistry::SetColor(0x123456, ColorRole::Text);
        before_ = ReadFile(SettingsFile());
    }
    std::string SettingsFile() const { return disk_ / "tarvio/registry.reg"; }
    std::vector<std::string> SettingsEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(disk_ / "tarvio"))
            names.push_back(entry.path().filename());
        return names;
    }

    kxtest::EnvGuard config_{"XDG_CONFIG_HOME", disk_.Path()};
    std::string before_;
};

TEST_F(SettingsDiskFaultTest, AWriteThatCannotBeMadeIsReportedAndTheOldFileServes) {
    struct Case {
        const char* what;
        std::function<bool()> fault;
        std::function<bool()> undo;
        const char* error;
    } cases[] = {
        {"full disk", [this] { return disk_.Fill(); }, [this] { disk_.Free(); return true; },
         "No space left on device"},
        {"read-only disk", [this] { return disk_.SetReadOnly(true); },
         [this] { return disk_.SetReadOnly(false); }, "Read-only file system"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.fault());
        KxCaught caught = CatchKx([] { tvRegistry::SetColor(0x654321, ColorRole::Text); });
        EXPECT_TRUE(caught.thrown);
        EXPECT_EQ(caught.message.rfind("Could not write the settings file \"" + SettingsFile() +
                                           "\": ",
                                       0),
                  0u)
            << caught.message;
        EXPECT_NE(caught.message.find(c.error), std::string::npos) << caught.message;
        // The program reads on from the old file, and a new start finds it whole.
        EXPECT_EQ(tvRegistry::GetColor(ColorRole::Text), 0x123456);
        EXPECT_EQ(CatchKx([] { tvRegistry registry; }).thrown, false);
        EXPECT_EQ(ReadFile(SettingsFile()), before_);
        EXPECT_EQ(SettingsEntries(), std::vector<std::string>{"registry.reg"});
        ASSERT_TRUE(c.undo());
    }
    tvRegistry::SetColor(0x654321, ColorRole::Text);
    EXPECT_EQ(tvRegistry::GetColor(ColorRole::Text), 0x654321);
}

} // namespace
