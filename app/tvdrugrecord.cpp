#include "tvdrugrecord.h"

#include "kxblob.h"
#include "kxexception.h"
#include "kxfilesession.h"
#include "kxrecord.h"
#include "kxtokenizer.h"
#include "txdfile.h"

namespace {

constexpr const char* kClass = "TvDrugRecord";

static_assert(
    [] {
        for (int16_t f = 0; f < kDrugColumnCount; ++f)
            if (kDrugFields[f].number != f) return false;
        return true;
    }(),
    "the drug fields are listed by number");

} // namespace

void TvCheckDataRecordNumber(const KxFile& file, const char* sFileName, int32_t lRecord,
                             const char* sSource) {
    int32_t count = file.GetNumberOfRecords();
    if (lRecord < 2 || lRecord > count)
        KxGenerateException("%s holds records 2 to %d; record %d is not one of them.", sSource,
                            sFileName, static_cast<int>(count), static_cast<int>(lRecord));
}

void TvDrugRecord::Load(const KxString& sDataFileName, int32_t lRecord) {
    KX_TRY
        m_filled.fill(false);
        m_reached = false;
        TXDFile file;
        KxFileSession session(file, sDataFileName);
        TvCheckDataRecordNumber(file, sDataFileName, lRecord, kClass);
        file.GotoRecord(lRecord);
        KxBlob blob;
        Read(*file.GetCurrentRecord(), blob);
        session.Finish();
    KX_CATCH_STD("Load()", kClass)
}

void TvDrugRecord::Read(const KxFileRecord& record, KxBlob& blob) {
    KX_TRY
        m_filled.fill(false);
        m_reached = true;
        KxString remarks;
        for (int16_t f = 0; f < kDrugFieldCount; ++f) {
            // The window reads every searched field, the one it does not show included.
            if (!kDrugFields[f].searched) continue;
            record.GetBLOB(static_cast<uint16_t>(f), blob);
            KxString text(blob.GetText());
            if (text == kEmptyFieldText) text.Clear();
            const TvDrugBox box = kDrugFields[f].box;
            if (box == TvDrugBox::NSCNumber) {
                KxString numbers;
                KxStringTokenizer parts(text, ";");
                while (parts.GetRemainingTokenCount() > 0)
                    numbers << parts.GetNextToken() << "\n";
                text = numbers;
            } else if (box == TvDrugBox::Remarks) {
                if (!text.IsEmpty()) remarks << text << "\n";
                text = remarks;
            }
            if (box != TvDrugBox::None) {
                m_texts[Index(box)] = text;
                m_filled[Index(box)] = true;
            }
            // The remarks box follows every field read, as far as the remarks have come.
            m_texts[Index(TvDrugBox::Remarks)] = remarks;
            m_filled[Index(TvDrugBox::Remarks)] = true;
        }
    KX_CATCH_STD("Read()", kClass)
}
