// Making, moving and removing staged names. Only a run that needs them gets
// here: a name the library can take costs none of these calls.
#include "drm/NameStage.h"

#include "drm/StagedNames.h"
#include "support/Norva.Files.h"
#include "support/Norva.SecureFolder.h"

namespace {

// Names already taken (a folder left by a killed process whose id came
// back, or anyone else's) are passed over; this many in a row end the try.
constexpr int MaxFolderTries = 100;

// Process-wide, main thread only: each run's folder gets the next number.
unsigned long nSerial = 0;

// A place where this user may not make a folder, or none is left free: the
// next place is tried. Any other error ends the run's staging.
bool TryNextPlace(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT || error == ERROR_ALREADY_EXISTS;
}

// The source under its staged name. A hard link costs no copy; where none
// can be made (another volume, a file system without links, no right to
// write the source's attributes) the document is copied, still protected.
// A read-only source is copied too: its link would carry the source's mark.
DWORD PlaceSource(const std::wstring& sSource, const std::wstring& sStaged) {
    const std::wstring source = WidePathForm(sSource), staged = WidePathForm(sStaged);
    const DWORD attributes = ::GetFileAttributesW(source.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_READONLY) &&
        ::CreateHardLinkW(staged.c_str(), source.c_str(), nullptr))
        return 0;
    if (!::CopyFileW(source.c_str(), staged.c_str(), TRUE)) return ::GetLastError();
    // The copy is ours: it must not keep a read-only mark that stops its removal.
    ::SetFileAttributesW(staged.c_str(), FILE_ATTRIBUTE_NORMAL);
    return 0;
}

}  // namespace

TNameStage::~TNameStage() {
    // Through the handle held since the folder was made: whatever the library
    // left beside its names goes too, a link as a link.
    // Nothing may leave a destructor: a failed allocation here would end
    // the process with the plain text still staged.
    try {
        if (HeldFolder) (void)RemoveHeldFolder(HeldFolder, Folder->Text());
    } catch (...) {
    }
}

DWORD TNameStage::MakeFolder(const std::vector<TLibraryText>& places) {
    const unsigned long pid = ::GetCurrentProcessId();
    DWORD error = ERROR_PATH_NOT_FOUND;
    for (const TLibraryText& place : places) {
        error = ERROR_ALREADY_EXISTS;
        for (int i = 0; i < MaxFolderTries && error == ERROR_ALREADY_EXISTS; ++i) {
            std::optional<TLibraryText> folder = place.Joined(StagingFolderName(pid, ++nSerial) + L"\\");
            if (!folder) return ERROR_INVALID_NAME;
            // Made new and private: a name that anything already holds, a
            // link included, fails, and no other user can reach inside.
            error = MakePrivateFolder(folder->Text(), HeldFolder);
            if (error == 0) {
                Folder = std::move(folder);
                return 0;
            }
            sFailedPath = folder->Text();
        }
        if (!TryNextPlace(error)) return error;
    }
    return error;
}

DWORD TNameStage::Make(const std::vector<TLibraryText>& places, const std::wstring& sSource,
                       const std::wstring& sTarget) {
    if (const DWORD error = MakeFolder(places)) return error;
    StagedTarget = Folder->Joined(StagedTargetName(sTarget));
    if (!StagedTarget) {
        sFailedPath = Folder->Text() + StagedTargetName(sTarget);
        return ERROR_INVALID_NAME;
    }
    if (sSource.empty()) return 0;
    std::optional<TLibraryText> source = Folder->Joined(StagedSourceName(sSource));
    bSourceFailed = true;
    if (!source) {
        sFailedPath = Folder->Text() + StagedSourceName(sSource);
        return ERROR_INVALID_NAME;
    }
    if (const DWORD error = PlaceSource(sSource, source->Text())) {
        sFailedPath = source->Text();
        return error;
    }
    bSourceFailed = false;
    StagedSource = std::move(source);
    return 0;
}

DWORD TNameStage::MoveResult(const std::wstring& sTarget, bool bReplace) {
    const std::wstring target = WidePathForm(sTarget);
    // A rename where the folder lies on the destination's volume, a copy
    // where it does not.
    DWORD flags = MOVEFILE_COPY_ALLOWED;
    if (bReplace) flags |= MOVEFILE_REPLACE_EXISTING;
    if (!::MoveFileExW(WidePathForm(StagedTarget->Text()).c_str(), target.c_str(), flags)) return ::GetLastError();
    // A renamed file keeps the private folder's list: the plain copy must be
    // readable by whom the destination's folder says, and by nobody else.
    const DWORD error = TakeFolderRights(target);
    if (error == 0 || NoAccessLists(error)) return 0;
    ::DeleteFileW(target.c_str());
    return error;
}
