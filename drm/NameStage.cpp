// Making, moving and removing staged names. Only a run that needs them gets
// here: a name the library can take costs none of these calls.
#include "drm/NameStage.h"

#include "drm/StagedNames.h"
#include "support/Norva.Files.h"

namespace {

// Names already taken (a folder left by a killed process whose id came
// back, or anyone else's) are passed over; this many in a row end the try.
constexpr int MaxFolderTries = 100;

// Process-wide, main thread only: each run's folder gets the next number.
unsigned long nSerial = 0;

// The source under its staged name. A hard link costs no copy; where none
// can be made (another volume, a file system without links, no right to
// write the source's attributes) the document is copied, still protected.
// A read-only source is copied too: its link would be read-only and could
// not be removed without changing the source.
DWORD PlaceSource(const std::wstring& sSource, const std::wstring& sStaged) {
    const DWORD attributes = ::GetFileAttributesW(sSource.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_READONLY) &&
        ::CreateHardLinkW(sStaged.c_str(), sSource.c_str(), nullptr))
        return 0;
    if (!::CopyFileW(sSource.c_str(), sStaged.c_str(), TRUE)) return ::GetLastError();
    // The copy is ours: it must not keep a read-only mark that stops its removal.
    ::SetFileAttributesW(sStaged.c_str(), FILE_ATTRIBUTE_NORMAL);
    return 0;
}

}  // namespace

TNameStage::~TNameStage() {
    if (!Folder) return;
    if (StagedSource) ::DeleteFileW(StagedSource->Text().c_str());
    if (StagedTarget && !bMoved && !::DeleteFileW(StagedTarget->Text().c_str()) &&
        ::GetLastError() == ERROR_ACCESS_DENIED) {
        // A result the library left read-only.
        ::SetFileAttributesW(StagedTarget->Text().c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(StagedTarget->Text().c_str());
    }
    // Whatever else the library left beside its names goes with the folder;
    // links inside are removed as links, and read-only marks are left alone
    // (a mark on the source's hard link would be the source's).
    if (!::RemoveDirectoryW(Folder->Text().c_str())) DeleteDir(Folder->Text(), false, nullptr);
}

DWORD TNameStage::MakeFolder(const TLibraryText& targetFolder) {
    const unsigned long pid = ::GetCurrentProcessId();
    DWORD error = ERROR_ALREADY_EXISTS;
    for (int i = 0; i < MaxFolderTries && error == ERROR_ALREADY_EXISTS; ++i) {
        std::optional<TLibraryText> folder = targetFolder.Joined(StagingFolderName(pid, ++nSerial) + L"\\");
        if (!folder) return ERROR_INVALID_NAME;
        // Made new: a name that anything already holds, a link included, fails.
        if (::CreateDirectoryW(folder->Text().c_str(), nullptr)) {
            Folder = std::move(folder);
            return 0;
        }
        error = ::GetLastError();
        sFailedPath = folder->Text();
    }
    return error;
}

DWORD TNameStage::Make(const TLibraryText& targetFolder, const std::wstring& sSource, const std::wstring& sTarget) {
    if (const DWORD error = MakeFolder(targetFolder)) return error;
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
    // The folder lies in the destination's folder: a rename on one volume.
    if (!::MoveFileExW(StagedTarget->Text().c_str(), sTarget.c_str(), bReplace ? MOVEFILE_REPLACE_EXISTING : 0))
        return ::GetLastError();
    bMoved = true;
    return 0;
}
