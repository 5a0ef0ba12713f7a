/*
 * Keeps a sorted index over one field of a KxFile. Each distinct field value is a KxIndexKey
 * holding the numbers of the records with that value, either as a sorted array or, past a size
 * limit, as a KxSet. KxIndex keeps the key pointers in ascending value order in m_keys, and can
 * keep two more structures over the same keys: a case-folded alternate order and a KxInverseIndex
 * from each record to its key. Edits from the file go through KxIndex, which keeps all three in
 * step. Builds and reads fill a separate KxIndex and Swap it in last, so a failure leaves the
 * current index as it was.
 */
#include "kxindex.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kxengineexceptions.h"
#include "kxfield.h"
#include "kxfile.h"
#include "kxio.h"
#include "kxmemstream.h"
#include "kxrecord.h"
#include "kxreplace.h"
#include "kxstream.h"

namespace {

// Class names passed to KxGenerateException and the KX_CATCH macros, so each error names the class
// it came from.
constexpr const char* kKey = "KxIndexKey";
constexpr const char* kInverse = "KxInverseIndex";
constexpr const char* kIndex = "KxIndex";

// Text keys shorter than this take this many bytes in an index file.
constexpr int32_t kShortTextBytes = 8;
// The zero bytes after a longer text key.
constexpr int32_t kTextPadding = 2;

// The fewest bytes a record list can take in an index file: the shorter array form holds a
// 6-byte header, the count and the index base.
constexpr uint64_t kMinimumListBytes = 6 + 4 + 4;
// A set's runs stand for at most 255 bytes of 8 records each in 2 bytes.
constexpr int64_t kRecordsPerRunPair = 255 * 8;

// Used wherever a result or mask set must cover exactly the record count of a key or index. This
// set's size goes first in the message.
[[noreturn]] void ThrowNotSameSize(int32_t lThis, int32_t lOther, const char* sClass) {
    KxGenerateException(
        "The sets are not the same size; this set has %d records and the other set has %d",
        sClass, lThis, lOther);
}

// Reads the single kind and flag bytes of the index file format; WriteByte below is its
// counterpart.
uint8_t ReadByte(KxInputStreamInterface& stream) {
    uint8_t b = 0;
    stream.Read(&b, 1, true);
    return b;
}

void WriteByte(KxOutputStreamInterface& stream, uint8_t b) { stream.Write(&b, 1); }

// The second order: ASCII case folded, ties in the first order, so that it is total.
bool AlternateLess(const KxIndexKey* a, const KxIndexKey* b) {
    // Values equal when case-folded, such as "ABC" and "abc", fall back to IsLessThan. The keys in
    // m_keys have distinct values, so two different keys never tie, and lower_bound with this
    // order lands on the exact key.
    int c = a->GetValue().CompareAlternate(b->GetValue());
    if (c != 0) return c < 0;
    return a->GetValue().IsLessThan(b->GetValue());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// KxIndexKey

KxIndexKey::KxIndexKey(KxRecordKey* pValue, int32_t lRecordCount)
    : m_value(pValue), m_recordCount(lRecordCount) {
    // A new key holds no records; the count is the number of record positions its record list must
    // cover. A null value or a negative count is refused with an exception.
    KX_TRY
        if (pValue == nullptr) KxGenerateException("Null pointer passed to KxIndexKey", kKey);
        if (lRecordCount < 0)
            KxGenerateException("Invalid (negative) record count %d", kKey,
                                static_cast<int>(lRecordCount));
    KX_CATCH("Constructor", kKey)
}

// A deep copy: the value is cloned and a set is copied into a new KxSet, so the copy shares
// neither with the original.
KxIndexKey::KxIndexKey(const KxIndexKey& other)
    : KxArrayPointerObject(), m_recordCount(other.m_recordCount) {
    KX_TRY
        m_value.reset(other.m_value->Clone());
        m_array = other.m_array;
        if (other.m_set) m_set = std::make_unique<KxSet>(*other.m_set);
    KX_CATCH_STD("Copy Constructor", kKey)
}

KxIndexKey::~KxIndexKey() = default;

KxIndexKey* KxIndexKey::Clone() const {
    KX_TRY
        return new KxIndexKey(*this);
    KX_CATCH_STD("Clone()", kKey)
}

// Counts the records the key holds, from whichever form is active (set when m_set is non-null,
// array otherwise).
int32_t KxIndexKey::GetCount() const {
    KX_TRY
        return m_set ? m_set->GetCount() : m_array.GetCount();
    KX_CATCH("GetCount()", kKey)
}

// m_array is kept in ascending order by every method that changes it, which is what allows the
// binary search.
bool KxIndexKey::HasRecord(int32_t lRecord) const {
    KX_TRY
        if (m_set) return m_set->IsInSet(lRecord);
        return std::binary_search(m_array.begin(), m_array.end(), lRecord);
    KX_CATCH("HasRecord()", kKey)
}

// A compressed set is read through a copy made into caller-supplied storage, so the stored set
// stays compressed; an uncompressed set is returned directly. The returned reference may point at
// copy, so copy must outlive its use.
const KxSet& KxIndexKey::ReadableSet(KxSet& copy) const {
    if (!m_set->IsCompressed()) return *m_set;
    copy = *m_set;
    return copy;
}

void KxIndexKey::GetRecords(KxVector<int32_t>& records) const {
    KX_TRY
        records.clear();
        if (!m_set) {
            records = m_array;
            return;
        }
        KxSet copy;
        const KxSet& set = ReadableSet(copy);
        // GetNextInSet(0) gives the first member and 0 ends the walk, since record numbers start
        // at 1. The records come out ascending, as in the array form.
        for (int32_t r = set.GetNextInSet(0); r != 0; r = set.GetNextInSet(r)) records.push_back(r);
    KX_CATCH_STD("GetRecords()", kKey)
}

// A key can lag behind the index's record count, because records appended at the end are not
// pushed into every key. GrowTo brings the key up to lRecordCount before use and never shrinks it.
// It is const, so m_recordCount and m_set change through const access.
void KxIndexKey::GrowTo(int32_t lRecordCount) const {
    KX_TRY
        if (lRecordCount <= m_recordCount) return;
        // The array form needs only the new count, since no added position holds a record. A set
        // of size 13 grown to 30 gets positions 14, 15 and 16 singly, reaching a byte boundary at
        // 16, then positions 17 to 30 as one appended KxSet(14).
        if (m_set) {
            KxSet& set = *m_set;
            // Single positions up to a byte boundary, then the rest in one piece.
            while (set.GetSize() < lRecordCount && set.GetSize() % 8 != 0)
                set.AddToSet(set.GetSize() + 1, false);
            // ByteAppend receives only the positions still missing, each of them outside the set.
            if (set.GetSize() < lRecordCount) set.ByteAppend(KxSet(lRecordCount - set.GetSize()));
        }
        // Updated for both forms, and after the set is extended, so the count and the set size
        // agree again.
        m_recordCount = lRecordCount;
    KX_CATCH("GrowTo()", kKey)
}

// Opens a new position lRecord and moves every later record up by one; the record now at lRecord
// is not in the key. Valid positions run from 1 to count + 1, and the INT32_MAX test keeps the
// count from overflowing. The key must already be grown to the index's count, as
// KxIndex::InsertRecord does first.
void KxIndexKey::InsertRecord(int32_t lRecord) {
    KX_TRY
        if (lRecord < 1 || lRecord > m_recordCount + 1 || m_recordCount == INT32_MAX)
            KxGenerateException("Record %d is not a new position of a key of %d records", kKey,
                                static_cast<int>(lRecord), static_cast<int>(m_recordCount));
        if (m_set) {
            m_set->AddToSet(lRecord, false);
        } else {
            // Records at or after lRecord move up, which keeps the array sorted: [2, 5, 9] with 5
            // inserted becomes [2, 6, 10].
            for (auto it = std::lower_bound(m_array.begin(), m_array.end(), lRecord);
                 it != m_array.end(); ++it)
                ++*it;
        }
        ++m_recordCount;
    KX_CATCH("InsertRecord()", kKey)
}

// Adds one record to the key; a record already present is left alone. The record must lie in
// 1..m_recordCount.
void KxIndexKey::SetRecord(int32_t lRecord) {
    KX_TRY
        if (lRecord < 1 || lRecord > m_recordCount)
            KxGenerateException("Record %d is not in a key of %d records", kKey,
                                static_cast<int>(lRecord), static_cast<int>(m_recordCount));
        if (m_set) {
            m_set->SelectRecord(lRecord, true);
            return;
        }
        // lower_bound serves both the duplicate test and the insertion point that keeps the array
        // sorted.
        auto it = std::lower_bound(m_array.begin(), m_array.end(), lRecord);
        if (it != m_array.end() && *it == lRecord) return;
        // The array holds at most GetArrayLimit(m_recordCount) records; the one after that moves
        // them all to a set. The set is fully built before m_set is replaced, so a failure while
        // building leaves the array form intact.
        if (m_array.GetCount() >= GetArrayLimit(m_recordCount)) {
            auto set = std::make_unique<KxSet>(m_recordCount);
            for (int32_t r : m_array) set->SelectRecord(r, true);
            set->SelectRecord(lRecord, true);
            m_set = std::move(set);
            // Swapping with an empty vector releases the array's storage, which clear() would
            // keep.
            KxVector<int32_t>().swap(m_array);
            return;
        }
        m_array.insert(it, lRecord);
    KX_CATCH_STD("SetRecord()", kKey)
}

// Removes a record without shifting any others, and reports whether the key is now empty so the
// caller can drop it. A record the key does not hold changes nothing. A set never turns back into
// an array here.
bool KxIndexKey::ClearRecordIsEmpty(int32_t lRecord) {
    KX_TRY
        if (m_set) {
            if (m_set->IsInSet(lRecord)) m_set->SelectRecord(lRecord, false);
            return m_set->GetCount() == 0;
        }
        auto it = std::lower_bound(m_array.begin(), m_array.end(), lRecord);
        if (it != m_array.end() && *it == lRecord) m_array.erase(it);
        return m_array.empty();
    KX_CATCH("ClearRecordIsEmpty()", kKey)
}

// Removes a record position: the record leaves the key if present, and every higher record moves
// down by one. The return value tells the caller whether the key is now empty.
bool KxIndexKey::DeleteRecordIsEmpty(int32_t lRecord) {
    KX_TRY
        if (lRecord < 1 || lRecord > m_recordCount)
            KxGenerateException("Record %d is not in a key of %d records", kKey,
                                static_cast<int>(lRecord), static_cast<int>(m_recordCount));
        if (m_set) {
            m_set->DeleteFromSet(lRecord);
        } else {
            // erase returns the element after the removed one, so the loop below lowers only
            // higher records: [2, 6, 10] with 6 deleted becomes [2, 9].
            auto it = std::lower_bound(m_array.begin(), m_array.end(), lRecord);
            if (it != m_array.end() && *it == lRecord) it = m_array.erase(it);
            for (; it != m_array.end(); ++it) --*it;
        }
        --m_recordCount;
        return GetCount() == 0;
    KX_CATCH("DeleteRecordIsEmpty()", kKey)
}

// ORs this key's records into result, keeping what result already holds. result must have the
// key's record count, so a lagging key must be grown first, as the searches do.
void KxIndexKey::GetSet(KxSet& result) const {
    KX_TRY
        if (result.GetSize() != m_recordCount)
            ThrowNotSameSize(result.GetSize(), m_recordCount, kKey);
        if (m_set) {
            KxSet copy;
            result.OrSet(ReadableSet(copy));
            return;
        }
        for (int32_t r : m_array) result.SelectRecord(r, true);
    KX_CATCH("GetSet()", kKey)
}

// As GetSet above, but only records also in mask are added; mask must have the same size.
void KxIndexKey::GetSet(KxSet& result, const KxSet& mask) const {
    KX_TRY
        if (result.GetSize() != m_recordCount)
            ThrowNotSameSize(result.GetSize(), m_recordCount, kKey);
        if (mask.GetSize() != m_recordCount) ThrowNotSameSize(mask.GetSize(), m_recordCount, kKey);
        if (m_set) {
            KxSet copy;
            result.MaskedOrSet(ReadableSet(copy), mask);
            return;
        }
        for (int32_t r : m_array)
            if (mask.IsInSet(r)) result.SelectRecord(r, true);
    KX_CATCH("GetSet()", kKey)
}

// The set is written to memory and read back because a written set is stored compressed and a read
// set keeps that form. Array keys and sets already compressed are left alone.
void KxIndexKey::Compress() {
    KX_TRY
        if (!m_set || m_set->IsCompressed()) return;
        // A set is stored compressed, and a set read back stays so until it is used.
        KxMemoryStream stream;
        // Write and Read on the same stream must agree, so Rewind is needed between them.
        m_set->Write(stream);
        stream.Rewind();
        auto compressed = std::make_unique<KxSet>();
        compressed->Read(stream);
        m_set = std::move(compressed);
    KX_CATCH_STD("Compress()", kKey)
}

// A kind byte comes first: 1 for a set, 0 for an array. Read checks for exactly these two values.
void KxIndexKey::Write(KxOutputStreamInterface& stream) const {
    KX_TRY
        WriteByte(stream, m_set ? 1 : 0);
        if (m_set) {
            m_set->Write(stream);
        } else {
            // The base index is changed on a copy so m_array itself is untouched; Read sets the
            // same base after reading.
            KxVector<int32_t> array(m_array);
            array.SetBaseIndex(0);
            array.WriteAsArray(stream);
        }
    KX_CATCH_STD("Write()", kKey)
}

// m_recordCount must already be set, because the stored list is checked against it. The new list
// replaces the current one only after every check passes, so a damaged list leaves the key as it
// was.
void KxIndexKey::Read(KxInputStreamInterface& stream) {
    KX_TRY
        uint8_t kind = ReadByte(stream);
        // The stored set's size must equal the key's count, the same rule GetSet enforces.
        if (kind == 1) {
            auto set = std::make_unique<KxSet>();
            set->Read(stream);
            if (set->GetSize() != m_recordCount)
                KxGenerateException("A key of %d records holds a set of %d records", kKey,
                                    static_cast<int>(m_recordCount),
                                    static_cast<int>(set->GetSize()));
            m_set = std::move(set);
            KxVector<int32_t>().swap(m_array);
            return;
        }
        if (kind != 0)
            KxGenerateException("Invalid record list kind %d", kKey, static_cast<int>(kind));
        // An array from the file is checked rather than trusted: each record must lie in
        // 1..m_recordCount, and after sorting no record may appear twice.
        KxVector<int32_t> array;
        array.Read(stream);
        array.SetBaseIndex(0);
        for (int32_t r : array)
            if (r < 1 || r > m_recordCount)
                KxGenerateException("Record %d is not in a key of %d records", kKey,
                                    static_cast<int>(r), static_cast<int>(m_recordCount));
        // Sorting restores the ascending order HasRecord and SetRecord rely on, whatever order the
        // file stored.
        std::sort(array.begin(), array.end());
        auto twice = std::adjacent_find(array.begin(), array.end());
        if (twice != array.end())
            KxGenerateException("Record %d is listed twice in a key", kKey,
                                static_cast<int>(*twice));
        m_array.swap(array);
        m_set.reset();
    KX_CATCH_STD("Read()", kKey)
}

// ---------------------------------------------------------------------------------------------
// KxInverseIndex

KxInverseIndex::KxInverseIndex(int32_t lRecordCount) {
    // Holds one slot per record, slot r - 1 for record r, and null marks a record without a key. A
    // negative count is refused.
    KX_TRY
        if (lRecordCount < 0)
            KxGenerateException("Invalid (negative) record count %d", kInverse,
                                static_cast<int>(lRecordCount));
        m_keys.assign(static_cast<size_t>(lRecordCount), nullptr);
    KX_CATCH_STD("Constructor", kInverse)
}

// lLast is the highest valid number: the record count for lookups, one more for InsertRecord,
// where a record may be appended.
void KxInverseIndex::CheckRecord(int32_t lRecord, int32_t lLast) const {
    if (lRecord < 1 || lRecord > lLast)
        KxGenerateException("Record %d is not in an inverse index of %d records", kInverse,
                            static_cast<int>(lRecord), static_cast<int>(GetRecordCount()));
}

// Unlike FindKey, a record with no key here is an error rather than a null result.
KxIndexKey* KxInverseIndex::GetKey(int32_t lRecord) const {
    KX_TRY
        KxIndexKey* key = FindKey(lRecord);
        if (key == nullptr)
            KxGenerateException("No key set for record %d", kInverse, static_cast<int>(lRecord));
        return key;
    KX_CATCH("GetKey()", kInverse)
}

// Returns null for a record whose slot was never set; out-of-range numbers throw.
KxIndexKey* KxInverseIndex::FindKey(int32_t lRecord) const {
    KX_TRY
        CheckRecord(lRecord, GetRecordCount());
        return m_keys[static_cast<size_t>(lRecord - 1)];
    KX_CATCH("FindKey()", kInverse)
}

void KxInverseIndex::SetKey(int32_t lRecord, KxIndexKey* pKey) {
    KX_TRY
        CheckRecord(lRecord, GetRecordCount());
        m_keys[static_cast<size_t>(lRecord - 1)] = pKey;
    KX_CATCH("SetKey()", kInverse)
}

// The new slot starts null and later slots move up by one, matching KxIndexKey::InsertRecord.
void KxInverseIndex::InsertRecord(int32_t lRecord) {
    KX_TRY
        CheckRecord(lRecord, GetRecordCount() + 1);
        m_keys.insert(m_keys.begin() + (lRecord - 1), nullptr);
    KX_CATCH_STD("InsertRecord()", kInverse)
}

// Later slots move down by one, matching KxIndexKey::DeleteRecordIsEmpty.
void KxInverseIndex::DeleteRecord(int32_t lRecord) {
    KX_TRY
        CheckRecord(lRecord, GetRecordCount());
        m_keys.erase(m_keys.begin() + (lRecord - 1));
    KX_CATCH_STD("DeleteRecord()", kInverse)
}

// ---------------------------------------------------------------------------------------------
// KxIndex: construction

KxIndex::KxIndex(char type, int16_t wLength, int32_t lRecordCount)
    : m_type(type), m_recordCount(lRecordCount) {
    // An empty index of a given type and length: it has a record count but no keys, inverse index
    // or alternate order. The prototype key is cloned for every value the index later handles.
    KX_TRY
        if (lRecordCount < 0)
            KxGenerateException("Invalid (negative) record count %d", kIndex,
                                static_cast<int>(lRecordCount));
        m_prototype.reset(KxRecordKey::NewKey(type, wLength));
    KX_CATCH_STD("Constructor", kIndex)
}

KxIndex::KxIndex(KxFile& file, uint16_t uwFieldIndex, KxProgressReport* pProgress)
    : m_type(0), m_recordCount(0) {
    KX_TRY
        const KxField& field = file.FieldGetInfo(uwFieldIndex);
        m_type = field.GetType();
        // StraightBuild keeps only the inverse and alternate structures the index already has.
        // Here it has neither, so the inverse index is built afterwards if the field asks for one.
        m_prototype.reset(KxRecordKey::NewKey(field.GetType(), field.GetLength()));
        StraightBuild(file, uwFieldIndex, pProgress);
        if (field.GetUseInverseIndex()) BuildInverseIndex(pProgress);
    KX_CATCH_STD("Constructor", kIndex)
}

KxIndex::~KxIndex() = default;

// Exchanges every member; the builds and Read use it to commit a finished index in one step that
// cannot throw.
void KxIndex::Swap(KxIndex& other) noexcept {
    std::swap(m_type, other.m_type);
    std::swap(m_recordCount, other.m_recordCount);
    m_prototype.swap(other.m_prototype);
    m_keys.Swap(other.m_keys);
    m_alternate.swap(other.m_alternate);
    m_inverse.swap(other.m_inverse);
    std::swap(m_modified, other.m_modified);
}

// The alternate order and inverse index point into the keys, so they are dropped first. The record
// count and modified flag stay as they are.
void KxIndex::Clear() {
    m_alternate.reset();
    m_inverse.reset();
    m_keys.clear();
}

// The caller owns the returned clone; the callers in this file wrap it in a unique_ptr straight
// away.
KxRecordKey* KxIndex::NewKey() const {
    KX_TRY
        return m_prototype->Clone();
    KX_CATCH_STD("NewKey()", kIndex)
}

// Keys are numbered from 0 in ascending value order, the same numbers GetKeyNumber returns.
const KxIndexKey& KxIndex::GetKey(int32_t lKey) const {
    KX_TRY
        return *m_keys.At(lKey);
    KX_CATCH("GetKey()", kIndex)
}

// ---------------------------------------------------------------------------------------------
// Finding keys

int32_t KxIndex::LowerBound(const KxRecordKey& value) const {
    // Gives the position of the first key whose value is not less than value, or the key count if
    // all are smaller. With values [3, 7, 9], 7 gives 1, 8 gives 2 and 10 gives 3.
    auto it = std::lower_bound(m_keys.begin(), m_keys.end(), &value,
                               [](const KxIndexKey* key, const KxRecordKey* v) {
                                   return key->GetValue().IsLessThan(*v);
                               });
    return static_cast<int32_t>(it - m_keys.begin());
}

int32_t KxIndex::UpperBound(const KxRecordKey& value) const {
    // Gives the position of the first key whose value is greater than value. Paired with
    // LowerBound it spans an inclusive range: with [3, 7, 9], low 4 and high 9 give 1 and 3,
    // covering 7 and 9.
    auto it = std::upper_bound(m_keys.begin(), m_keys.end(), &value,
                               [](const KxRecordKey* v, const KxIndexKey* key) {
                                   return v->IsLessThan(key->GetValue());
                               });
    return static_cast<int32_t>(it - m_keys.begin());
}

int32_t KxIndex::AlternateLowerBound(const KxRecordKey& value) const {
    // Compares by the case-folded order alone, without AlternateLess's tie-break, so the bounds
    // take in every case variant: searching "abc" spans both "ABC" and "abc". m_alternate must
    // exist; ForEachMatch checks that.
    auto it = std::lower_bound(m_alternate->begin(), m_alternate->end(), &value,
                               [](const KxIndexKey* key, const KxRecordKey* v) {
                                   return key->GetValue().CompareAlternate(*v) < 0;
                               });
    return static_cast<int32_t>(it - m_alternate->begin());
}

int32_t KxIndex::AlternateUpperBound(const KxRecordKey& value) const {
    // upper_bound wants "value before key", which is the same test as key compared greater than
    // value.
    auto it = std::upper_bound(m_alternate->begin(), m_alternate->end(), &value,
                               [](const KxRecordKey* v, const KxIndexKey* key) {
                                   return key->GetValue().CompareAlternate(*v) > 0;
                               });
    return static_cast<int32_t>(it - m_alternate->begin());
}

// As in the inverse index, lLast lets InsertRecord accept one past the current count.
void KxIndex::CheckRecord(int32_t lRecord, int32_t lLast) const {
    if (lRecord < 1 || lRecord > lLast)
        KxGenerateException("Record %d is not in an index of %d records", kIndex,
                            static_cast<int>(lRecord), static_cast<int>(m_recordCount));
}

// Every result and mask set must have exactly as many positions as the index has records.
void KxIndex::CheckResult(const KxSet& set) const {
    if (set.GetSize() != m_recordCount) ThrowNotSameSize(set.GetSize(), m_recordCount, kIndex);
}

namespace {
// A value of another type or length is refused before it can be compared with the index's keys.
void CheckValueKind(const KxRecordKey& prototype, const KxRecordKey& value) {
    if (value.GetType() != prototype.GetType() || value.GetLength() != prototype.GetLength())
        KxGenerateException(
            "A key of type '%c' and length %hd does not fit an index of type '%c' and length %hd",
            kIndex, value.GetType(), value.GetLength(), prototype.GetType(),
            prototype.GetLength());
}
} // namespace

// Returns the key with this value, adding an empty one sized to the index's record count at its
// sorted place if none exists. A new key is not entered in the inverse index; the caller does
// that.
KxIndexKey& KxIndex::FindOrAddKey(const KxRecordKey& value) {
    int32_t position = LowerBound(value);
    if (position < m_keys.GetCount() &&
        m_keys[static_cast<size_t>(position)]->GetValue().IsEqual(value))
        return *m_keys[static_cast<size_t>(position)];
    auto key = std::make_unique<KxIndexKey>(value.Clone(), m_recordCount);
    // Room is reserved while the new key is still held by the unique_ptr, so a failed allocation
    // throws with no key leaked and neither array changed.
    m_keys.reserve(m_keys.size() + 1);
    if (m_alternate) m_alternate->reserve(m_alternate->size() + 1);
    KxIndexKey* added = key.get();
    // Nothing below can fail: both vectors have room.
    m_keys.insert(m_keys.begin() + position, key.release());
    if (m_alternate) AddToAlternate(added);
    return *added;
}

// Inserts at the place given by AlternateLess, keeping m_alternate sorted in the same order
// BuildAlternateOrderArray uses.
void KxIndex::AddToAlternate(KxIndexKey* pKey) {
    auto it = std::lower_bound(m_alternate->begin(), m_alternate->end(), pKey, AlternateLess);
    m_alternate->insert(it, pKey);
}

// The order is total over distinct values, so lower_bound lands on pKey itself; the pointer test
// makes a key not present a no-op.
void KxIndex::RemoveFromAlternate(KxIndexKey* pKey) {
    auto it = std::lower_bound(m_alternate->begin(), m_alternate->end(), pKey, AlternateLess);
    if (it != m_alternate->end() && *it == pKey) m_alternate->erase(it);
}

// Takes the key out of both arrays only when it is the key found at its value's position;
// otherwise nothing happens. Inverse slots that point at it are left for the caller to clear.
void KxIndex::RemoveKey(KxIndexKey* pKey) {
    int32_t position = LowerBound(pKey->GetValue());
    if (position >= m_keys.GetCount() || m_keys[static_cast<size_t>(position)] != pKey) return;
    if (m_alternate) RemoveFromAlternate(pKey);
    m_keys.erase(m_keys.cbegin() + position);
}

// With an inverse index this is a direct lookup. Without one, each key is asked in turn, so the
// cost grows with the number of keys. A record no key holds gives null.
KxIndexKey* KxIndex::KeyOfRecord(int32_t lRecord) const {
    if (m_inverse) return m_inverse->FindKey(lRecord);
    for (KxIndexKey* key : m_keys)
        if (key->HasRecord(lRecord)) return key;
    return nullptr;
}

// Gives the position in ascending order of the key that holds the record, or -1 if no key does.
int32_t KxIndex::GetKeyNumber(int32_t lRecord) const {
    KX_TRY
        CheckRecord(lRecord, m_recordCount);
        KxIndexKey* key = KeyOfRecord(lRecord);
        if (key == nullptr) return -1;
        return LowerBound(key->GetValue());
    KX_CATCH("GetKeyNumber()", kIndex)
}

// ---------------------------------------------------------------------------------------------
// Searches

template <typename Visit>
void KxIndex::ForEachMatch(const KxRecordKey& low, const KxRecordKey* pHigh, bool alternate,
                           Visit visit) const {
    // Visits matching keys in three ways. The alternate order takes every key from low to high
    // case-folded, or those equal to low when pHigh is null. The first order with no high visits
    // at most the one key equal to low. A range visits keys from low to high, both ends included.
    // If low sorts after high, nothing is visited.
    CheckValueKind(*m_prototype, low);
    if (pHigh != nullptr) CheckValueKind(*m_prototype, *pHigh);
    if (alternate) {
        if (!m_alternate)
            KxGenerateException("Cannot search on the given order; no alternate key array.",
                                kIndex);
        const KxRecordKey& high = pHigh != nullptr ? *pHigh : low;
        int32_t first = AlternateLowerBound(low), last = AlternateUpperBound(high);
        for (int32_t i = first; i < last; ++i) visit(*(*m_alternate)[static_cast<size_t>(i)]);
        return;
    }
    if (pHigh == nullptr) {
        int32_t position = LowerBound(low);
        if (position < m_keys.GetCount() &&
            m_keys[static_cast<size_t>(position)]->GetValue().IsEqual(low))
            visit(*m_keys[static_cast<size_t>(position)]);
        return;
    }
    int32_t first = LowerBound(low), last = UpperBound(*pHigh);
    for (int32_t i = first; i < last; ++i) visit(*m_keys[static_cast<size_t>(i)]);
}

// Adds the records of each matching key to result without clearing it first, so repeated calls
// build a union. Each key is grown first because GetSet needs its size to equal the index's record
// count.
void KxIndex::Search(const KxRecordKey& low, const KxRecordKey* pHigh, KxSet& result,
                     bool alternate) const {
    KX_TRY
        CheckResult(result);
        ForEachMatch(low, pHigh, alternate, [&](const KxIndexKey& key) {
            key.GrowTo(m_recordCount);
            key.GetSet(result);
        });
    KX_CATCH("Search()", kIndex)
}

// As Search, but only records also in mask are added; mask must also have the index's record
// count.
void KxIndex::MaskedSearch(const KxRecordKey& low, const KxRecordKey* pHigh, KxSet& result,
                           const KxSet& mask, bool alternate) const {
    KX_TRY
        CheckResult(result);
        CheckResult(mask);
        ForEachMatch(low, pHigh, alternate, [&](const KxIndexKey& key) {
            key.GrowTo(m_recordCount);
            key.GetSet(result, mask);
        });
    KX_CATCH("MaskedSearch()", kIndex)
}

// Raw values are loaded into fresh clones of the prototype, so they must be in the form SetRaw
// expects for this index's type and length. A null pHigh makes this an exact search.
void KxIndex::Search(const void* pLow, const void* pHigh, KxSet& result, bool alternate) const {
    KX_TRY
        std::unique_ptr<KxRecordKey> low(NewKey()), high;
        low->SetRaw(pLow);
        if (pHigh != nullptr) {
            high.reset(NewKey());
            high->SetRaw(pHigh);
        }
        Search(*low, high.get(), result, alternate);
    KX_CATCH_STD("Search()", kIndex)
}

void KxIndex::MaskedSearch(const void* pLow, const void* pHigh, KxSet& result, const KxSet& mask,
                           bool alternate) const {
    KX_TRY
        std::unique_ptr<KxRecordKey> low(NewKey()), high;
        low->SetRaw(pLow);
        if (pHigh != nullptr) {
            high.reset(NewKey());
            high->SetRaw(pHigh);
        }
        MaskedSearch(*low, high.get(), result, mask, alternate);
    KX_CATCH_STD("MaskedSearch()", kIndex)
}

// An exact search: no high value is passed.
void KxIndex::SearchExact(const KxRecordKey& value, KxSet& result, bool alternate) const {
    KX_TRY
        Search(value, nullptr, result, alternate);
    KX_CATCH("SearchExact()", kIndex)
}

// An inclusive range from low to high.
void KxIndex::SearchRange(const KxRecordKey& low, const KxRecordKey& high, KxSet& result,
                          bool alternate) const {
    KX_TRY
        Search(low, &high, result, alternate);
    KX_CATCH("SearchRange()", kIndex)
}

void KxIndex::MaskExact(const KxRecordKey& value, KxSet& result, const KxSet& mask,
                        bool alternate) const {
    KX_TRY
        MaskedSearch(value, nullptr, result, mask, alternate);
    KX_CATCH("MaskExact()", kIndex)
}

// As SearchRange, limited to records in mask.
void KxIndex::MaskRange(const KxRecordKey& low, const KxRecordKey& high, KxSet& result,
                        const KxSet& mask, bool alternate) const {
    KX_TRY
        MaskedSearch(low, &high, result, mask, alternate);
    KX_CATCH("MaskRange()", kIndex)
}

// ---------------------------------------------------------------------------------------------
// Keeping step with the file

void KxIndex::SetRecord(int32_t lRecord, const KxRecordKey& value) {
    // Gives a record the key for value. The old key is found only through the inverse index;
    // without one the record is expected to have no key yet, which ModifyRecord and InsertRecord
    // arrange.
    KX_TRY
        CheckValueKind(*m_prototype, value);
        CheckRecord(lRecord, m_recordCount);
        KxIndexKey* old = m_inverse ? m_inverse->FindKey(lRecord) : nullptr;
        if (old != nullptr && old->GetValue().IsEqual(value)) return;
        // Whether the key existed is noted before FindOrAddKey, so a failure below removes only a
        // key this call created and leaves no empty key behind.
        int32_t position = LowerBound(value);
        bool existed = position < m_keys.GetCount() &&
                       m_keys[static_cast<size_t>(position)]->GetValue().IsEqual(value);
        KxIndexKey& key = FindOrAddKey(value);
        try {
            key.GrowTo(m_recordCount);
            key.SetRecord(lRecord);
        } catch (...) {
            if (!existed) RemoveKey(&key);
            throw;
        }
        // Only once the new key holds the record are the inverse slot moved and the old key
        // cleared, and the old key dropped if that left it empty.
        m_modified = true;
        if (m_inverse) m_inverse->SetKey(lRecord, &key);
        if (old != nullptr && old->ClearRecordIsEmpty(lRecord)) RemoveKey(old);
    KX_CATCH_STD("SetRecord()", kIndex)
}

// Loads the raw value into a clone of the prototype, then proceeds as the KxRecordKey overload.
void KxIndex::SetRecord(int32_t lRecord, const void* pValue) {
    KX_TRY
        std::unique_ptr<KxRecordKey> value(NewKey());
        value->SetRaw(pValue);
        SetRecord(lRecord, *value);
    KX_CATCH_STD("SetRecord()", kIndex)
}

// Unlike SetRecord, finds the old key even without an inverse index, by scanning the keys. A value
// equal to the current one changes nothing.
void KxIndex::ModifyRecord(int32_t lRecord, const KxRecordKey& value) {
    KX_TRY
        CheckValueKind(*m_prototype, value);
        CheckRecord(lRecord, m_recordCount);
        KxIndexKey* old = KeyOfRecord(lRecord);
        if (old != nullptr && old->GetValue().IsEqual(value)) return;
        if (old != nullptr) {
            // Taken out first, so that SetRecord sees a record without a key.
            old->GrowTo(m_recordCount);
            if (old->ClearRecordIsEmpty(lRecord)) RemoveKey(old);
            if (m_inverse) m_inverse->SetKey(lRecord, nullptr);
            m_modified = true;
        }
        SetRecord(lRecord, value);
    KX_CATCH("ModifyRecord()", kIndex)
}

// Inserts lRecord, anywhere from 1 to count + 1, with its value. The INT32_MAX check comes before
// any change, so a full index is refused unchanged.
void KxIndex::InsertRecord(int32_t lRecord, const KxRecordKey& value) {
    KX_TRY
        CheckValueKind(*m_prototype, value);
        CheckRecord(lRecord, m_recordCount + 1);
        if (m_recordCount == INT32_MAX)
            KxGenerateException("An index can not hold more than %d records", kIndex, INT32_MAX);
        // The inverse slot is opened first, so SetRecord later finds a null old key for the new
        // record.
        if (m_inverse) m_inverse->InsertRecord(lRecord);
        // A record appended at the end moves nothing: the keys grow when next used.
        if (lRecord <= m_recordCount) {
            // Inserting record 4 into 10 records moves every key's records from 4 up by one; the
            // new record 4 belongs to no key until SetRecord.
            for (KxIndexKey* key : m_keys) {
                key->GrowTo(m_recordCount);
                key->InsertRecord(lRecord);
            }
        }
        // The count goes up before SetRecord, whose range check must accept lRecord.
        ++m_recordCount;
        m_modified = true;
        try {
            SetRecord(lRecord, value);
        } catch (...) {
            // A failed SetRecord is undone by deleting the new position again; an error from that
            // is dropped so the original exception reaches the caller.
            try {
                DeleteRecord(lRecord);
            } catch (...) {
            }
            throw;
        }
    KX_CATCH("InsertRecord()", kIndex)
}

// Removes a record position from every key and from the inverse index; higher records move down by
// one. The holder is found first, because after the shift the number lRecord names a different
// record.
void KxIndex::DeleteRecord(int32_t lRecord) {
    KX_TRY
        CheckRecord(lRecord, m_recordCount);
        KxIndexKey* holder = KeyOfRecord(lRecord);
        for (KxIndexKey* key : m_keys) {
            key->GrowTo(m_recordCount);
            key->DeleteRecordIsEmpty(lRecord);
        }
        --m_recordCount;
        m_modified = true;
        if (m_inverse) m_inverse->DeleteRecord(lRecord);
        // Only the holder lost a record, so it is the one key that can have become empty.
        if (holder != nullptr && holder->GetCount() == 0) RemoveKey(holder);
    KX_CATCH("DeleteRecord()", kIndex)
}

// ---------------------------------------------------------------------------------------------
// Building

void KxIndex::StraightBuild(KxFile& file, uint16_t uwFieldIndex, KxProgressReport* pProgress) {
    // Reads the field of every record, sorts the values and groups equal ones into keys, building
    // a new index that replaces this one only at the end. The field must match the index's type
    // and length.
    KX_TRY
        const KxField& field = file.FieldGetInfo(uwFieldIndex);
        if (field.GetType() != m_type || field.GetLength() != GetLength())
            KxGenerateException(
                "Field %hu of type '%c' and length %hd can not fill an index of type '%c' and "
                "length %hd",
                kIndex, uwFieldIndex, field.GetType(), field.GetLength(), m_type, GetLength());
        int32_t count = file.GetNumberOfRecords();
        KxString base(file.GetBaseName());
        if (pProgress != nullptr) {
            KxString task, detail;
            task.printf("Indexing %d records...", static_cast<int>(count));
            detail.printf("Field \"%s\" of \"%s\"", field.GetName(), base.GetCString());
            pProgress->SetTask(task);
            pProgress->SetDetail(detail);
            pProgress->SetRange(0, count);
        }

        // The values are gathered and sorted once, rather than each inserted in turn into the
        // growing key array, which would cost time quadratic in the number of distinct values.
        struct Entry {
            std::unique_ptr<KxRecordKey> value;
            int32_t record;
        };
        std::vector<Entry> entries;
        entries.reserve(static_cast<size_t>(count));
        std::unique_ptr<KxFileRecord> scratch(file.GetNewRecord());
        int32_t current = file.GetCurrentRecordNumber();
        // Scanning moves the file's current record, so this goes back to the one current before
        // the build. Zero or a number past the end means there is nothing to go back to.
        auto putBack = [&] {
            if (current > 0 && current <= file.GetNumberOfRecords())
                file.GotoRecord(current, scratch.get());
        };
        try {
            for (int32_t r = 1; r <= count; ++r) {
                file.GotoRecord(r, scratch.get());
                std::unique_ptr<KxRecordKey> value(NewKey());
                value->Load(*scratch, uwFieldIndex);
                entries.push_back(Entry{std::move(value), r});
                // Progress is reported every kxProgressStep records. A false Continue cancels the
                // build with KxFileCanceledException, and the index stays as it was.
                if (r % kxProgressStep == 0 && pProgress != nullptr) {
                    pProgress->SetPosition(r);
                    if (!pProgress->Continue()) {
                        KxString message;
                        message.printf(
                            "Build of index on field \"%s\" of file \"%s\" was halted by user.",
                            field.GetName(), base.GetCString());
                        throw KxFileCanceledException(message, kIndex);
                    }
                }
            }
        } catch (...) {
            // An error while going back is dropped so the original exception reaches the caller.
            try {
                putBack();
            } catch (...) {
            }
            throw;
        }
        putBack();

        // Records 1 to 4 with values b, a, b, a sort to a(2), a(4), b(1), b(3), giving key a with
        // [2, 4] and key b with [1, 3].
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            return a.value->IsLessThan(*b.value);
        });
        KxIndex built(m_type, GetLength(), count);
        int32_t limit = KxIndexKey::GetArrayLimit(count);
        for (size_t i = 0; i < entries.size();) {
            size_t end = i + 1;
            while (end < entries.size() && entries[end].value->IsEqual(*entries[i].value)) ++end;
            auto key = std::make_unique<KxIndexKey>(entries[i].value.release(), count);
            // Records in increasing order: the stable sort kept the order of the scan.
            if (static_cast<int64_t>(end - i) > limit) {
                auto set = std::make_unique<KxSet>(count);
                for (size_t j = i; j < end; ++j) set->SelectRecord(entries[j].record, true);
                key->m_set = std::move(set);
            } else {
                key->m_array.reserve(end - i);
                for (size_t j = i; j < end; ++j) key->m_array.push_back(entries[j].record);
            }
            // push_back comes before release, so if it throws the key is still owned and freed.
            built.m_keys.push_back(key.get());
            key.release();
            i = end;
        }
        // The new index gets an inverse index or alternate order only if this one had it, and
        // built counts as modified until written.
        bool inverse = m_inverse != nullptr, alternate = m_alternate != nullptr;
        if (inverse) built.BuildInverseIndex(nullptr);
        if (alternate) built.BuildAlternateOrderArray();
        built.m_modified = true;
        Swap(built);
    KX_CATCH_STD("StraightBuild()", kIndex)
}

