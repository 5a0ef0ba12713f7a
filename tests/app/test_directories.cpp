#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "kxplatform_path.h"
#include "platform/platform_fixture.h"
#include "tvappstate.h"
#include "tvdirectories.h"
#include "tvregistry.h"

namespace {

using kxtest::EnvGuard;
using kxtest::TempDir;
using kxtest::WriteFile;

class DirectoriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedData_ = DataDirectory;
        savedHistory_ = HistoryDirectory;
        std::filesystem::create_directory(dir_ / "config");
    }
    void TearDown() override {
        DataDirectory = savedData_;
        HistoryDirectory = savedHistory_;
    }
    std::string Directory(const std::string& name, mode_t mode = 0755) {
        std::string directory = dir_ / name;
        std::filesystem::create_directories(directory);
        ::chmod(directory.c_str(), mode);
        return directory + "/";
    }

    TempDir dir_;
    EnvGuard config_{"XDG_CONFIG_HOME", dir_ / "config"};
    KxString savedData_;
    KxString savedHistory_;
};

TEST_F(DirectoriesTest, HistoryStaysBesideTheProgramOnlyWhereTheUserMayWrite) {
    WriteFile(dir_ / "plain-file", "");
    const struct {
        const char* name;
        std::string program;
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::string expected;
        bool created;  // the answer exists as a directory afterwards
    } cases[] = {
        {"unpacked copy", Directory("unpacked"), dir_ / "xdg", dir_ / "home", Directory("unpacked"),
         true},
        // No write permission for anybody binds a privileged user too.
        {"installed copy", Directory("installed", 0555), dir_ / "xdg", dir_ / "home",
         dir_ / "xdg/tarvio/", true},
        {"no XDG_DATA_HOME", Directory("installed", 0555), std::nullopt, dir_ / "home",
         dir_ / "home/.local/share/tarvio/", true},
        {"relative XDG_DATA_HOME", Directory("installed", 0555), std::string("rel"),
         dir_ / "home", dir_ / "home/.local/share/tarvio/", true},
        {"program directory gone", dir_ / "gone/", dir_ / "xdg", dir_ / "home",
         dir_ / "xdg/tarvio/", true},
        // Left for the history dialog to report as a directory that does not exist.
        {"per-user directory cannot be made", Directory("installed", 0555),
         dir_ / "plain-file", dir_ / "home", dir_ / "plain-file/tarvio/", false},
    };
    for (const auto& c : cases) {
        EnvGuard xdg("XDG_DATA_HOME", c.xdg);
        EnvGuard home("HOME", c.home);
        EXPECT_EQ(TvDefaultHistoryDirectory(c.program.c_str()).GetCString(), c.expected) << c.name;
        EXPECT_EQ(std::filesystem::is_directory(c.expected), c.created) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "unpacked/tarvio")) << "nothing made beside it";
    EXPECT_FALSE(std::filesystem::exists(dir_ / "rel"));
    ::chmod((dir_ / "installed").c_str(), 0755);
}

TEST_F(DirectoriesTest, ExistingPerUserDirectoryKeepsItsHistory) {
    EnvGuard xdg("XDG_DATA_HOME", dir_ / "xdg");
    std::string own = Directory("xdg/tarvio", 0750);
    WriteFile(own + "History.txt", "FOLFOX; cisplatin ");
    EXPECT_EQ(TvDefaultHistoryDirectory(Directory("installed", 0555).c_str()).GetCString(), own);
    EXPECT_EQ(kxtest::ReadFile(own + "History.txt"), "FOLFOX; cisplatin ");
    struct stat st {};
    ASSERT_EQ(::stat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u) << "an existing directory is left as it is";
    ::chmod((dir_ / "installed").c_str(), 0755);
}

TEST_F(DirectoriesTest, StartUpTakesStoredDirectoriesElseTheDefaults) {
    std::string program = kxplatform::ExecutableDirectory().value();

    // Nothing stored: the program's own (writable) directory, and no history without a file.
    bool hadHistory = std::filesystem::exists(program + "History.txt");
    tvRegistry::SetupRegistry();
    EXPECT_FALSE(TvLoadUserDataPaths());
    EXPECT_EQ(DataDirectory.GetCString(), program + "Data/");
    EXPECT_EQ(HistoryDirectory.GetCString(), program);
    EXPECT_EQ(tvRegistry::GetOption(tvRegistry::kHistoryOption), 0);
    EXPECT_EQ(std::filesystem::exists(program + "History.txt"), hadHistory);

    std::string data = Directory("data");
    std::string history = Directory("history");
    tvRegistry::SetUserDataPath(data.c_str(), tvRegistry::kDataDirectory);
    tvRegistry::SetUserDataPath(history.c_str(), tvRegistry::kHistoryDirectory);
    tvRegistry::SetOption(1, tvRegistry::kHistoryOption);
    WriteFile(history + "History.txt", "");
    EXPECT_TRUE(TvLoadUserDataPaths());
    EXPECT_EQ(DataDirectory.GetCString(), data);
    EXPECT_EQ(HistoryDirectory.GetCString(), history);
    EXPECT_EQ(tvRegistry::GetOption(tvRegistry::kHistoryOption), 1);

    // The option stays on only while the history file can be written.
    std::filesystem::remove(history + "History.txt");
    EXPECT_FALSE(TvLoadUserDataPaths());
    EXPECT_EQ(tvRegistry::GetOption(tvRegistry::kHistoryOption), 0);
}

} // namespace
