#include "tests/stress/StressKit.h"

#include <psapi.h>

#include <algorithm>
#include <cstddef>
#include <stdexcept>

#include "support/Norva.Files.h"
#include "support/Norva.Handle.h"
#include "support/Norva.Path.h"
#include "support/Norva.Strings.h"

namespace stress {

std::wstring BinFolder() {
    wchar_t path[MAX_PATH * 4];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    std::wstring full(path, n);
    return full.substr(0, full.find_last_of(L'\\') + 1);
}

std::string ReadBytes(const std::wstring& path) {
    unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return {};
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size)) return {};
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!bytes.empty() && !::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr))
        return {};
    bytes.resize(read);
    return bytes;
}

bool WriteBytes(const std::wstring& path, std::string_view bytes) {
    unique_hfile file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    return bytes.empty() ||
           (::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size());
}

ULONGLONG FileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::optional<DWORD> RunProgram(const std::wstring& exe, const std::vector<std::wstring>& args, DWORD timeoutMs) {
    owner::TDvardekProcess child;
    if (!child.Start(exe, args)) return std::nullopt;
    return child.WaitExit(timeoutMs);
}

TTempFolder::TTempFolder() {
    wchar_t base[MAX_PATH + 1];
    ::GetTempPathW(MAX_PATH + 1, base);
    static unsigned counter = 0;
    sPath = std::wstring(base) + L"dvk-stress-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
            std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(++counter) + L"\\";
    if (!ForceDirectories(sPath)) throw std::runtime_error("cannot make a temporary folder");
}

TTempFolder::~TTempFolder() { DeleteDir(sPath, true, nullptr); }

namespace {

void SnapshotInto(const std::wstring& root, const std::wstring& rel, std::map<std::wstring, std::string>& out) {
    WIN32_FIND_DATAW fd{};
    unique_hfind find(::FindFirstFileW((root + rel + L"*").c_str(), &fd));
    if (!find) return;
    do {
        const std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = rel + name;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out[path] = "<dir>";
            SnapshotInto(root, path + L"\\", out);
        } else {
            const ULONGLONG size = (static_cast<ULONGLONG>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
            out[path] = size > 1024 * 1024 ? "<size " + std::to_string(size) + ">" : ReadBytes(root + path);
        }
    } while (::FindNextFileW(find.get(), &fd));
}

}  // namespace

std::map<std::wstring, std::string> Snapshot(const std::wstring& folder) {
    std::map<std::wstring, std::string> out;
    SnapshotInto(IncludeTrailingBackslash(folder), L"", out);
    return out;
}

TStage::TStage(TLibrary library) {
    const std::wstring bin = BinFolder();
    if (!::CopyFileW((bin + L"Dvardek.exe").c_str(), Exe().c_str(), FALSE))
        throw std::runtime_error("cannot copy Dvardek.exe");
    ForceDirectories(folder / L"fsdinitg");
    ForceDirectories(WorkDir());
    const std::wstring dll = L"FasooPackagerADK_DLL.dll";
    std::wstring from;
    switch (library) {
        case TLibrary::Standin:
            from = bin + dll;
            break;
        case TLibrary::NoNew:
            from = bin + L"standin-variants\\no-new\\" + dll;
            break;
        case TLibrary::NoType:
            from = bin + L"standin-variants\\no-type\\" + dll;
            break;
        case TLibrary::Unloadable:
            // A loadable copy waits in "conf\": it must not be tried.
            WriteBytes(folder / dll, "MZ this is not a library");
            ForceDirectories(folder / L"conf");
            ::CopyFileW((bin + dll).c_str(), (folder / (L"conf\\" + dll)).c_str(), FALSE);
            break;
        case TLibrary::Helper:
        case TLibrary::HelperMissing: {
            const std::wstring variant = bin + L"standin-variants\\helper\\";
            const std::wstring helper = L"FasooStandinHelper.dll";
            ForceDirectories(folder / L"conf");
            bool copied = ::CopyFileW((variant + dll).c_str(), (folder / (L"conf\\" + dll)).c_str(), FALSE);
            if (library == TLibrary::Helper)
                copied = copied && ::CopyFileW((variant + helper).c_str(), (folder / (L"conf\\" + helper)).c_str(), FALSE);
            copied = copied && ::CopyFileW((bin + L"standin-variants\\helper-planted\\" + helper).c_str(),
                                           (WorkDir() + helper).c_str(), FALSE);
            if (!copied) throw std::runtime_error("cannot copy the helper variant");
            break;
        }
        case TLibrary::None:
            break;
    }
    if (!from.empty() && !::CopyFileW(from.c_str(), (folder / dll).c_str(), FALSE))
        throw std::runtime_error("cannot copy the packager library");
}

