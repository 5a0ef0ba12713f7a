/*
 * Splits a path into drive, directory, file name and extension, each normalised by its own setter,
 * and joins them back for the getters. Set strips blanks and may resolve the path to a full one
 * through the platform. It then cuts off the extension and the file name, and SplitLocation
 * separates a UNC share or letter drive from the directory. A KxFileNameRules value sets the
 * separator, whether drive marks are recognised and whether paths are resolved. The getters build
 * their result in the shared m_scratch, so a returned pointer is valid only until the next getter
 * call on the same object.
 */
#include "kxfilename.h"

#include <optional>
#include <string>

#include "kxplatform_path.h"

namespace {

const char* const kSource = "KxFileName";
const char* const kClass = "KxFileName";

void CheckParameter(const char* sText) {
    if (sText == nullptr) KxGenerateException("Null parameter", kSource);
}

} // namespace

const KxFileNameRules& KxFileNameRules::Native() {
    // Built once on first use and shared by every caller; Native uses the platform's separator,
    // Windows the backslash.
    static const KxFileNameRules rules{kxplatform::kPathSeparator, false, true};
    return rules;
}

const KxFileNameRules& KxFileNameRules::Windows() {
    static const KxFileNameRules rules{'\\', true, false};
    return rules;
}

KxFileName::KxFileName(const char* sPath, const KxFileNameRules& rules) : m_rules(rules) {
    KX_TRY
        if (sPath != nullptr) Set(sPath);
    KX_CATCH("Constructor", kClass)
}

KxFileName::KxFileName(const KxFileName& other) : m_rules(other.m_rules) {
    KX_TRY
        Copy(other);
    KX_CATCH("Copy Constructor", kClass)
}

KxFileName& KxFileName::operator=(const KxFileName& other) {
    KX_TRY
        if (this != &other) Copy(other);
        return *this;
    KX_CATCH("Assignment operator", kClass)
}

void KxFileName::Copy(const KxFileName& other) {
    KX_TRY
        m_rules = other.m_rules;
        SetDrive(other.m_drive);
        SetDirectory(other.m_directory);
        SetFileName(other.m_fileName);
        SetExtension(other.m_extension);
    KX_CATCH("Copy", "KxFilename")
}

// A separator or drive mark after a dot shows that the dot is not part of an extension. The quote,
// angle brackets and bar are treated the same way.
bool KxFileName::IsIllegalCharacter(char c) {
    switch (c) {
        case '"':
        case '/':
        case ':':
        case '<':
        case '>':
        case '\\':
        case '|': return true;
        default: return false;
    }
}

void KxFileName::Set(const char* sPath) {
    KX_TRY
        if (sPath == nullptr) KxGenerateException("Null pointer", kSource);
        // Blanks are stripped before resolving: resolved, " x" would keep its blank inside the
        // full path. The full path is not limited in length.
        KxString path(sPath);
        path.Deblank();
        if (!path.IsEmpty() && m_rules.resolveFullPath) {
            // An empty result means the platform could not resolve the path, which is reported
            // with the last system error.
            std::optional<std::string> full = kxplatform::FullPath(path.GetCString());
            if (!full)
                KxGenerateSystemException("Could not get full path name -- ", false, kSource);
            path = full->c_str();
        }

        // A dot followed by a separator or drive mark belongs to a directory.
        int32_t dot = path.Find('.', 0, true);
        bool hasExtension = dot >= 0;
        for (int32_t i = dot; hasExtension && i < path.GetLength(); ++i)
            if (IsIllegalCharacter(path.GetCharAt(i))) hasExtension = false;
        if (hasExtension) {
            SetExtension(path.GetSubstring(dot));
            // The extension is cut off before the name search, so the name does not keep it.
            path.Truncate(static_cast<uint32_t>(dot));
        } else {
            SetExtension("");
        }

        int32_t split = path.Find(m_rules.separator, 0, true);
        // Without a separator, a drive mark still splits the path when drives are recognised:
        // "C:name" gives the name "name" and the remainder "C:".
        if (split < 0 && m_rules.drives) split = path.Find(':', 0, true);
        KxString remainder;
        if (split < 0) {
            SetFileName(path);
        } else {
            // For "C:\name", the split is at index 2: the file name is "name" and the remainder
            // "C:\" goes to SplitLocation.
            SetFileName(path.GetSubstring(split + 1));
            remainder = path.GetSubstring(0, split + 1);
        }
        SplitLocation(remainder);
    KX_CATCH("Set()", kClass)
}

