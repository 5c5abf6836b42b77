#include "bench/common/BenchCommon.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "support/Norva.Files.h"
#include "support/Norva.Strings.h"
#include "support/Norva.Win32.h"
#include "tools/owner/OwnerClient.h"

namespace bench {

double NowMs() {
    static const double frequency = [] {
        LARGE_INTEGER f{};
        ::QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1000.0 / frequency;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double MedianRatio(const std::vector<double>& measured, const std::vector<double>& reference) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < measured.size() && i < reference.size(); ++i)
        if (reference[i] > 0) ratios.push_back(measured[i] / reference[i]);
    return Median(ratios);
}

namespace {

void CopyOrFail(const std::wstring& from, const std::wstring& to) {
    if (!::CopyFileW(from.c_str(), to.c_str(), FALSE))
        Fail("cannot copy " + WideToUtf8(from) + " (error " + std::to_string(::GetLastError()) + ")");
}

}  // namespace

TWorkFolder::TWorkFolder(const std::wstring& name, const std::wstring& dvardekFrom) {
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
    if (n == 0 || n > MAX_PATH) Fail("no temporary folder");
    dir_ = std::wstring(temp) + L"dvk-bench-" + name + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"\\";
    DeleteDir(dir_, true, nullptr);
    if (!ForceDirectories(dir_) || !ForceDirectories(FsDir())) Fail("cannot make " + WideToUtf8(dir_));
    CopyIn(L"Dvardek.exe", dvardekFrom);
    CopyIn(PackagerLibraryName);
}

TWorkFolder::~TWorkFolder() { DeleteDir(dir_, true, nullptr); }

std::wstring TWorkFolder::CopyIn(const std::wstring& fileName, const std::wstring& folder) const {
    CopyOrFail((folder.empty() ? ExeFolder() : folder) + fileName, dir_ + fileName);
    return dir_ + fileName;
}

std::wstring TWorkFolder::MakeSubFolder(const std::wstring& name) const {
    const std::wstring path = dir_ + name + L"\\";
    DeleteDir(path, true, nullptr);
    if (!ForceDirectories(path)) Fail("cannot make " + WideToUtf8(path));
    return path;
}

void TWorkFolder::WriteResidentParam(const std::wstring& ownerMutex) const {
    owner::TOwnerParam param;
    param.Type = owner::kTypeResident;
    param.OwnerX = ownerMutex;
    if (!owner::WriteParamFile(owner::DefaultParamPath(Exe()), owner::MakeParamJson(param)))
        Fail("cannot write the parameter file");
}

void WriteDocument(const std::wstring& path, std::size_t plainBytes) {
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on
    // a literal joined to a temporary string.
    std::string bytes = "FSDSTANDIN/1\ntype=26\nkey=";
    bytes.append(kCpid).append("\nfault=none\nheader=FSD;26");
    for (int i = 2; i < 17; ++i) bytes.append(";f").append(std::to_string(i));
    bytes.append(";").append(kCpid).append("\n");
    for (std::size_t i = 0; i < plainBytes; ++i) bytes.push_back(static_cast<char>((i * 7 + 1) % 251 ^ 0xA5));
    unique_hfile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr));
    DWORD written = 0;
    if (!file || !::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size())
        Fail("cannot write " + WideToUtf8(path));
}

TDirectLibrary::TDirectLibrary(const std::wstring& path) : module_(::LoadLibraryW(path.c_str())) {
    if (!module_) Fail("cannot load " + WideToUtf8(path));
    const auto packagerNew = ResolveExport<TWorkPackager_new>(module_.get(), "WorkPackager_new");
    getFileType_ = ResolveExport<TGetFileType_r>(module_.get(), "GetFileType_r");
    getFileHeader_ = ResolveExport<TGetFileHeader_r>(module_.get(), "GetFileHeader_r");
    doExtract_ = ResolveExport<TDoExtract_r>(module_.get(), "DoExtract_r");
    if (!packagerNew || !getFileType_ || !getFileHeader_ || !doExtract_) Fail("the library lacks an export");
    handle_ = packagerNew();
    if (handle_ == 0) Fail("WorkPackager_new gave no handle");
}

int TDirectLibrary::Decrypt(const std::string& fsDir, const std::string& source, const std::string& target) const {
    const int type = getFileType_(source.c_str());
    if (type != 26 && type != 103 && type != 105 && type != 106) return -1;
    const char* header = getFileHeader_(handle_, source.c_str());
    if (!header) return -1;
    // Field 17, counting from 0, of the ';'-separated header.
    std::string_view rest(header);
    for (int field = 0; field < 17; ++field) {
        const std::size_t semicolon = rest.find(';');
        if (semicolon == std::string_view::npos) return -1;
        rest.remove_prefix(semicolon + 1);
    }
    const std::string cpid(rest.substr(0, rest.find(';')));
    return doExtract_(handle_, fsDir.c_str(), cpid.c_str(), source.c_str(), target.c_str());
}

void Figure(const std::string& label, double measured, double reference, const std::string& unit, double ratio,
            double goal, const std::string& referenceName) {
    std::printf("%-44s %12.4f %-6s %s %12.4f %-6s ratio %6.3f (goal <= %.2f%s)\n", label.c_str(), measured,
                unit.c_str(), referenceName.c_str(), reference, unit.c_str(), ratio, goal,
                ratio <= goal ? "" : ", MISSED");
    std::printf("RESULT|%s|%.4f|%.4f|%s|%.3f|%.2f|%s\n", label.c_str(), measured, reference, unit.c_str(), ratio, goal,
                referenceName.c_str());
    std::fflush(stdout);
}

void Note(const std::string& text) {
    std::printf("  %s\n", text.c_str());
    std::fflush(stdout);
}

void Fail(const std::string& what) {
    // Thrown, not exited: the destructors end the child processes and remove
    // the work folder on the way out.
    throw std::runtime_error(what);
}

long ArgValue(int argc, char** argv, const char* name, long fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::strtol(argv[i + 1], nullptr, 10);
    return fallback;
}

int Main(int (*body)(int, char**), int argc, char** argv) {
    try {
        return body(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
}

}  // namespace bench
