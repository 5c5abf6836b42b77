// A private stage for whole-program tests and benchmarks: a fresh folder
// holding a copy of Dvardek.exe, a packager library (or none, or a broken
// one), the packager folder and a work folder to start Dvardek in, removed
// with everything in it when the object goes. Setup failures throw
// std::runtime_error (a failed test, a failed benchmark).
#pragma once

#include <windows.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/kit/TempFolder.h"

namespace owner {
class TDvardekProcess;
}

inline constexpr wchar_t kAccessCode[] = L"$739048K5";

// Which packager library the stage holds beside Dvardek.exe. InConf: the
// stand-in in "conf\" only. Unloadable: a file of the library's name that is
// no library, and the stand-in in "conf\" (which must not be tried). Helper:
// the variant that imports FasooStandinHelper.dll, both in "conf\" only;
// HelperMissing: that variant in "conf\" without its helper. With either, a
// planted helper of the same name waits in the stage's work folder.
enum class TLibrary { Standin, None, Unloadable, NoNew, NoType, Helper, HelperMissing, InConf };

[[nodiscard]] inline TLibrary StandinIf(bool with) { return with ? TLibrary::Standin : TLibrary::None; }

struct TStageSetup {
    TLibrary library = TLibrary::Standin;
    bool fsDir = true;         // an empty packager folder "fsdinitg" beside the executable
    std::wstring dvardekFrom{};  // the folder Dvardek.exe is copied from; empty: the bin folder
    std::wstring tag = L"stage";  // in the folder's name

    bool operator==(const TStageSetup&) const = default;
};

class TStage {
public:
    explicit TStage(TLibrary library = TLibrary::Standin) : TStage(TStageSetup{library}) {}
    explicit TStage(const TStageSetup& setup);

    [[nodiscard]] const std::wstring& Dir() const { return folder.Path(); }  // ends with a separator
    [[nodiscard]] std::wstring operator/(const std::wstring& name) const { return folder / name; }
    [[nodiscard]] std::wstring Exe() const { return folder / L"Dvardek.exe"; }
    [[nodiscard]] std::wstring Library() const { return folder / L"FasooPackagerADK_DLL.dll"; }
    [[nodiscard]] std::wstring FsDir() const { return folder / L"fsdinitg"; }
    [[nodiscard]] std::wstring LogPath() const { return folder / L"trace.log"; }
    [[nodiscard]] std::wstring ParamPath() const { return folder / L"#fsd.dat"; }
    // A folder to start Dvardek in, as an owner may; ends with a separator.
    [[nodiscard]] std::wstring WorkDir() const { return folder / L"work\\"; }
    // Left in the work folder when the planted helper was ever loaded.
    [[nodiscard]] std::wstring PlantedMarker() const { return WorkDir() + L"FasooStandinHelper.dll.loaded"; }

    // Copies a file in from a folder (by default the bin folder); its new path.
    std::wstring CopyIn(const std::wstring& fileName, const std::wstring& from = {}) const;
    // Copies another build of the library (a variant under bin) beside the executable.
    void UseLibrary(const std::wstring& dllPath) const;
    // A subfolder, made with its parents when missing; its path with the separator.
    std::wstring MakeFolder(const std::wstring& name) const;

    // Writes plain bytes to <name>.txt and protects them into <name>.fsd,
    // fsdpack's options as given (the stand-in's writer, in this process,
    // tests/kit/Documents.h); returns the document's path.
    std::wstring MakeDocument(const std::wstring& name, std::string_view plain,
                              const std::vector<std::wstring>& packArgs = {}) const;
    // A protected document <name> of the plain bytes, fsdpack's options as
    // given; its path.
    std::wstring Protect(const std::wstring& name, std::string_view plain,
                         const std::vector<std::wstring>& args = {}) const;

    // A one-shot parameter file with the keys it needs and no others: enc to
    // dec, the trace log at LogPath().
    [[nodiscard]] nlohmann::json OneShotParam(const std::wstring& enc, const std::wstring& dec) const;
    // A resident parameter file's keys: the owner's mutex name, the trace log
    // at LogPath() or none.
    [[nodiscard]] nlohmann::json ResidentParam(const std::wstring& ownerMutex, bool trace = true) const;
    // Writes a parameter file (UTF-8, no byte-order mark) at path, by default
    // ParamPath(); false, and a test failure, when it cannot be written.
    bool WriteParam(const nlohmann::json& param, const std::wstring& path = {}) const;

    // The message part of each line of the trace log, timestamps checked and
    // cut off (ReadLogLines).
    [[nodiscard]] std::vector<std::wstring> LogLines() const;
    // The trace log's whole lines as written, for a log still being written.
    [[nodiscard]] std::vector<std::wstring> RawLogLines() const;

    // Runs Dvardek in the stage with the arguments and waits for its exit
    // code (nothing when it has not ended within the time).
    std::optional<DWORD> Run(const std::vector<std::wstring>& args, DWORD timeoutMs = 20000) const;

    // The same, as a debuggee: its exit code and the messages it wrote to
    // the debugger output (the only sink of a run without a trace log).
    struct TDebugResult {
        bool started = false;
        DWORD exitCode = 0;
        std::vector<std::wstring> messages;
    };
    TDebugResult RunDebug(const std::vector<std::wstring>& args) const;

private:
    TTempFolder folder;
};

// Starts Dvardek in dir; false when three tries failed (under Wine a process
// start now and then fails on a busy machine).
bool StartDvardek(owner::TDvardekProcess& process, const std::wstring& exe, const std::vector<std::wstring>& args,
                  const std::wstring& dir);