// Builds the same index as StraightBuild by appending each record through InsertRecord, which
// keeps the inverse index and alternate order up to date as it goes. Each new value is inserted
// into the sorted key array in turn. The new index replaces this one only on success.
void KxIndex::IterativeBuild(KxFile& file, uint16_t uwFieldIndex, KxProgressReport* pProgress) {
    KX_TRY
        const KxField& field = file.FieldGetInfo(uwFieldIndex);
        if (field.GetType() != m_type || field.GetLength() != GetLength())
            KxGenerateException(
                "Field %hu of type '%c' and length %hd can not fill an index of type '%c' and "
                "length %hd",
                kIndex, uwFieldIndex, field.GetType(), field.GetLength(), m_type, GetLength());
        int32_t count = file.GetNumberOfRecords();
        KxString base(file.GetBaseName());
        if (pProgress != nullptr) {
            KxString task, detail;
            task.printf("Indexing %d records...", static_cast<int>(count));
            detail.printf("Field \"%s\" of \"%s\"", field.GetName(), base.GetCString());
            pProgress->SetTask(task);
            pProgress->SetDetail(detail);
            pProgress->SetRange(0, count);
        }
        KxIndex built(m_type, GetLength(), 0);
        if (m_inverse) built.m_inverse = std::make_unique<KxInverseIndex>(0);
        if (m_alternate) built.m_alternate = std::make_unique<KxVector<KxIndexKey*>>();
        std::unique_ptr<KxFileRecord> scratch(file.GetNewRecord());
        // One value is reused for every record; FindOrAddKey stores its own clone, so later loads
        // do not change stored keys.
        std::unique_ptr<KxRecordKey> value(NewKey());
        int32_t current = file.GetCurrentRecordNumber();
        auto putBack = [&] {
            if (current > 0 && current <= file.GetNumberOfRecords())
                file.GotoRecord(current, scratch.get());
        };
        try {
            for (int32_t r = 1; r <= count; ++r) {
                file.GotoRecord(r, scratch.get());
                value->Load(*scratch, uwFieldIndex);
                // Record r is always one past built's count, so nothing shifts and the keys are
                // grown only when next used.
                built.InsertRecord(r, *value);
                if (r % kxProgressStep == 0 && pProgress != nullptr) {
                    pProgress->SetPosition(r);
                    if (!pProgress->Continue()) {
                        KxString message;
                        message.printf(
                            "Build of index on field \"%s\" of file \"%s\" was halted by user.",
                            field.GetName(), base.GetCString());
                        throw KxFileCanceledException(message, kIndex);
                    }
                }
            }
        } catch (...) {
            try {
                putBack();
            } catch (...) {
            }
            throw;
        }
        putBack();
        built.m_modified = true;
        Swap(built);
    KX_CATCH_STD("IterativeBuild()", kIndex)
}

