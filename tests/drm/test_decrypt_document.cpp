// The decryption steps and the three callers' reports, with the library
// calls replaced by a recording fake: every outcome without a library.
#include <gtest/gtest.h>

#include <cwctype>
#include <iostream>
#include <string>
#include <vector>

#include "app/OneShotRun.h"
#include "drm/DecryptDocument.h"
#include "drm/DecryptTarget.h"
#include "drm/FaultGuard.h"
#include "support/Norva.Handle.h"
#include "support/Norva.Strings.h"
#include "support/Norva.Trace.h"
#include "ui/CopyDataRequest.h"
#include "ui/SelfTest.h"
#include "tests/kit/TestKit.h"

namespace {

// Answers as configured and records each call with its arguments.
struct TFakeLibrary {
    int nType = 26;
    std::wstring sHeader;
    int nExtract = 0;
    bool bHasExtract = true;  // false: a library without the extract entry point
    std::vector<std::wstring> calls;

    TPackagerCalls Calls() {
        TPackagerCalls c;
        c.GetFileType = [this](const TLibraryText& p) {
            calls.push_back(L"type|" + p.Text());
            return nType;
        };
        c.GetFileHeader = [this](const TLibraryText& p) {
            calls.push_back(L"header|" + p.Text());
            return sHeader;
        };
        c.DoExtract = [this](const TLibraryText& d, const TLibraryText& k, const TLibraryText& s,
                             const TLibraryText& t) {
            calls.push_back(L"extract|" + d.Text() + L"|" + k.Text() + L"|" + s.Text() + L"|" + t.Text());
            return nExtract;
        };
        c.SetOverWriteFlag = [this](int flag) { calls.push_back(L"overwrite|" + std::to_wstring(flag)); };
        c.HasExtract = [this] { return bHasExtract; };
        return c;
    }
};

// A header of count fields, "f0" to "f<count-2>", then last.
std::wstring Header(int count, const std::wstring& last) {
    std::wstring h;
    for (int i = 0; i + 1 < count; ++i) h += L"f" + std::to_wstring(i) + L";";
    return h + last;
}

std::wstring Repeat(const std::wstring& field, int count) {
    std::wstring h = field;
    for (int i = 1; i < count; ++i) h += L";" + field;
    return h;
}

}  // namespace

