// The purge of old daily logs: deletes the logs of this trace older than the
// age given and the month and year folders they leave empty, under TraceLock
// so that no append runs meanwhile.
#include <windows.h>

#include <cmath>
#include <string>

#include "support/Norva.Files.h"
#include "support/Norva.Handle.h"
#include "support/Norva.Path.h"
#include "support/Norva.TraceInternal.h"

namespace {

bool IsDots(const wchar_t* name) { return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0)); }

}  // namespace

void TNvTrace::DeleteOldLogs(int nLeaveDay) {
    TTraceLockGuard lock;
    if (!bDaliy) return;
    const TDateTime now = TraceNow();
    if (DirectoryExists(sLPath)) (void)PurgeLogFolder(sLPath, nLeaveDay, now);
}

bool TNvTrace::PurgeLogFolder(const std::wstring& folder, int nLeaveDay, TDateTime now) {
    const std::wstring dir = IncludeTrailingBackslash(folder);
    WIN32_FIND_DATAW fd;
    unique_hfind find(::FindFirstFileW((dir + L"*.*").c_str(), &fd));
    if (!find) return false;
    int kept = 0;
    do {
        if (IsDots(fd.cFileName)) continue;
        const std::wstring name = fd.cFileName;
        const std::wstring full = dir + name;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // A junction or symbolic link may lead outside the log folder: it is
            // neither followed nor removed, and it keeps its parent folder.
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                ++kept;
            } else if (PurgeLogFolder(full, nLeaveDay, now)) {
                (void)DeleteDir(full, false, nullptr);  // an emptied folder that stays is harmless
            } else {
                ++kept;
            }
        } else if (name.find(sFName) == std::wstring::npos) {
            ++kept;
        } else {
            const TDateTime written = ConvFileTimeToDateTime(fd.ftLastWriteTime);
            if (written == 0) {
                ++kept;
            } else {
                const long long ms = std::llround(std::fabs(written - now) * 86400000.0);
                const long long age = ms / 86400000;
                // A log whose deletion fails stays, and so do its folders.
                if (age <= nLeaveDay || !::DeleteFileW(full.c_str())) ++kept;
            }
        }
    } while (::FindNextFileW(find.get(), &fd));
    return kept == 0;
}