// Maps each record to the key holding it by walking every key's records; records no key holds keep
// a null slot. Progress counts keys, not records. The new inverse index replaces the old one only
// once complete, so a cancel keeps the old one.
void KxIndex::BuildInverseIndex(KxProgressReport* pProgress) {
    KX_TRY
        if (pProgress != nullptr) {
            KxString task;
            task.printf("Building inverse index for %d keys...",
                        static_cast<int>(m_keys.GetCount()));
            pProgress->SetTask(task);
            pProgress->SetRange(0, m_keys.GetCount());
        }
        auto inverse = std::make_unique<KxInverseIndex>(m_recordCount);
        KxVector<int32_t> records;
        for (int32_t k = 0; k < m_keys.GetCount(); ++k) {
            KxIndexKey* key = m_keys[static_cast<size_t>(k)];
            key->GrowTo(m_recordCount);
            key->GetRecords(records);
            for (int32_t r : records) inverse->SetKey(r, key);
            if ((k + 1) % kxProgressStep == 0 && pProgress != nullptr) {
                pProgress->SetPosition(k + 1);
                if (!pProgress->Continue())
                    throw KxFileCanceledException("Build of inverse index interrupted by user.",
                                                  kIndex);
            }
        }
        m_inverse = std::move(inverse);
    KX_CATCH_STD("BuildInverseIndex()", kIndex)
}