TEST(DecryptDocument, Steps) {
    TTempFolder dir;
    const std::wstring src = dir / L"원본.fsd";
    const std::wstring dst = dir / L"plain.txt";
    const std::wstring missing = dir / L"no-such-folder\\";
    struct TCase {
        const char* name;
        int nType;
        std::wstring sHeader;
        bool bFolder;
        bool bTestFolder;
        int nExtract;
        TDecryptOutcome outcome;
        int nCode;
        const wchar_t* cpid;  // nullptr: no extract call
        bool bHasExtract = true;
    };
    const TCase cases[] = {
        {"no library", -1, Header(18, L"K"), true, true, 0, TDecryptOutcome::NotProtected, -1, nullptr},
        {"plain file", 0, Header(18, L"K"), true, true, 0, TDecryptOutcome::NotProtected, 0, nullptr},
        {"type 104", 104, Header(18, L"K"), true, true, 0, TDecryptOutcome::NotProtected, 104, nullptr},
        {"type 26", 26, Header(18, L"K"), true, true, 0, TDecryptOutcome::Decrypted, 0, L"K"},
        {"type 103", 103, Header(18, L"K"), true, true, 0, TDecryptOutcome::Decrypted, 0, L"K"},
        {"type 105", 105, Header(18, L"K"), true, true, 0, TDecryptOutcome::Decrypted, 0, L"K"},
        {"type 106", 106, Header(18, L"K"), true, true, 0, TDecryptOutcome::Decrypted, 0, L"K"},
        {"empty header", 26, L"", true, true, 0, TDecryptOutcome::NoHeader, 0, nullptr},
        {"header of blanks", 26, L"  \t ", true, true, 0, TDecryptOutcome::NoCpid, 0, nullptr},
        {"16 separators", 26, Header(17, L"K"), true, true, 0, TDecryptOutcome::NoCpid, 0, nullptr},
        {"17 separators", 26, Header(18, L"K"), true, true, 0, TDecryptOutcome::Decrypted, 0, L"K"},
        {"more fields", 26, Header(18, L"K") + L";x;y", true, true, 0, TDecryptOutcome::Decrypted, 0, L"K"},
        {"blanks around CPID", 26, Header(18, L" \t CP 1\r\n "), true, true, 0, TDecryptOutcome::Decrypted, 0,
         L"CP 1"},
        {"empty CPID", 26, Header(18, L""), true, true, 0, TDecryptOutcome::Decrypted, 0, L""},
        {"ends with separator", 26, Header(17, L"K") + L";", true, true, 0, TDecryptOutcome::Decrypted, 0, L""},
        {"empty fields count", 26, L";;;;;;;;;;;;;;;;;K2", true, true, 0, TDecryptOutcome::Decrypted, 0, L"K2"},
        {"equal fields kept", 26, Repeat(L"same", 18), true, true, 0, TDecryptOutcome::Decrypted, 0, L"same"},
        {"no folder", 26, Header(18, L"K"), false, true, 0, TDecryptOutcome::NoPackagerFolder, 0, nullptr},
        {"no folder, untested", 26, Header(18, L"K"), false, false, 0, TDecryptOutcome::Decrypted, 0, L"K"},
        {"extract fails", 26, Header(18, L"K"), true, true, 1002, TDecryptOutcome::ExtractFailed, 1002, L"K"},
        // -1 from a library's own extract is its error; from the binding
        // without the entry point, no library to extract with.
        {"extract gives -1", 26, Header(18, L"K"), true, true, -1, TDecryptOutcome::ExtractFailed, -1, L"K"},
        {"no extract entry point", 26, Header(18, L"K"), true, true, -1, TDecryptOutcome::NoExtract, -1, L"K", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TFakeLibrary lib;
        lib.nType = c.nType;
        lib.sHeader = c.sHeader;
        lib.nExtract = c.nExtract;
        lib.bHasExtract = c.bHasExtract;
        const std::wstring fsDir = c.bFolder ? dir.Path() : missing;
        TStringList fields;
        const TDecryptResult r = DecryptDocument({src, dst, fsDir, c.bTestFolder}, fields, lib.Calls());
        EXPECT_EQ(r.Outcome, c.outcome);
        EXPECT_EQ(r.nCode, c.nCode);
        ASSERT_FALSE(lib.calls.empty());
        EXPECT_EQ(lib.calls.front(), L"type|" + src);
        const std::wstring expectedLast =
            c.cpid ? L"extract|" + fsDir + L"|" + c.cpid + L"|" + src + L"|" + dst
                   : (c.outcome == TDecryptOutcome::NotProtected ? L"type|" : L"header|") + src;
        EXPECT_EQ(lib.calls.back(), expectedLast);
    }
}

TEST(DecryptDocument, SplitKeepsEveryFieldAtItsPosition) {
    TFakeLibrary lib;
    lib.sHeader = L" FSD ; 26 ;;same;same;\t;" + Header(13, L"KEY");
    TStringList fields;
    fields.Add(L"left over");
    const TDecryptResult r = DecryptDocument({L"s", L"d", L"", false}, fields, lib.Calls());
    EXPECT_EQ(r.Outcome, TDecryptOutcome::Decrypted);
    ASSERT_EQ(fields.Count(), 19);
    EXPECT_EQ(fields[0], L"FSD");
    EXPECT_EQ(fields[1], L"26");
    EXPECT_EQ(fields[2], L"");
    EXPECT_EQ(fields[3], L"same");
    EXPECT_EQ(fields[4], L"same");
    EXPECT_EQ(fields[5], L"");
    EXPECT_EQ(fields[17], L"f11");
    EXPECT_EQ(fields[18], L"KEY");
    EXPECT_EQ(lib.calls.back(), L"extract||f11|s|d");
}

// The log of one test, read back without the timestamps.
class DecryptCallers : public ::testing::Test {
protected:
    void SetUp() override {
        WriteBytes(src, "protected");
        ::CreateDirectoryW(fsDir.c_str(), nullptr);
    }

    std::vector<std::wstring> LogLines() const {
        std::vector<std::wstring> lines;
        for (const std::string& line : ReadLines(dir / L"trace.log")) {
            // "[yyyy-mm-dd hh:nn:ss] " comes first
            EXPECT_EQ(line.substr(0, 1), "[");
            lines.push_back(Utf8ToWide(line.substr(22)));
        }
        return lines;
    }

    // A path that a case refuses, and how its line shows it.
    struct TRefusedPath {
        const char* name;
        std::wstring path;
        std::wstring shown;
    };
    static constexpr wchar_t PathRefused[] = L"파수DRM 라이브러리에 전달할 수 없는 경로입니다. Path=";

    TTempFolder dir;
    TNvTrace trace{dir.Path(), L"trace.log", false};
    const std::wstring src = dir / L"원본 문서.fsd";
    const std::wstring dst = dir / L"plain.txt";
    const std::wstring fsDir = dir / L"fsdinitg\\";
};

// Each outcome as each caller reports it.
TEST_F(DecryptCallers, Reports) {
    struct TCase {
        const char* name;
        int nType;
        std::wstring sHeader;
        bool bFolder;
        int nExtract;
        std::wstring oneShot;   // the line after the start line
        std::wstring request;   // empty: no line
        int nRequest;
        std::wstring box;
        bool bHasExtract = true;
    };
    const std::wstring good = Header(18, L"K");
    const TCase cases[] = {
        {"not protected", 0, good, true, 0, L"파수DRM 파일이 아닙니다. Path=" + src + L", Type=0",
         L"파수DRM 파일이 아닙니다. Path=" + src + L", Type=0", 0, L"파수DRM 파일이 아닙니다. Type=0"},
        {"no library", -1, good, true, 0, L"파수DRM 파일이 아닙니다. Path=" + src + L", Type=-1",
         L"파수DRM 파일이 아닙니다. Path=" + src + L", Type=-1", 0, L"파수DRM 파일이 아닙니다. Type=-1"},
        {"no header", 103, L"", true, 0, L"파일 헤더 정보를 가져올 수 없습니다. Path=" + src,
         L"파일 헤더 정보를 가져올 수 없습니다. Path=" + src, 0, L"파일 헤더 정보를 가져올 수 없습니다."},
        {"no CPID", 105, Header(17, L"K"), true, 0, L"CPID 값을 확인 할 수 없습니다.",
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
    const std::wstring missing = dir / L"missing\\";
    size_t seen = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TFakeLibrary lib;
        lib.nType = c.nType;
        lib.sHeader = c.sHeader;
        lib.nExtract = c.nExtract;
        lib.bHasExtract = c.bHasExtract;
        const std::wstring folder = c.bFolder ? fsDir : missing;

        DecryptOneShot(src, dst, folder, lib.Calls());
        std::vector<std::wstring> lines = LogLines();
        ASSERT_EQ(lines.size(), seen + 2);
        EXPECT_EQ(lines[seen], L"파수DRM 복호화 시작. EncPath=" + src + L", DecPath=" + dst);
        EXPECT_EQ(lines[seen + 1], c.oneShot);
        seen = lines.size();

        TStringList InfoList;
        EXPECT_EQ(DecryptRequest(src, dst, folder, InfoList, lib.Calls()), c.nRequest);
        lines = LogLines();
        if (c.request.empty()) {
            EXPECT_EQ(lines.size(), seen);
        } else {
            ASSERT_EQ(lines.size(), seen + 1);
            EXPECT_EQ(lines[seen], c.request);
        }
        seen = lines.size();

        lib.calls.clear();
        EXPECT_EQ(DecryptSelfTest(src, dst, folder, lib.Calls()), c.box);
        EXPECT_EQ(LogLines().size(), seen);  // the self-test writes no line
        ASSERT_FALSE(lib.calls.empty());
        EXPECT_EQ(lib.calls.front(), L"overwrite|1");  // before the type query
        EXPECT_EQ(lib.calls.back(), L"overwrite|0");   // off again for the requests
    }
}

// A text the library cannot take exactly: nothing more reaches the library
// (not even the self-test's overwrite flag for a path), each caller reports it
// once, and a path is named in the line. A source only the short form can name decrypts.
TEST_F(DecryptCallers, TextsTheLibraryCannotTake) {
    const std::wstring accented = dir.Write(L"r\u00E9sum\u00E9.fsd", "protected");
    const std::wstring refusedPath = L"파수DRM 라이브러리에 전달할 수 없는 경로입니다. Path=";
    struct TCase {
        const char* name;
        std::wstring source, target, folder, field17;
        std::wstring line;  // the one-shot's outcome line and the request's line; empty: decrypted
        std::wstring box;
        std::vector<std::wstring> calls;  // the library calls after the self-test's overwrite flag
        TNameRules names{};
    };
    const std::wstring wonTarget = dir / L"x\u20A9..\u20A9..\u20A9copy.bin";
    const std::wstring outsideFolder = dir / L"\u0100\\";
    const std::wstring nulTarget(L"plain.txt\0.exe", 14);
    const TCase cases[] = {
        // With staging off; on, staged names stand in (test_staged_names).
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
    size_t seen = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TFakeLibrary lib;
        lib.sHeader = Header(18, c.field17);

        DecryptOneShot(c.source, c.target, c.folder, lib.Calls(), c.names);
        std::vector<std::wstring> lines = LogLines();
        ASSERT_EQ(lines.size(), seen + 2);
        EXPECT_EQ(lines[seen + 1], c.line.empty() ? L"파수DRM 복호화 성공" : c.line);
        EXPECT_EQ(lib.calls, c.calls);
        seen = lines.size();

        lib.calls.clear();
        TStringList InfoList;
        EXPECT_EQ(DecryptRequest(c.source, c.target, c.folder, InfoList, lib.Calls(), c.names), c.line.empty() ? 10 : 0);
        lines = LogLines();
        EXPECT_EQ(std::vector<std::wstring>(lines.begin() + static_cast<std::ptrdiff_t>(seen), lines.end()),
                  c.line.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{c.line});
        EXPECT_EQ(lib.calls, c.calls);
        seen = lines.size();

        lib.calls.clear();
        EXPECT_EQ(DecryptSelfTest(c.source, c.target, c.folder, lib.Calls(), c.names), c.box);
        std::vector<std::wstring> selfTestCalls;
        if (!c.calls.empty()) {
            selfTestCalls.push_back(L"overwrite|1");
            selfTestCalls.insert(selfTestCalls.end(), c.calls.begin(), c.calls.end());
            selfTestCalls.push_back(L"overwrite|0");
        }
        EXPECT_EQ(lib.calls, selfTestCalls);
        EXPECT_EQ(LogLines().size(), seen);
    }
}

// A source holding NUL is refused before the file test, which would see
// "원본 문서.fsd", an existing file; so is a stream of a file, which the file
// test would find where the source has one.
TEST_F(DecryptCallers, SourcesRefusedBeforeTheFileTest) {
    const std::wstring refused = PathRefused;
    const TRefusedPath cases[] = {
        {"a NUL", src + std::wstring(L"\0.txt", 5), src + L"\\x00.txt"},
        {"a stream", src + L":enc", src + L":enc"},
        {"the main stream, prefixed", L"\\\\?\\" + src + L"::$DATA", L"\\\\?\\" + src + L"::$DATA"},
    };
    EXPECT_TRUE(OneShotSourceUsable(src));
    size_t seen = 0;
    for (const TRefusedPath& c : cases) {
        SCOPED_TRACE(c.name);
        TFakeLibrary lib;
        lib.sHeader = Header(18, L"K");
        TStringList InfoList;
        EXPECT_FALSE(OneShotSourceUsable(c.path));
        EXPECT_EQ(DecryptRequest(c.path, dst, fsDir, InfoList, lib.Calls()), 0);
        EXPECT_EQ(DecryptWhyRequest(c.path, dst, fsDir, InfoList, lib.Calls()), RequestPathRefused);
        // The box shows the text as it came; only the log spells out control characters.
        EXPECT_EQ(DecryptSelfTest(c.path, dst, fsDir, lib.Calls()), refused + c.path);
        const std::vector<std::wstring> lines = LogLines();
        ASSERT_EQ(lines.size(), seen + 3);
        for (size_t i = seen; i < lines.size(); ++i) EXPECT_EQ(lines[i], refused + c.shown);
        seen = lines.size();
        EXPECT_TRUE(lib.calls.empty());
    }
}

// A missing source is reported before any library call.
TEST_F(DecryptCallers, RequestForMissingSource) {
    TFakeLibrary lib;
    TStringList InfoList;
    const std::wstring gone = dir / L"없는 파일.fsd";
    EXPECT_EQ(DecryptRequest(gone, dst, fsDir, InfoList, lib.Calls()), 0);
    EXPECT_EQ(LogLines(), std::vector<std::wstring>{L"파수DRM 복호화 대상 파일이 없습니다. EncPath=" + gone});
    EXPECT_TRUE(lib.calls.empty());
    // A folder of that name is no file either.
    EXPECT_EQ(DecryptRequest(fsDir, dst, fsDir, InfoList, lib.Calls()), 0);
    EXPECT_TRUE(lib.calls.empty());
}

// InfoList keeps the last header's fields; the next split replaces them all.
TEST_F(DecryptCallers, RequestReusesInfoList) {
    TFakeLibrary lib;
    TStringList InfoList;
    lib.sHeader = Header(25, L"A");
    EXPECT_EQ(DecryptRequest(src, dst, fsDir, InfoList, lib.Calls()), 10);
    EXPECT_EQ(InfoList.Count(), 25);

    lib.sHeader = Repeat(L"b", 17);
    EXPECT_EQ(DecryptRequest(src, dst, fsDir, InfoList, lib.Calls()), 0);
    EXPECT_EQ(InfoList.Count(), 17);
    EXPECT_EQ(InfoList.IndexOf(L"A"), -1);
    EXPECT_EQ(InfoList.IndexOf(L"f0"), -1);

    lib.sHeader = Repeat(L"c", 18);
    EXPECT_EQ(DecryptRequest(src, dst, fsDir, InfoList, lib.Calls()), 10);
    EXPECT_EQ(lib.calls.back(), L"extract|" + fsDir + L"|c|" + src + L"|" + dst);
    EXPECT_EQ(InfoList.Count(), 18);
    EXPECT_EQ(InfoList.IndexOf(L"b"), -1);
}

// An exception from a library call leaves each caller at once, unreported.
TEST_F(DecryptCallers, ExceptionsPassThrough) {
    TFakeLibrary lib;
    lib.sHeader = Header(18, L"K");
    TPackagerCalls calls = lib.Calls();
    calls.GetFileHeader = [](const TLibraryText&) -> std::wstring {
        throw EAccessViolation("Access violation in GetFileHeader_r", EXCEPTION_ACCESS_VIOLATION);
    };
    TStringList InfoList;
    EXPECT_THROW((void)DecryptRequest(src, dst, fsDir, InfoList, calls), EAccessViolation);
    EXPECT_THROW(DecryptOneShot(src, dst, fsDir, calls), EAccessViolation);
    lib.calls.clear();
    EXPECT_THROW((void)DecryptSelfTest(src, dst, fsDir, calls), EAccessViolation);
    // The overwrite flag is off again on this way out too.
    EXPECT_EQ(lib.calls, (std::vector<std::wstring>{L"overwrite|1", L"type|" + src, L"overwrite|0"}));
    // Only the one-shot start line was written.
    EXPECT_EQ(LogLines().size(), 1u);
}

// A destination that is empty, the source under any spelling, a folder, or
// something that cannot be compared: each caller reports it once, and no
// library call is made, not even the self-test's overwrite flag.
TEST_F(DecryptCallers, DestinationsRefusedBeforeTheLibrary) {
    wchar_t shortSource[MAX_PATH];
    const DWORD n = ::GetShortPathNameW(src.c_str(), shortSource, MAX_PATH);
    ASSERT_TRUE(n > 0 && n < MAX_PATH);
    const std::wstring upper = [&] {
        std::wstring u = src;
        for (wchar_t& c : u) c = static_cast<wchar_t>(std::towupper(c));
        return u;
    }();
    const std::wstring isSource = L"파수DRM 복호화 저장 경로가 원본 파일입니다. DecPath=";
    const std::wstring isFolder = L"파수DRM 복호화 저장 경로가 폴더입니다. DecPath=";
    const std::wstring empty = L"파수DRM 복호화 저장 경로가 비어 있습니다.";
    const std::wstring stream = PathRefused;
    const TRefusedPath cases[] = {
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
    size_t seen = 0;
    for (const TRefusedPath& c : cases) {
        SCOPED_TRACE(c.name);
        TFakeLibrary lib;
        lib.sHeader = Header(18, L"K");
        DecryptOneShot(src, c.path, fsDir, lib.Calls());
        TStringList InfoList;
        EXPECT_EQ(DecryptRequest(src, c.path, fsDir, InfoList, lib.Calls()), 0);
        EXPECT_EQ(DecryptSelfTest(src, c.path, fsDir, lib.Calls()), c.shown);
        const std::vector<std::wstring> lines = LogLines();
        ASSERT_EQ(lines.size(), seen + 3);
        EXPECT_EQ(lines[seen], L"파수DRM 복호화 시작. EncPath=" + src + L", DecPath=" + c.path);
        EXPECT_EQ(lines[seen + 1], c.shown);
        EXPECT_EQ(lines[seen + 2], c.shown);
        seen = lines.size();
        EXPECT_TRUE(lib.calls.empty());
        EXPECT_EQ(ReadBytes(src), "protected");
        EXPECT_EQ(ReadBytes(dst), "<missing>");
    }
}

TEST(DecryptTarget, ComparesWhatThePathsLeadTo) {
    TTempFolder dir;
    const std::wstring src = dir.Write(L"Protected Source.fsd", "protected");
    const std::wstring other = dir.Write(L"other.txt", "other");
    ::CreateDirectoryW((dir / L"sub").c_str(), nullptr);
    struct TCase {
        const char* name;
        std::wstring source, target;
        TTargetCheck expected;
    };
    const TCase cases[] = {
        {"empty", src, L"", TTargetCheck::Empty},
        {"blanks", src, L"  ", TTargetCheck::Empty},
        {"a new file", src, dir / L"plain.txt", TTargetCheck::Usable},
        {"in a missing folder", src, dir / L"none\\plain.txt", TTargetCheck::Usable},
        {"another existing file", src, other, TTargetCheck::Usable},
        {"the source", src, src, TTargetCheck::IsSource},
        {"through . and ..", src, dir / L"sub\\..\\.\\Protected Source.fsd", TTargetCheck::IsSource},
        {"forward slashes", src, dir / L"sub/../Protected Source.fsd", TTargetCheck::IsSource},
        {"a folder", src, dir / L"sub", TTargetCheck::IsFolder},
        {"a folder with separator", src, dir / L"sub\\", TTargetCheck::IsFolder},
        // With no source there, an existing destination cannot be it.
        {"no source", dir / L"gone.fsd", other, TTargetCheck::Usable},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckTarget(c.source, c.target), c.expected);
    }
}

// A hard link is another name of the same file; so is a symbolic link, where
// the platform makes one (Wine 8 does not).
TEST(DecryptTarget, LinksToTheSourceAreTheSource) {
    TTempFolder dir;
    const std::wstring src = dir.Write(L"source.fsd", "protected");
    const std::wstring hard = dir / L"hard.txt", soft = dir / L"soft.txt";
    if (::CreateHardLinkW(hard.c_str(), src.c_str(), nullptr))
        EXPECT_EQ(CheckTarget(src, hard), TTargetCheck::IsSource);
    else
        std::cout << "no hard link could be made here\n";
    if (::CreateSymbolicLinkW(soft.c_str(), src.c_str(), 0) && ReadBytes(soft) == "protected")
        EXPECT_EQ(CheckTarget(src, soft), TTargetCheck::IsSource);
    else
        std::cout << "no symbolic link could be made here\n";
}

// The source held open without any sharing by another handle: the identity
// asks for attributes only, which no sharing mode refuses.
TEST(DecryptTarget, ASourceHeldOpenIsStillCompared) {
    TTempFolder dir;
    const std::wstring src = dir.Write(L"source.fsd", "protected");
    unique_hfile held(::CreateFileW(src.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    EXPECT_EQ(CheckTarget(src, src), TTargetCheck::IsSource);
}
