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

// The placed file given its folder's rights; false, with it removed, when
// they cannot be given.
bool TakeRights(const std::wstring& destination, TRow& row, unique_hfile& file) {
    const unsigned long error = TakeFolderRights(destination);
    if (error == 0 || NoAccessLists(error)) return true;
    // Kept, it would be a plain copy with rights nobody chose for it.
    ::DeleteFileW(destination.c_str());
    file.reset();
    Because(row, "move-failed", L"cannot give it the rights of its folder: " + SystemText(error));
    return false;
}

}  // namespace

bool PlaceResult(const std::wstring& part, const std::wstring& destination, bool replace, TRow& row,
                 unique_hfile& file) {
    if (::MoveFileExW(part.c_str(), destination.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0))
        return TakeRights(destination, row, file);
    const DWORD error = ::GetLastError();
    file.reset();
    if (replace || (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS)) {
        Because(row, "move-failed", SystemText(error));
        return false;
    }
    // A destination the journal does not know is never replaced; one that
    // holds exactly this file's plain copy is the work of a run whose last
    // journal entries a power cut (or a killed tool) took, and counts as it
    // is, once it is on disk too.
    const DWORD attributes = ::GetFileAttributesW(destination.c_str());
    const bool same = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                      SameBytes(part, destination);
    ::DeleteFileW(part.c_str());
    if (!same) {
        Because(row, "exists");
        return false;
    }
    // A run killed between its move and the rights left it with the folder
    // of partial copies' list; and it must be on the disk before the journal
    // names it, so it is held as a placed part is.
    file.reset(::CreateFileW(destination.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        Because(row, "move-failed", L"cannot open it to force it to disk: " + SystemText(::GetLastError()));
        return false;
    }
    return TakeRights(destination, row, file);
}

}  // namespace owner::tree
