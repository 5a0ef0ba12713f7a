// A pass over every data record of a shipped data set, as the readers beside the two searches
// (suggestions, the regimens of a drug) make it: under one transaction, records 2 to the last
// (record 1 holds the data version), each with its number as the application's 16-bit one.
#pragma once

#include <cstdint>

#include "kxblob.h"
#include "kxfilesession.h"
#include "kxrecord.h"
#include "kxstring.h"
#include "txdfile.h"

// visit(const KxFileRecord& record, int16_t number, KxBlob& blob) for each record; the blob is
// scratch the visit may read fields into. A data set of more records than the 16-bit numbers
// reach fails to open before anything is sized by its count.
template <typename Visit> void TvForEachDataRecord(const KxString& sDataFileName, Visit visit) {
    TXDFile file;
    file.SetRecordLimit(INT16_MAX);
    KxFileSession session(file, sDataFileName);
    const int32_t count = file.GetNumberOfRecords();
    KxBlob blob;
    for (int32_t r = 2; r <= count; ++r) {
        file.GotoRecord(r);
        visit(*file.GetCurrentRecord(), static_cast<int16_t>(r), blob);
    }
    session.Finish();
}
