// Value-format dictionaries as a damaged disk may hold them: every format loaded for every type
// letter it may be asked for, values of each type shown through it, each label taken back to its
// value. The first line with a label is the one a lookup by that label finds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "kxformat.h"

namespace {

constexpr char kTypes[] = {'A', 'I', 'W', 'N', 'S', 'U'};

void ShowValues(const KxFormat& format) {
    const char* texts[] = {"", "1", "-5", " 3", "abc", "9999999999", "1.5"};
    for (const char* text : texts) {
        char buffer[KxFormatRange::kxAreaSize] = {};
        std::strncpy(buffer, text, sizeof buffer - 1);
        tvfuzz::Try([&] { format.Format(buffer, sizeof buffer, true, true); });
        tvfuzz::Try([&] { format.GetIndexFromValue(text, true, false); });
    }
    // Each type's binary values, in a buffer as large as any of them.
    const int64_t numbers[] = {0, 1, -1, 5, 65535, INT32_MIN};
    for (int64_t n : numbers) {
        unsigned char buffer[KxFormatRange::kxAreaSize] = {};
        switch (format.GetType()) {
        case 'N': {
            double d = static_cast<double>(n);
            std::memcpy(buffer, &d, sizeof d);
            break;
        }
        case 'S':
        case 'U': {
            int16_t w = static_cast<int16_t>(n);
            std::memcpy(buffer, &w, sizeof w);
            break;
        }
        default: {
            int32_t l = static_cast<int32_t>(n);
            std::memcpy(buffer, &l, sizeof l);
            break;
        }
        }
        if (format.GetType() == 'A')
            std::snprintf(reinterpret_cast<char*>(buffer), sizeof buffer, "%lld",
                          static_cast<long long>(n));
        tvfuzz::Try([&] { format.Format(buffer, sizeof buffer, false, false); });
    }
}

void TakeLabelsBack(const KxFormat& format) {
    for (int32_t i = 0; i < format.GetNumLines(); ++i) {
        const char* label = format.GetLine(i)->GetLabel();
        int32_t found = -1;
        tvfuzz::Try([&] { found = format.GetIndexFromLabel(label); });
        if (found > i) tvfuzz::Fail("a label is found on a later line than its own");
        unsigned char value[KxFormatRange::kxAreaSize];
        tvfuzz::Try([&] { format.UnFormat(label, value); });
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tvfuzz::ClearDir();
    std::string path = tvfuzz::WriteFile(
        "fuzz.kxd", std::string_view(reinterpret_cast<const char*>(data), size));
    try {
        KxFormatDict dict(path.c_str(), true, 'I');
        KxVector<KxString> names;
        dict.GetAllFormatNames(names);
        for (const KxString& name : names) {
            for (char type : kTypes) {
                KxFormat* format = nullptr;
                tvfuzz::Try([&] { format = dict.GetFormat(name, type); });
                if (format == nullptr) continue;
                ShowValues(*format);
                TakeLabelsBack(*format);
                KxFormat copy(*format);
                if (copy.GetNumLines() != format->GetNumLines())
                    tvfuzz::Fail("a copied format lost lines");
            }
        }
        tvfuzz::Try([&] { dict.LoadAllFormats(true); });
    } catch (KxException& e) {
        tvfuzz::Refused(e);
    }
    return 0;
}
