#include "tests/kit/DecryptCallers.h"

#include <windows.h>

#include <cwctype>

#include "support/Norva.Strings.h"
#include "tests/kit/FakePackager.h"
#include "tests/kit/Files.h"

void TLoggedRunTest::SetUp() { ::CreateDirectoryW(fsDir.c_str(), nullptr); }

void TDecryptCallerTest::SetUp() {
    TLoggedRunTest::SetUp();
    WriteBytes(src, "protected");
}

void TDecryptCallerTest::ExpectNothingReached(const TFakePackager& lib) const {
    EXPECT_TRUE(lib.calls.empty());
    EXPECT_EQ(ReadBytes(src), "protected");
    EXPECT_EQ(ReadBytes(dst), "<missing>");
}

std::vector<std::wstring> TDecryptCallerTest::LogLines() const {
    std::vector<std::wstring> lines;
    for (const std::string& line : ReadLines(dir / L"trace.log")) {
        // "[yyyy-mm-dd hh:nn:ss] " comes first
        EXPECT_EQ(line.substr(0, 1), "[");
        lines.push_back(Utf8ToWide(line.substr(22)));
    }
    return lines;
}

std::vector<TDecryptCallerTest::TEnding> TDecryptCallerTest::Endings() const {
    const std::wstring good = FakeHeader(18, L"K");
    return {
        {"not protected", 0, good, true, 0, L"파수DRM 파일이 아닙니다. Path=" + src + L", Type=0",
         L"파수DRM 파일이 아닙니다. Path=" + src + L", Type=0", 0, L"파수DRM 파일이 아닙니다. Type=0"},
        {"no library", -1, good, true, 0, L"파수DRM 파일이 아닙니다. Path=" + src + L", Type=-1",
         L"파수DRM 파일이 아닙니다. Path=" + src + L", Type=-1", 0, L"파수DRM 파일이 아닙니다. Type=-1"},
        {"no header", 103, L"", true, 0, L"파일 헤더 정보를 가져올 수 없습니다. Path=" + src,
         L"파일 헤더 정보를 가져올 수 없습니다. Path=" + src, 0, L"파일 헤더 정보를 가져올 수 없습니다."},
        {"no CPID", 105, FakeHeader(17, L"K"), true, 0, L"CPID 값을 확인 할 수 없습니다.",
         L"CPID 값을 확인 할 수 없습니다.", 0, L"CPID 값을 확인 할 수 없습니다."},
        // The self-test skips the folder test and extracts regardless.
        {"no folder", 106, good, false, 0, L"FSD 폴더가 없습니다.", L"FSD 폴더가 없습니다.", 0, L"복호화 성공"},
        {"extract failed", 26, good, true, 1002, L"파수DRM 복호화 실패, Error=1002",
         L"파수DRM 복호화 실패, Path=" + src + L", Error=1002", 0, L"복호화 실패"},
        {"extract gives -1", 26, good, true, -1, L"파수DRM 복호화 실패, Error=-1",
         L"파수DRM 복호화 실패, Path=" + src + L", Error=-1", 0, L"복호화 실패"},
        // The same lines: only kind 3's answer tells the two apart.
        {"extract missing", 26, good, true, -1, L"파수DRM 복호화 실패, Error=-1",
         L"파수DRM 복호화 실패, Path=" + src + L", Error=-1", 0, L"복호화 실패", false},
        {"decrypted", 26, good, true, 0, L"파수DRM 복호화 성공", L"", 10, L"복호화 성공"},
    };
}

