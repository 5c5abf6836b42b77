// Fixtures for the load, fault and bad-input tests: a private folder holding a
// copy of Dvardek.exe, a packager library (or none) and the packager folder;
// a resident Dvardek started the way an owner starts it; raw WM_COPYDATA; the
// UTF-8 trace log read back line by line.
#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/Norva.Files.h"
#include "tools/owner/OwnerClient.h"

namespace stress {

inline constexpr wchar_t kAccessCode[] = L"$739048K5";
inline constexpr DWORD kSendTimeoutMs = 60000;
inline constexpr LRESULT kNoAnswer = -1;

// A fresh folder under the temp path, removed with everything in it.
class TTempFolder {
public:
    TTempFolder();
    ~TTempFolder();
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;
    const std::wstring& Path() const { return sPath; }  // ends with a separator
    std::wstring operator/(const std::wstring& name) const { return sPath + name; }

private:
    std::wstring sPath;
};

// The folder of the running test, with its separator: the build's bin folder.
std::wstring BinFolder();

std::string ReadBytes(const std::wstring& path);
bool WriteBytes(const std::wstring& path, std::string_view bytes);
[[nodiscard]] ULONGLONG FileSize(const std::wstring& path);  // 0 when missing

// Runs a program, waits up to timeoutMs; the exit code, or nothing.
std::optional<DWORD> RunProgram(const std::wstring& exe, const std::vector<std::wstring>& args,
                                DWORD timeoutMs = 60000);

// Which packager library the stage holds beside Dvardek.exe. Helper: the
// variant that imports FasooStandinHelper.dll, both in "conf\" only;
// HelperMissing: that variant in "conf\" without its helper. With either, a
// planted helper of the same name waits in the stage's work folder.
enum class TLibrary { Standin, None, Unloadable, NoNew, NoType, Helper, HelperMissing };

// Every file and folder under a folder: relative path -> contents (files up
// to 1 MiB), "<size N>" for larger files, "<dir>" for folders.
std::map<std::wstring, std::string> Snapshot(const std::wstring& folder);

class TStage {
public:
    explicit TStage(TLibrary library = TLibrary::Standin);
    const std::wstring& Dir() const { return folder.Path(); }
    std::wstring operator/(const std::wstring& name) const { return folder / name; }
    std::wstring Exe() const { return folder / L"Dvardek.exe"; }
    std::wstring LogPath() const { return folder / L"trace.log"; }
    std::wstring ParamPath() const { return folder / L"#fsd.dat"; }
    // A folder to start Dvardek in, as an owner may; ends with a separator.
    std::wstring WorkDir() const { return folder / L"work\\"; }
    // Left in the work folder when the planted helper was ever loaded.
    std::wstring PlantedMarker() const { return WorkDir() + L"FasooStandinHelper.dll.loaded"; }
    // Writes plain bytes to <name>.txt and packs them into <name>.fsd with
    // fsdpack's extra arguments; returns the document's path.
    std::wstring MakeDocument(const std::wstring& name, std::string_view plain,
                              const std::vector<std::wstring>& packArgs = {}) const;
    // The whole trace log as lines (without CR LF), UTF-8 decoded.
    std::vector<std::wstring> LogLines() const;

private:
    TTempFolder folder;
};

// Dvardek started in resident mode from a parameter file, with its trace log
// on at stage.LogPath(), in the stage's work folder. Terminated when the
// object goes if still running.
class TResident {
public:
    explicit TResident(const TStage& stage);
    [[nodiscard]] bool Ready() const { return hwnd != nullptr; }
    HWND Window() const { return hwnd; }
    DWORD Pid() const { return process.Pid(); }
    bool Running() const { return process.Running(); }
    LRESULT Send(ULONG_PTR dwData, const void* data, DWORD cbData, DWORD timeoutMs = kSendTimeoutMs) const;
    LRESULT Request(const std::wstring& encPath, const std::wstring& decPath) const;
    // The owner goes away: the watchdog must end the process with 99.
    void CloseMutex() { mutex.Close(); }
    std::optional<DWORD> WaitExit(DWORD timeoutMs) const { return process.WaitExit(timeoutMs); }
    // Open handles of the process, or nothing when it cannot be read.
    std::optional<DWORD> HandleCount() const;
    // Committed private bytes of the process, or nothing when they cannot be read.
    std::optional<SIZE_T> PrivateBytes() const;

private:
    owner::TOwnerMutex mutex;
    owner::TDvardekProcess process;
    HWND hwnd = nullptr;
};

// Reads what a log file gained since the last call: the count of complete
// lines appended (each ends in CR LF) and their text.
class TLogTail {
public:
    explicit TLogTail(std::wstring path) : sPath(std::move(path)), nOffset(FileSize(sPath)) {}
    std::vector<std::wstring> NewLines();

private:
    std::wstring sPath;
    ULONGLONG nOffset;
};

bool Contains(const std::wstring& text, std::wstring_view part);
// True under Wine, which some cases must know about: Wine 8 ignores
// SetDllDirectoryW(L""), and so keeps the working folder in the DLL search.
bool UnderWine();
std::string Repeat(std::string_view piece, size_t count);

}  // namespace stress
