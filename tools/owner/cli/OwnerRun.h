// What oneshot, cmdline and resident share when they run: the tool's output
// lines and exit codes, Dvardek started and waited for, the parameter file
// written and removed.
#pragma once

#include "tools/owner/cli/OwnerCommand.h"

#include "tools/owner/client/OwnerParamFile.h"
#include "tools/owner/client/OwnerProcess.h"

#include <windows.h>

#include <string>
#include <vector>

namespace owner {

inline constexpr int kExitRan = 0;
inline constexpr int kExitUsage = 1;
inline constexpr int kExitLaunch = 2;

// UTF-8 bytes as they are: the demo reads them through a pipe.
void Out(const std::wstring& line);
// "dvardek-owner: <line>" on the error output.
void Err(const std::wstring& line);
[[nodiscard]] std::wstring SystemMessage(DWORD code);

// False, with the reason on the error output, when it cannot be started.
[[nodiscard]] bool StartDvardek(TDvardekProcess& process, const TOwnerCommand& cmd, const std::vector<std::wstring>& args);
// Prints the exit line; false when the process did not end in time (it is
// then terminated).
bool ReportExit(TDvardekProcess& process, DWORD timeoutMs);

// The parameter file cmd asks for, as the path Dvardek gets with "/p".
[[nodiscard]] std::wstring ParamFileFor(const TOwnerCommand& cmd);
[[nodiscard]] std::vector<std::wstring> ParamSwitch(const TOwnerCommand& cmd);
// Dvardek deletes the file when it reads it; one it never read (it ended
// first) must not stay behind with the token in it.
void RemoveUnreadParam(const TOwnerCommand& cmd);
// False, with the reason on the error output, when it cannot be written.
[[nodiscard]] bool WriteParam(const TOwnerCommand& cmd, const TOwnerParam& param);
// The keys oneshot and resident both write: the trace log and the packager folder.
[[nodiscard]] TOwnerParam BaseParam(const TOwnerCommand& cmd);

}  // namespace owner