void KxIndex::DropInverseIndex() { m_inverse.reset(); }

// Copies the key pointers and sorts them by AlternateLess, so the alternate order always holds the
// same keys as m_keys.
void KxIndex::BuildAlternateOrderArray() {
    KX_TRY
        auto alternate = std::make_unique<KxVector<KxIndexKey*>>(m_keys.begin(), m_keys.end());
        std::stable_sort(alternate->begin(), alternate->end(), AlternateLess);
        m_alternate = std::move(alternate);
    KX_CATCH_STD("BuildAlternateOrderArray()", kIndex)
}

// Checks the index against the file: matching field and record count, strictly ascending keys with
// no empty one, key counts adding up to the record count, and an alternate order of the right
// size. Then each record's value must lead to a key holding that record, which is also its inverse
// slot. The record test stops at the first mismatch.
bool KxIndex::Verify(KxFile& file, uint16_t uwFieldIndex) const {
    KX_TRY
        const KxField& field = file.FieldGetInfo(uwFieldIndex);
        if (field.GetType() != m_type || field.GetLength() != GetLength()) return false;
        if (file.GetNumberOfRecords() != m_recordCount) return false;
        int64_t held = 0;
        for (int32_t k = 0; k < m_keys.GetCount(); ++k) {
            const KxIndexKey& key = *m_keys[static_cast<size_t>(k)];
            if (k > 0 && !m_keys[static_cast<size_t>(k - 1)]->GetValue().IsLessThan(key.GetValue()))
                return false;
            key.GrowTo(m_recordCount);
            int32_t n = key.GetCount();
            if (n == 0) return false;
            held += n;
        }
        // Each record is also checked below to be in its own value's key, so with the counts
        // adding up no record can be held by two keys.
        if (held != m_recordCount) return false;
        if (m_alternate && m_alternate->GetCount() != m_keys.GetCount()) return false;
        std::unique_ptr<KxFileRecord> scratch(file.GetNewRecord());
        std::unique_ptr<KxRecordKey> value(NewKey());
        int32_t current = file.GetCurrentRecordNumber();
        bool same = true;
        for (int32_t r = 1; r <= m_recordCount && same; ++r) {
            file.GotoRecord(r, scratch.get());
            value->Load(*scratch, uwFieldIndex);
            int32_t position = LowerBound(*value);
            same = position < m_keys.GetCount() &&
                   m_keys[static_cast<size_t>(position)]->GetValue().IsEqual(*value) &&
                   m_keys[static_cast<size_t>(position)]->HasRecord(r) &&
                   (!m_inverse || m_inverse->FindKey(r) == m_keys[static_cast<size_t>(position)]);
        }
        // Goes back to the file's current record, as the builds do.
        if (current > 0 && current <= file.GetNumberOfRecords())
            file.GotoRecord(current, scratch.get());
        return same;
    KX_CATCH_STD("Verify()", kIndex)
}

