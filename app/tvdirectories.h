// Where the program looks for its data sets and keeps its search history when the settings name
// no directory, and the choice of both at start-up. The program's own directory serves both in
// an unpacked or built copy; an installed copy's directory is not the user's to write, so its
// history goes to a directory of the user's own instead.
#pragma once

#include <cstdint>

#include "kxstring.h"

// The per-user directory of the program's files: ${XDG_DATA_HOME:-$HOME/.local/share}/tarvio/.
// Fails when neither XDG_DATA_HOME nor the home directory is known.
KxString TvUserDataDirectory();

// The history directory when the settings name none: sProgramDirectory (ending with the path
// separator) when the user may write there, else TvUserDataDirectory, created when missing. When
// it cannot be created, it is still the answer: the history dialog then reports it as any other
// directory that does not exist. Without a per-user directory, sProgramDirectory.
KxString TvDefaultHistoryDirectory(const KxString& sProgramDirectory);

// The directory a mode falls back to (the registry's directory numbers, which are also the
// directory dialog's modes): the program's own directory followed by DefaultDataSubdirectory for
// the data sets, TvDefaultHistoryDirectory of it for the history. Both end with the separator.
KxString TvDefaultUserDataPath(uint8_t uMode);

// Start-up: DataDirectory and HistoryDirectory from the settings, else their defaults. Returns
// whether the search history is used: option 0 is on and the history file is writable. The
// answer is stored back as option 0, so a missing or read-only history file turns the feature
// off for later runs too. Failures pass on with their callees' lines; the caller adds its own.
bool TvLoadUserDataPaths();
