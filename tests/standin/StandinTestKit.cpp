#include "StandinTestKit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace standin_test {

namespace fs = std::filesystem;

fs::path BinFolder() {
    wchar_t path[MAX_PATH * 2];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
    return fs::path(std::wstring(path, n)).parent_path();
}

std::string Ansi(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                        nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string Ansi(const fs::path& path) {
    return Ansi(path.wstring());
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

DWORD RunProgram(const fs::path& program, const std::vector<std::wstring>& args) {
    std::wstring line = L"\"" + program.wstring() + L"\"";
    for (const std::wstring& a : args) line += L" \"" + a + L"\"";
    // The child's messages (fsdpack's usage) would only clutter the test output.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    unique_hfile nul(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                   0, nullptr));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = nul.get();
    si.hStdError = nul.get();
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
        return ~0u;
    unique_handle process(pi.hProcess);
    unique_handle thread(pi.hThread);
    if (::WaitForSingleObject(process.get(), 60000) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.get(), 1);
        return ~0u;
    }
    DWORD code = ~0u;
    ::GetExitCodeProcess(process.get(), &code);
    return code;
}

DWORD Pack(const fs::path& plain, const fs::path& doc, const std::vector<std::wstring>& args) {
    std::vector<std::wstring> all{plain.wstring(), doc.wstring()};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(BinFolder() / L"fsdpack.exe", all);
}

TTempFolder::TTempFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "standin";
    path_ = fs::temp_directory_path() /
            (L"dvk-standin-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + fs::path(name).wstring());
    fs::remove_all(path_);
    fs::create_directories(path_);
}

TTempFolder::~TTempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

namespace {
template <class F>
void Resolve(HMODULE module, const char* name, F& f) {
    f = reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}
}  // namespace

TStandin::TStandin(const fs::path& dll) : module(::LoadLibraryW(dll.c_str())) {
    if (!module) return;
    HMODULE m = module.get();
    Resolve(m, "WorkPackager_new", WorkPackager_new);
    Resolve(m, "WorkPackager_clear_all", WorkPackager_clear_all);
    Resolve(m, "GetFileType_r", GetFileType_r);
    Resolve(m, "GetFileTypeW_r", GetFileTypeW_r);
    Resolve(m, "SetOverWriteFlag", SetOverWriteFlag);
    Resolve(m, "GetFileHeader_r", GetFileHeader_r);
    Resolve(m, "GetFileHeaderW_r", GetFileHeaderW_r);
    Resolve(m, "DoExtract_r", DoExtract_r);
}

}  // namespace standin_test