// ---------------------------------------------------------------------------------------------
// Index files

void KxIndex::WriteKeyValue(KxOutputStreamInterface& stream, const KxRecordKey& value) const {
    // Text values are followed by zero bytes so a short value takes kShortTextBytes in all: length
    // 5 gets 3 zero bytes, length 20 gets kTextPadding. A negative length counts as 0. Other types
    // are written as they are.
    value.Write(stream);
    if (!value.IsText()) return;
    int32_t length = std::max<int16_t>(value.GetLength(), 0);
    static const unsigned char zeros[kShortTextBytes] = {};
    if (length >= kShortTextBytes)
        stream.Write(zeros, kTextPadding);
    else
        stream.Write(zeros, static_cast<uint32_t>(kShortTextBytes - length));
}

// A short text value is read as the full kShortTextBytes at once and parsed from memory, so the
// stream moves past the padding whatever value.Read consumes. Longer text skips kTextPadding bytes
// after the value, without checking them.
void KxIndex::ReadKeyValue(KxInputStreamInterface& stream, KxRecordKey& value) const {
    if (!value.IsText()) {
        value.Read(stream);
        return;
    }
    int32_t length = std::max<int16_t>(value.GetLength(), 0);
    if (length >= kShortTextBytes) {
        value.Read(stream);
        unsigned char padding[kTextPadding];
        stream.Read(padding, kTextPadding, true);
        return;
    }
    unsigned char bytes[kShortTextBytes];
    stream.Read(bytes, kShortTextBytes, true);
    KxMemoryStream text(bytes, kShortTextBytes);
    value.Read(text);
}

