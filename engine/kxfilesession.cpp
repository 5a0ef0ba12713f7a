#include "kxfilesession.h"

#include "kxengineexceptions.h"

namespace {
constexpr const char* kClass = "KxFileSession";
}

KxFileSession::KxFileSession(KxFile& file, const char* sFileName, uint32_t ulMode,
                             bool forWriting)
    : m_file(file) {
    KX_TRY
        m_file.Open(sFileName, ulMode);
        try {
            m_transaction = m_file.BeginTransaction(forWriting);
        } catch (...) {
            try {
                m_file.Close();
            } catch (...) {
            }
            throw;
        }
    KX_CATCH_STD("KxFileSession()", kClass)
}

KxFileSession::~KxFileSession() {
    if (m_finished) return;
    try {
        Finish();
    } catch (...) {
    }
}

void KxFileSession::Finish() {
    KX_TRY
        if (m_finished) throw KxTransactionException("No transaction in process.", kClass);
        m_finished = true;
        try {
            m_file.EndTransaction(m_transaction);
        } catch (...) {
            try {
                m_file.Close();
            } catch (...) {
            }
            throw;
        }
        m_file.Close();
    KX_CATCH_STD("Finish()", kClass)
}
