// One transaction over an opened data set, ended and closed on every path.
//
// The application reads a data set as open, begin a transaction, read, end it, close. Written by
// hand at each reader, an exception between the two ends leaves the file open and its lock held
// until the KxFile goes away; this guard ends both when it goes out of scope.
#pragma once

#include <cstdint>

#include "kxfile.h"

class KxFileSession {
public:
    // Opens the file by name with the mode and begins a transaction (for writing by default:
    // the readers hold the exclusive lock while they read, so no writer changes the records
    // under them). A failure to begin closes the file again.
    KxFileSession(KxFile& file, const char* sFileName, uint32_t ulMode = kxIORead,
                  bool forWriting = true);
    KxFileSession(const KxFileSession&) = delete;
    KxFileSession& operator=(const KxFileSession&) = delete;
    // Ends the transaction and closes the file when Finish was not called, ignoring failures:
    // the exception already on its way is the one to report.
    ~KxFileSession();

    // Ends the transaction and closes the file, reporting their failures; the file is closed
    // even when ending the transaction fails. Once only.
    void Finish();

private:
    KxFile& m_file;
    KxTransaction* m_transaction = nullptr;
    bool m_finished = false;
};