// Writes the header, type byte, length, record count and key count, then each key's value and
// record list in ascending order. Version 420 and later add the inverse index, and 510 adds the
// alternate order, each as a flag byte and, if set, an array of key positions.
void KxIndex::Write(KxOutputStreamInterface& stream, int16_t wVersion) const {
    KX_TRY
        if (wVersion != kxVersion400 && wVersion != kxVersion420 && wVersion != kxVersion510)
            KxGenerateException("Index files can not be written with version %hd", kIndex,
                                wVersion);
        stream.WriteKxHeader(kxHeaderType, wVersion);
        WriteByte(stream, static_cast<uint8_t>(m_type));
        stream.WriteShort(GetLength());
        stream.WriteLong(m_recordCount);
        stream.WriteLong(m_keys.GetCount());
        for (const KxIndexKey* key : m_keys) {
            // Keys are grown first so each stored set has the index's record count, which Read
            // requires.
            key->GrowTo(m_recordCount);
            WriteKeyValue(stream, key->GetValue());
            key->Write(stream);
        }
        if (wVersion < kxVersion420) return;

        // Stored orders use a key's position in m_keys; the map finds that position for a pointer
        // without a search per record.
        std::unordered_map<const KxIndexKey*, int32_t> ordinals;
        if (m_inverse || m_alternate) {
            ordinals.reserve(m_keys.size());
            for (int32_t k = 0; k < m_keys.GetCount(); ++k)
                ordinals.emplace(m_keys[static_cast<size_t>(k)], k);
        }
        WriteByte(stream, m_inverse ? 1 : 0);
        if (m_inverse) {
            if (m_inverse->GetRecordCount() != m_recordCount)
                KxGenerateException("The inverse index has %d records, but the index has %d",
                                    kIndex, static_cast<int>(m_inverse->GetRecordCount()),
                                    static_cast<int>(m_recordCount));
            KxVector<int32_t> numbers;
            numbers.reserve(static_cast<size_t>(m_recordCount));
            // One position per record, from record 1 up; GetKey throws for a record with no key.
            for (int32_t r = 1; r <= m_recordCount; ++r)
                numbers.push_back(ordinals.at(m_inverse->GetKey(r)));
            numbers.WriteAsArray(stream);
        }
        if (wVersion < kxVersion510) return;
        WriteByte(stream, m_alternate ? 1 : 0);
        if (m_alternate) {
            KxVector<int32_t> numbers;
            numbers.reserve(m_alternate->size());
            for (const KxIndexKey* key : *m_alternate) {
                auto found = ordinals.find(key);
                if (found == ordinals.end())
                    KxGenerateException("Unable to find key %d in alternate index", kIndex,
                                        static_cast<int>(numbers.GetCount()));
                numbers.push_back(found->second);
            }
            numbers.WriteAsArray(stream);
        }
    KX_CATCH_STD("Write()", kIndex)
}

