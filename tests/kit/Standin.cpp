#include "tests/kit/Standin.h"

#include <algorithm>

#include "drm/Norva.Fasoo.Global.Define.h"
#include "tests/kit/Files.h"

TStandin::TStandin(const std::wstring& dll) : module(::LoadLibraryW(dll.c_str())) {
    if (module) static_cast<TPackagerExports&>(*this) = ResolvePackagerExports(module.get());
}

std::vector<std::string> StandinCalls(const std::wstring& callLog) { return ReadLines(callLog); }

std::size_t UnwindLines(const std::wstring& callLog) {
    const std::vector<std::string> calls = StandinCalls(callLog);
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), "unwound|DoExtract_r"));
}
