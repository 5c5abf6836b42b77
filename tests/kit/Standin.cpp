#include "tests/kit/Standin.h"

#include <algorithm>

#include "tests/kit/Files.h"

namespace {

template <class F>
void Resolve(HMODULE module, const char* name, F& f) {
    f = reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

}  // namespace

TStandin::TStandin(const std::wstring& dll) : module(::LoadLibraryW(dll.c_str())) {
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

std::vector<std::string> StandinCalls(const std::wstring& callLog) { return ReadLines(callLog); }

std::size_t UnwindLines(const std::wstring& callLog) {
    const std::vector<std::string> calls = StandinCalls(callLog);
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), "unwound|DoExtract_r"));
}