std::vector<TDecryptCallerTest::TUntakable> TDecryptCallerTest::UntakableTexts() const {
    const std::wstring accented = dir.Write(L"r\u00E9sum\u00E9.fsd", "protected");
    const std::wstring refusedPath = PathRefused;
    const std::wstring wonTarget = dir / L"x\u20A9..\u20A9..\u20A9copy.bin";
    const std::wstring outsideFolder = dir / L"\u0100\\";
    const std::wstring nulTarget(L"plain.txt\0.exe", 14);
    return {
        // With staging off; on, staged names stand in (test_name_stage).
        {"target name with WON SIGNs", src, wonTarget, fsDir, L"K", refusedPath + wonTarget, refusedPath + wonTarget, {},
         TNameRules{true, false, {}}},
        // The log writes the NUL as an escape; the box shows the text as it is.
        {"target name with NUL", src, nulTarget, fsDir, L"K", refusedPath + L"plain.txt\\x00.exe",
         refusedPath + nulTarget, {}},
        {"packager folder outside the code page", src, dst, outsideFolder, L"K", refusedPath + outsideFolder,
         refusedPath + outsideFolder, {}},
        {"CPID outside the code page", src, dst, fsDir, L"K\u20A9", L"CPID 값을 파수DRM 라이브러리에 전달할 수 없습니다. Path=" + src,
         L"CPID 값을 파수DRM 라이브러리에 전달할 수 없습니다.", {L"type|" + src, L"header|" + src}},
        {"existing source with accents", accented, dst, fsDir, L"K", L"", L"복호화 성공",
         {L"type|" + accented, L"header|" + accented, L"extract|" + fsDir + L"|K|" + accented + L"|" + dst}},
    };
}

// A source holding NUL is refused before the file test, which would see
// "원본 문서.fsd", an existing file; so is a stream of a file, which the file
// test would find where the source has one.
std::vector<TDecryptCallerTest::TRefusedPath> TDecryptCallerTest::RefusedSources() const {
    return {
        {"a NUL", src + std::wstring(L"\0.txt", 5), src + L"\\x00.txt"},
        {"a stream", src + L":enc", src + L":enc"},
        {"the main stream, prefixed", L"\\\\?\\" + src + L"::$DATA", L"\\\\?\\" + src + L"::$DATA"},
    };
}

std::wstring TDecryptCallerTest::ShortSource() const {
    wchar_t shortSource[MAX_PATH];
    const DWORD n = ::GetShortPathNameW(src.c_str(), shortSource, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(shortSource) : std::wstring();
}

// A destination that is empty, the source under any spelling, a folder, or
// something that cannot be compared.
std::vector<TDecryptCallerTest::TRefusedPath> TDecryptCallerTest::RefusedDestinations(
    const std::wstring& shortSource) const {
    const std::wstring upper = [&] {
        std::wstring u = src;
        for (wchar_t& c : u) c = static_cast<wchar_t>(std::towupper(c));
        return u;
    }();
    const std::wstring isSource = L"파수DRM 복호화 저장 경로가 원본 파일입니다. DecPath=";
    const std::wstring isFolder = L"파수DRM 복호화 저장 경로가 폴더입니다. DecPath=";
    const std::wstring empty = L"파수DRM 복호화 저장 경로가 비어 있습니다.";
    const std::wstring stream = PathRefused;
    return {
        {"empty", L"", empty},
        {"blanks", L"   ", empty},
        {"the source", src, isSource + src},
        {"another letter case", upper, isSource + upper},
        {"through ..", fsDir + L"..\\원본 문서.fsd", isSource + fsDir + L"..\\원본 문서.fsd"},
        {"the short name", shortSource, isSource + shortSource},
        {"the packager folder", fsDir, isFolder + fsDir},
        {"a folder without separator", dir / L"fsdinitg", isFolder + dir / L"fsdinitg"},
        // On NTFS these write into the file before the colon, the source itself
        // for the first; under Wine each would be a file of its own.
        {"a stream of the source", src + L":plain", stream + src + L":plain"},
        {"a stream of a new file", dst + L":plain", stream + dst + L":plain"},
        {"a stream, prefixed", L"\\\\?\\" + dst + L":plain", stream + L"\\\\?\\" + dst + L":plain"},
    };
}
