// A finished part put in its place under --to.
#include "tools/owner/tree/TreePlace.h"

#include "tools/owner/tree/TreeNames.h"

#include "support/Norva.Handle.h"
#include "support/Norva.SecureFolder.h"

#include <cstring>

namespace owner::tree {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool SameBytes(const std::wstring& a, const std::wstring& b) {
    const unique_hfile fa(::CreateFileW(a.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
    const unique_hfile fb(::CreateFileW(b.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!fa || !fb) return false;
    std::string ba(65536, '\0'), bb(65536, '\0');
    for (;;) {
        DWORD na = 0, nb = 0;
        if (!::ReadFile(fa.get(), ba.data(), 65536, &na, nullptr) || !::ReadFile(fb.get(), bb.data(), 65536, &nb, nullptr))
            return false;
        if (na != nb || std::memcmp(ba.data(), bb.data(), na) != 0) return false;
        if (na == 0) return true;
    }
}

}  // namespace

bool PlaceResult(const std::wstring& part, const std::wstring& destination, bool replace, TRow& row) {
    if (::MoveFileExW(part.c_str(), destination.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
        if (const unsigned long error = TakeFolderRights(destination)) {
            // Kept, it would be a plain copy with rights nobody chose for it.
            ::DeleteFileW(destination.c_str());
            Because(row, "move-failed", L"cannot give it the rights of its folder: " + SystemText(error));
            return false;
        }
        return true;
    }
    const DWORD error = ::GetLastError();
    if (replace || (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS)) {
        Because(row, "move-failed", SystemText(error));
        return false;
    }
    // A destination the journal does not know is never replaced; one that
    // holds exactly this file's plain copy is the work of a run whose last
    // journal entries a power cut took, and counts as it is.
    const DWORD attributes = ::GetFileAttributesW(destination.c_str());
    const bool same = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                      SameBytes(part, destination);
    ::DeleteFileW(part.c_str());
    if (!same) Because(row, "exists");
    return same;
}

}  // namespace owner::tree
