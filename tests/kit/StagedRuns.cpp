#include "tests/kit/StagedRuns.h"

#include <windows.h>

#include "drm/FaultGuard.h"
#include "drm/StagedNames.h"
#include "support/Norva.Strings.h"
#include "tests/kit/Files.h"
#include "tests/kit/Text.h"

std::vector<std::wstring> Staged(const std::wstring& folder) {
    std::vector<std::wstring> names;
    for (const auto& [name, contents] : Snapshot(folder))
        if (name.starts_with(StagingPrefix)) names.push_back(name);
    return names;
}

TPackagerCalls FaultingExtract(TAnsiPackager& lib) {
    TPackagerCalls calls = lib.Calls();
    calls.DoExtract = [](const TLibraryText&, const TLibraryText&, const TLibraryText&, const TLibraryText& t) -> int {
        WriteAnsiNew(t.Ansi(), "half");  // what a library that faults midway may leave
        throw EAccessViolation("Access violation in DoExtract_r", EXCEPTION_ACCESS_VIOLATION);
    };
    return calls;
}

TStagedRunTest::TRun TStagedRunTest::MakeRun(const std::wstring& name) const {
    const TRun run{in + name + L".fsd", out + name + L".txt"};
    WriteBytes(run.src, "protected");
    ::CreateDirectoryW(out.c_str(), nullptr);
    return run;
}

std::vector<std::wstring> TStagedRunTest::NewLines() {
    std::vector<std::wstring> lines;
    const std::vector<std::string> all = ReadLines(dir / L"trace.log");
    for (size_t i = seen; i < all.size(); ++i) lines.push_back(Utf8ToWide(all[i].substr(22)));
    seen = all.size();
    return lines;
}

void TStagedRunTest::ExpectStagedLine(const std::wstring& line, const std::wstring& src, const std::wstring& dst,
                                      bool bSourceStaged) const {
    const std::wstring head = L"파수DRM 라이브러리에 임시 이름으로 전달했습니다. EncPath=" + src + L", StagedEncPath=";
    ASSERT_TRUE(line.starts_with(head)) << U8(line);
    const std::wstring folder = TargetFolder(dst) + StagingPrefix + std::to_wstring(::GetCurrentProcessId()) + L"-";
    const std::wstring rest = line.substr(head.size());
    EXPECT_TRUE(bSourceStaged ? rest.starts_with(folder) : rest.starts_with(src + L", DecPath=")) << U8(line);
    EXPECT_TRUE(Contains(rest, L", DecPath=" + dst + L", StagedDecPath=" + folder)) << U8(line);
    EXPECT_TRUE(rest.ends_with(L"\\dvardek-target" + StagedExtension(dst))) << U8(line);
}