void KxFileName::SplitLocation(KxString& sRemainder) {
    char sep = m_rules.separator;
    char unc[3] = {sep, sep, '\0'};
    if (m_rules.drives && sRemainder.BeginsWith(unc)) {
        // \\server\share: neither part may be empty.
        int32_t serverEnd = sRemainder.Find(sep, 2);
        // For "\\srv\share\dir\", serverEnd is 5 and shareEnd is 11, giving the drive
        // "\\srv\share" and the directory "\dir\". A missing separator, or an empty server or
        // share, throws.
        if (serverEnd <= 2) KxGenerateException("Invalid UNC name", kSource);
        int32_t shareEnd = sRemainder.Find(sep, serverEnd + 1);
        if (shareEnd <= serverEnd + 1) KxGenerateException("Invalid UNC name", kSource);
        SetDrive(sRemainder.GetSubstring(0, shareEnd));
        sRemainder = sRemainder.GetSubstring(shareEnd);
    } else if (m_rules.drives && sRemainder.Find(':') == 1) {
        SetDrive(sRemainder.GetSubstring(0, 2));
        sRemainder = sRemainder.GetSubstring(2);
    } else {
        SetDrive("");
    }
    SetDirectory(sRemainder);
}

void KxFileName::SetLocation(const char* sLocation) {
    KX_TRY
        if (sLocation == nullptr) KxGenerateException("Null pointer", kSource);
        KxString location(sLocation);
        location.Deblank();
        SplitLocation(location);
    KX_CATCH("SetLocation()", kClass)
}

void KxFileName::SetDrive(const char* sDrive) {
    KX_TRY
        CheckParameter(sDrive);
        char unc[3] = {m_rules.separator, m_rules.separator, '\0'};
        KxString drive(sDrive);
        // "C" becomes "C:"; UNC names and values that already end with ':' are kept as given.
        if (!drive.IsEmpty() && !drive.BeginsWith(unc) && !drive.EndsWith(':')) drive.Append(':');
        m_drive = drive;
    KX_CATCH("SetDrive()", kClass)
}

void KxFileName::SetDirectory(const char* sDirectory) {
    KX_TRY
        CheckParameter(sDirectory);
        KxString directory(sDirectory);
        // A non-empty directory always ends with the separator, so GetFullPath can join the parts
        // without adding one: "dir" becomes "dir\" under Windows rules.
        if (!directory.IsEmpty() && !directory.EndsWith(m_rules.separator))
            directory.Append(m_rules.separator);
        m_directory = directory;
    KX_CATCH("SetDirectory()", kClass)
}

void KxFileName::SetFileName(const char* sFileName) {
    KX_TRY
        CheckParameter(sFileName);
        m_fileName = sFileName;
    KX_CATCH("SetFileName()", kClass)
}

void KxFileName::SetExtension(const char* sExtension) {
    KX_TRY
        CheckParameter(sExtension);
        KxString extension(sExtension);
        // Both "txt" and ".txt" are stored as ".txt", and an empty value means no extension.
        if (!extension.IsEmpty() && !extension.BeginsWith(".")) extension.Insert(".", 0);
        m_extension = extension;
    KX_CATCH("SetExtension()", kClass)
}

void KxFileName::ConvertToAbsolutePath() {
    KX_TRY
        KxString full(GetFullPath());
        if (m_rules.resolveFullPath) {
            std::optional<std::string> resolved = kxplatform::FullPath(full.GetCString());
            if (!resolved)
                KxGenerateSystemException("Could not convert \"%s\" into an absolute name -- ",
                                          false, kSource, full.GetCString());
            full = resolved->c_str();
        }
        // Set splits the resolved text anew into all four parts.
        Set(full);
    KX_CATCH("ConvertToAbsolutePath()", kClass)
}

const char* KxFileName::GetFullPath() const {
    KxString text(m_drive);
    text << m_directory << m_fileName << m_extension;
    // m_scratch is reused by all three getters, so a later call overwrites the text an earlier one
    // returned.
    m_scratch = text;
    return m_scratch.GetCString();
}

const char* KxFileName::GetLocation() const {
    KxString text(m_drive);
    text << m_directory;
    m_scratch = text;
    return m_scratch.GetCString();
}

const char* KxFileName::GetNameWithExtension() const {
    KxString text(m_fileName);
    text << m_extension;
    m_scratch = text;
    return m_scratch.GetCString();
}