// Reads an index file into a new index and swaps it in only after every check passes, so a bad
// file leaves this index as it was. With acceptOtherRecordCount the file's record count replaces
// this index's; otherwise the two must match, as must type and length.
void KxIndex::Read(KxInputStreamInterface& stream, bool acceptOtherRecordCount) {
    KX_TRY
        KxString name;
        stream.GetStreamName(name);
        const char* file = name.GetCString();
        int16_t version = stream.ReadKxHeader(kxHeaderType);
        if (version != kxVersion400 && version != kxVersion420 && version != kxVersion510)
            KxGenerateException("Index file \"%s\" has unknown version %hd", kIndex, file, version);
        char type = static_cast<char>(ReadByte(stream));
        int16_t length = stream.ReadShort();
        int32_t records = stream.ReadLong();
        int32_t keyCount = stream.ReadLong();
        if (length != GetLength())
            KxGenerateException(
                "Index file \"%s\" has field length of %hd, but field length is %hd", kIndex, file,
                length, GetLength());
        if (!acceptOtherRecordCount && records != m_recordCount)
            KxGenerateException("Index file \"%s\" has %ld records, but file has %ld records",
                                kIndex, file, static_cast<long>(records),
                                static_cast<long>(m_recordCount));
        if (type != m_type)
            KxGenerateException(
                "Index file \"%s\" is for field of type '%c', but field  is of type '%c'", kIndex,
                file, type != 0 ? type : ' ', m_type);
        if (records < 0)
            KxGenerateException("Index file \"%s\" is damaged: %ld records", kIndex, file,
                                static_cast<long>(records));
        // Every key holds at least one record.
        if (keyCount < 0 || keyCount > records)
            KxGenerateException("Index file \"%s\" is damaged: %ld keys for %ld records", kIndex,
                                file, static_cast<long>(keyCount), static_cast<long>(records));
        // Counts the stream cannot hold are refused before anything is sized by them.
        uint64_t available = stream.GetBytesAvailable();
        // perKey is the size of one value, measured by writing a fresh prototype clone, plus the
        // kind byte and the shortest list. With values of 8 bytes that is 23, so 1000 keys need
        // 23000 bytes. Records need 2 bytes per 2040: 5000 records need 6.
        if (available != kxUnknownStreamLength) {
            std::unique_ptr<KxRecordKey> probe(NewKey());
            KxMemoryStream sized;
            WriteKeyValue(sized, *probe);
            uint64_t perKey = sized.GetSize() + 1 + kMinimumListBytes;
            uint64_t leastForRecords =
                records > 0 ? 2 * static_cast<uint64_t>((records + kRecordsPerRunPair - 1) /
                                                        kRecordsPerRunPair)
                            : 0;
            if (static_cast<uint64_t>(keyCount) * perKey > available || leastForRecords > available)
                KxGenerateException(
                    "Index file \"%s\" is truncated: %ld keys for %ld records in %llu bytes",
                    kIndex, file, static_cast<long>(keyCount), static_cast<long>(records),
                    static_cast<unsigned long long>(available));
        }

        KxIndex read(m_type, GetLength(), records);
        KxSet seen(records);
        // Keys must come strictly ascending, and seen keeps the records already claimed so that no
        // record gets two keys.
        for (int32_t k = 0; k < keyCount; ++k) {
            std::unique_ptr<KxRecordKey> value(NewKey());
            ReadKeyValue(stream, *value);
            if (k > 0 && !read.m_keys.back()->GetValue().IsLessThan(*value))
                KxGenerateException("Index file \"%s\" is damaged: key %ld is out of order",
                                    kIndex, file, static_cast<long>(k));
            auto key = std::make_unique<KxIndexKey>(value.release(), records);
            key->Read(stream);
            // Every record has exactly one key.
            if (key->IsSet()) {
                KxSet members(records);
                key->GetSet(members);
                KxSet overlap(members);
                overlap.AndSet(seen);
                if (overlap.GetCount() > 0)
                    KxGenerateException(
                        "Index file \"%s\" is damaged: record %d has more than one key", kIndex,
                        file, static_cast<int>(overlap.GetNextInSet(0)));
                if (members.GetCount() == 0)
                    KxGenerateException("Index file \"%s\" is damaged: key %ld holds no records",
                                        kIndex, file, static_cast<long>(k));
                seen.OrSet(members);
            } else {
                if (key->m_array.empty())
                    KxGenerateException("Index file \"%s\" is damaged: key %ld holds no records",
                                        kIndex, file, static_cast<long>(k));
                for (int32_t r : key->m_array) {
                    if (seen.IsInSet(r))
                        KxGenerateException(
                            "Index file \"%s\" is damaged: record %d has more than one key",
                            kIndex, file, static_cast<int>(r));
                    seen.SelectRecord(r, true);
                }
            }
            read.m_keys.push_back(key.get());
            key.release();
        }
        // Together with the overlap checks above, this makes every record belong to exactly one
        // key.
        if (seen.GetCount() != records)
            KxGenerateException("Index file \"%s\" is damaged: %ld of %ld records have a key",
                                kIndex, file, static_cast<long>(seen.GetCount()),
                                static_cast<long>(records));

        // Version 400 files stop after the keys; 420 adds the inverse flag and 510 the alternate
        // order flag.
        if (version >= kxVersion420) {
            uint8_t flag = ReadByte(stream);
            if (flag > 1)
                KxGenerateException("Index file \"%s\" is damaged: inverse index flag %d", kIndex,
                                    file, static_cast<int>(flag));
            if (flag == 1) {
                // The stored numbers must be what the keys say; the index keeps its own.
                KxVector<int32_t> numbers;
                numbers.Read(stream);
                // The inverse index is rebuilt from the keys and only compared with the stored
                // numbers, which are then dropped.
                read.BuildInverseIndex(nullptr);
                bool same = numbers.GetCount() == records;
                for (int32_t r = 1; r <= records && same; ++r) {
                    int32_t n = numbers[static_cast<size_t>(r - 1)];
                    same = n >= 0 && n < keyCount &&
                           read.m_keys[static_cast<size_t>(n)] == read.m_inverse->FindKey(r);
                }
                if (!same)
                    KxGenerateException(
                        "Index file \"%s\" is damaged: the inverse index does not match its keys",
                        kIndex, file);
            }
        }
        if (version >= kxVersion510) {
            uint8_t flag = ReadByte(stream);
            if (flag > 1)
                KxGenerateException("Index file \"%s\" is damaged: alternate order flag %d", kIndex,
                                    file, static_cast<int>(flag));
            if (flag == 1) {
                KxVector<int32_t> numbers;
                numbers.Read(stream);
                // As with the inverse index, the alternate order is rebuilt, and the stored
                // positions must name the same key at every place.
                read.BuildAlternateOrderArray();
                bool same = numbers.GetCount() == keyCount;
                for (int32_t i = 0; i < keyCount && same; ++i) {
                    int32_t n = numbers[static_cast<size_t>(i)];
                    same = n >= 0 && n < keyCount &&
                           read.m_keys[static_cast<size_t>(n)] ==
                               (*read.m_alternate)[static_cast<size_t>(i)];
                }
                if (!same)
                    KxGenerateException(
                        "Index file \"%s\" is damaged: the alternate order does not match its keys",
                        kIndex, file);
            }
        }
        // The index now matches its file, so it counts as unmodified.
        read.m_modified = false;
        Swap(read);
    KX_CATCH_STD("Read()", kIndex)
}