std::wstring TStage::MakeDocument(const std::wstring& name, std::string_view plain,
                                  const std::vector<std::wstring>& packArgs) const {
    const std::wstring plainPath = folder / (name + L".txt");
    const std::wstring docPath = folder / (name + L".fsd");
    WriteBytes(plainPath, plain);
    std::vector<std::wstring> args{plainPath, docPath};
    args.insert(args.end(), packArgs.begin(), packArgs.end());
    const auto code = RunProgram(BinFolder() + L"fsdpack.exe", args);
    if (!code || *code != 0) throw std::runtime_error("fsdpack failed");
    return docPath;
}

std::vector<std::wstring> TStage::LogLines() const {
    std::vector<std::wstring> lines;
    const std::string bytes = ReadBytes(LogPath());
    size_t start = 0;
    for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(Utf8ToWide(std::string_view(bytes).substr(start, end - start)));
    return lines;
}

TResident::TResident(const TStage& stage) : mutex(owner::MakeUniqueMutexName()) {
    owner::TOwnerParam param;
    param.Trace = true;
    param.TracePath = stage.LogPath();
    param.Type = owner::kTypeResident;
    param.OwnerX = mutex.Name();
    if (!owner::WriteParamFile(stage.ParamPath(), owner::MakeParamJson(param)))
        throw std::runtime_error("cannot write the parameter file");
    if (!process.Start(stage.Exe(), {}, stage.WorkDir())) throw std::runtime_error("cannot start Dvardek.exe");
    hwnd = owner::FindRequestWindow(process.Pid(), 30000, process.Handle());
}

LRESULT TResident::Send(ULONG_PTR dwData, const void* data, DWORD cbData, DWORD timeoutMs) const {
    COPYDATASTRUCT cds{};
    cds.dwData = dwData;
    cds.cbData = cbData;
    cds.lpData = const_cast<void*>(data);
    DWORD_PTR result = 0;
    if (!::SendMessageTimeoutW(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, timeoutMs,
                               &result))
        return kNoAnswer;
    return static_cast<LRESULT>(result);
}

LRESULT TResident::Request(const std::wstring& encPath, const std::wstring& decPath) const {
    return owner::SendDecryptRequest(hwnd, encPath, decPath, kSendTimeoutMs);
}

std::optional<DWORD> TResident::HandleCount() const {
    unique_handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, Pid()));
    if (!process) return std::nullopt;
    return owner::ProcessHandleCount(process.get());
}

std::optional<SIZE_T> TResident::PrivateBytes() const {
    unique_handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, Pid()));
    PROCESS_MEMORY_COUNTERS_EX counters{};
    if (!process || !::K32GetProcessMemoryInfo(process.get(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                               sizeof counters))
        return std::nullopt;
    // The commit charge: Wine 8 leaves PrivateUsage at 0 for another process,
    // and on Windows the two are the same figure.
    return counters.PagefileUsage;
}

std::vector<std::wstring> TLogTail::NewLines() {
    std::vector<std::wstring> lines;
    const ULONGLONG size = FileSize(sPath);
    if (size <= nOffset) return lines;
    unique_hfile file(::CreateFileW(sPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return lines;
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(nOffset);
    ::SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN);
    std::string bytes(static_cast<size_t>(size - nOffset), '\0');
    DWORD read = 0;
    ::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    bytes.resize(read);
    // Only whole lines count; a partial last line is read again next time.
    size_t start = 0;
    for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(Utf8ToWide(std::string_view(bytes).substr(start, end - start)));
    nOffset += start;
    return lines;
}

bool Contains(const std::wstring& text, std::wstring_view part) { return text.find(part) != std::wstring::npos; }

bool UnderWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string Repeat(std::string_view piece, size_t count) {
    std::string out;
    out.reserve(piece.size() * count);
    for (size_t i = 0; i < count; ++i) out += piece;
    return out;
}

}  // namespace stress
