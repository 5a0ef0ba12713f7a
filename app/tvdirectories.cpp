#include "tvdirectories.h"

#include <optional>
#include <string>

#include "kxexception.h"
#include "kxplatform_env.h"
#include "kxplatform_file.h"
#include "kxplatform_path.h"
#include "tvappstate.h"
#include "tvhistory.h"
#include "tvregistry.h"

namespace {

constexpr const char* kUnit = "tvdirectories";

KxString ProgramDirectory() {
    std::optional<std::string> directory = kxplatform::ExecutableDirectory();
    if (!directory)
        KxGenerateSystemException("Could not find the program's own directory -- ", false,
                                  "TvDefaultUserDataPath()");
    return KxString(directory->c_str());
}

} // namespace

KxString TvUserDataDirectory() {
    KX_TRY
        std::optional<std::string> directory = kxplatform::UserDataDirectory();
        if (!directory)
            KxGenerateException("There is no directory for the search history: neither "
                                "XDG_DATA_HOME nor the home directory is known",
                                "TvUserDataDirectory()");
        KxString path(directory->c_str());
        path << "tarvio" << kxplatform::kPathSeparator;
        return path;
    KX_CATCH("TvUserDataDirectory()", kUnit)
}

KxString TvDefaultHistoryDirectory(const KxString& sProgramDirectory) {
    KX_TRY
        // Read-only also when nobody has write permission, so that a privileged user's copy
        // under a read-only tree is treated as installed too.
        if (!kxplatform::IsReadOnly(sProgramDirectory.GetCString()).value_or(true))
            return sProgramDirectory;
        if (!kxplatform::UserDataDirectory()) return sProgramDirectory;
        KxString own = TvUserDataDirectory();
        kxplatform::CreateDirectories(own.GetCString(), 0700);
        return own;
    KX_CATCH("TvDefaultHistoryDirectory()", kUnit)
}

KxString TvDefaultUserDataPath(uint8_t uMode) {
    KX_TRY
        KxString program = ProgramDirectory();
        if (uMode == tvRegistry::kHistoryDirectory) return TvDefaultHistoryDirectory(program);
        program << DefaultDataSubdirectory;
        return program;
    KX_CATCH("TvDefaultUserDataPath()", kUnit)
}

bool TvLoadUserDataPaths() {
    KxString path;
    if (tvRegistry::GetUserDataPath(path, tvRegistry::kDataDirectory))
        DataDirectory = path;
    else
        DataDirectory = TvDefaultUserDataPath(tvRegistry::kDataDirectory);
    path.Clear();
    if (tvRegistry::GetUserDataPath(path, tvRegistry::kHistoryDirectory))
        HistoryDirectory = path;
    else
        HistoryDirectory = TvDefaultUserDataPath(tvRegistry::kHistoryDirectory);
    bool useHistory = tvRegistry::GetOption(tvRegistry::kHistoryOption) != 0 &&
                      FileIsWritable(TvHistory::GetHistoryFileName());
    tvRegistry::SetOption(useHistory ? 1 : 0, tvRegistry::kHistoryOption);
    return useHistory;
}