// Reads an index whose type, length and record count must match the field and lRecordCount. An
// inverse index is built if the field wants one and the file has none. The result counts as
// unmodified either way.
std::unique_ptr<KxIndex> KxIndex::ReadFile(const char* sFileName, const KxField& field,
                                           int32_t lRecordCount) {
    KX_TRY
        if (sFileName == nullptr) KxGenerateException("Null pointer to filename", kIndex);
        auto index = std::make_unique<KxIndex>(field.GetType(), field.GetLength(), lRecordCount);
        {
            KxIO in(sFileName, kxIORead);
            index->Read(in, false);
            in.Close();
        }
        if (field.GetUseInverseIndex() && !index->HasInverseIndex()) index->BuildInverseIndex();
        index->SetModified(false);
        return index;
    KX_CATCH_STD("ReadFile()", kIndex)
}

// Writes version 510 only when an alternate order exists, otherwise 420, which still stores the
// inverse index flag. The modified flag is cleared only after Finish and Commit return without
// throwing.
void KxIndex::WriteFile(const char* sFileName, uint32_t ulMode) {
    KX_TRY
        if (sFileName == nullptr) KxGenerateException("Null pointer to filename", kIndex);
        KxFileReplacement out(sFileName, "~kxidx", kIndex);
        Write(out, m_alternate ? kxVersion510 : kxVersion420);
        out.Finish(ulMode);
        out.Commit();
        m_modified = false;
    KX_CATCH_STD("WriteFile()", kIndex)
}
