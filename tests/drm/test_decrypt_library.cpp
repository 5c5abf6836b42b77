// The procedure against the stand-in library beside the test executable:
// real documents of the stand-in's writer, round trips, the library's own refusals,
// and hardware faults inside the library that the process survives.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/OneShotRun.h"
#include "drm/DecryptDocument.h"
#include "drm/FaultGuard.h"
#include "support/Norva.Path.h"
#include "support/Norva.Strings.h"
#include "support/Norva.Trace.h"
#include "ui/CopyDataRequest.h"
#include "ui/SelfTest.h"
#include "tests/kit/TestKit.h"
#include "tests/kit/LibraryFaults.h"

namespace {

std::string PlainBytes() {
    std::string plain = "첫 줄\r\n";
    for (int round = 0; round < 4; ++round)
        for (int b = 0; b < 256; ++b) plain += static_cast<char>(b);
    return plain;
}

class DecryptWithLibrary : public ::testing::Test {
protected:
    void SetUp() override { ::CreateDirectoryW(fsDir.c_str(), nullptr); }

    std::wstring Doc(const std::wstring& name, std::vector<std::wstring> options) const {
        const std::wstring path = dir / name;
        MakeDocument(path, plain, options);
        return path;
    }

    std::vector<std::wstring> LogLines() const { return ReadLogLines(dir / L"trace.log"); }

    // A request that must succeed: the document decrypts to the plain bytes.
    void ExpectDecrypts(const std::wstring& doc, const std::wstring& out) {
        TStringList InfoList;
        EXPECT_EQ(DecryptRequest(doc, out, fsDir, InfoList), 10);
        EXPECT_EQ(ReadBytes(out), plain);
    }

    TTempFolder dir;
    TNvTrace trace{dir.Path(), L"trace.log", false};
    const std::string plain = PlainBytes();
    const std::wstring fsDir = dir / L"fsdinitg";
};

}  // namespace

TEST_F(DecryptWithLibrary, RoundTrip) {
    for (const wchar_t* type : {L"26", L"103", L"105", L"106"}) {
        SCOPED_TRACE(WideToUtf8(type));
        const std::wstring doc = Doc(std::wstring(L"문서 ") + type + L".fsd", {L"--type", type, L"--key", L"키-1"});
        ExpectDecrypts(doc, dir / (std::wstring(type) + L".txt"));
    }
    const std::wstring doc = Doc(L"one-shot.fsd", {});
    const std::wstring out = dir / L"one-shot.txt";
    DecryptOneShot(doc, out, fsDir);
    EXPECT_EQ(ReadBytes(out), plain);
    EXPECT_EQ(LogLines(), (std::vector<std::wstring>{L"파수DRM 복호화 시작. EncPath=" + doc + L", DecPath=" + out,
                                                     L"파수DRM 복호화 성공"}));
}

// What the library answers for documents that do not decrypt, as the request
// handler reports it.
TEST_F(DecryptWithLibrary, LibraryOutcomes) {
    const std::wstring fields17 = L"FSD;26;2;3;4;5;6;7;8;9;10;11;12;13;14;15;KEY";
    struct TCase {
        const char* name;
        std::vector<std::wstring> options;  // fsdpack's
        bool bDocument;                     // false: a plain file instead
        bool bFolder;
        int nResult;
        std::wstring line;  // %P stands for the source path
    };
    const TCase cases[] = {
        {"blanks around the CPID", {L"--key", L"KEY", L"--header", fields17 + L";  KEY \t"}, true, true, 10, L""},
        {"wrong CPID", {L"--key", L"KEY", L"--header", fields17 + L";OTHER"}, true, true, 0,
         L"파수DRM 복호화 실패, Path=%P, Error=1002"},
        {"16 separators", {L"--fields", L"17"}, true, true, 0, L"CPID 값을 확인 할 수 없습니다."},
        {"header of blanks", {L"--header", L"   "}, true, true, 0, L"CPID 값을 확인 할 수 없습니다."},
        {"null header", {L"--fault", L"null-header"}, true, true, 0, L"파일 헤더 정보를 가져올 수 없습니다. Path=%P"},
        {"type 104", {L"--type", L"104"}, true, true, 0, L"파수DRM 파일이 아닙니다. Path=%P, Type=104"},
        {"not a document", {}, false, true, 0, L"파수DRM 파일이 아닙니다. Path=%P, Type=0"},
        {"no packager folder", {}, true, false, 0, L"FSD 폴더가 없습니다."},
        // Faults that the library, or a system routine it calls, handles itself.
        {"fault taken by the library's own handler", {L"--fault", L"handled-av"}, true, true, 10, L""},
        {"fault handled inside a system routine", {L"--fault", L"handled-probe"}, true, true, 10, L""},
    };
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring doc = dir / (L"doc" + std::to_wstring(++n) + L".fsd");
        if (c.bDocument)
            MakeDocument(doc, plain, c.options);
        else
            WriteBytes(doc, plain);
        const std::wstring out = dir / (L"out" + std::to_wstring(n) + L".txt");
        const size_t before = LogLines().size();
        TStringList InfoList;
        EXPECT_EQ(DecryptRequest(doc, out, c.bFolder ? fsDir : dir / L"missing", InfoList), c.nResult);
        const std::vector<std::wstring> lines = LogLines();
        if (c.line.empty()) {
            EXPECT_EQ(lines.size(), before);
            EXPECT_EQ(ReadBytes(out), plain);
        } else {
            std::wstring expected = c.line;
            if (const size_t at = expected.find(L"%P"); at != std::wstring::npos) expected.replace(at, 2, doc);
            ASSERT_EQ(lines.size(), before + 1);
            EXPECT_EQ(lines.back(), expected);
            EXPECT_EQ(::GetFileAttributesW(out.c_str()), INVALID_FILE_ATTRIBUTES);
        }
    }
}

// Names the ANSI code page lacks, against the library's ANSI file calls: a
// source decrypts from the file it names (by its short form), never from the
// look-alike that the plain conversion gives; a destination is written where
// it names (under staged names when the code page lacks its own), or, with
// staging off, nowhere.
TEST_F(DecryptWithLibrary, NamesOutsideTheCodePageNeverReachAnotherFile) {
    const std::wstring refused = L"파수DRM 라이브러리에 전달할 수 없는 경로입니다. Path=";
    ::CreateDirectoryW((dir / L"out").c_str(), nullptr);
    ::CreateDirectoryW((dir / L"r\u00E9pertoire").c_str(), nullptr);
    ::CreateDirectoryW((dir / L"fsd-\u00E9").c_str(), nullptr);
    // The look-alikes hold other documents.
    MakeDocument(dir / L"secret.fsd", "the secret document", {L"--key", L"CPID-S"});
    MakeDocument(dir / L"resume.fsd", "the other resume", {L"--key", L"CPID-R"});
    const std::wstring won = Doc(L"x\u20A9..\u20A9secret.fsd", {});
    const std::wstring accented = Doc(L"r\u00E9sum\u00E9.fsd", {});
    const std::wstring outside = Doc(L"\u0100\u0101.fsd", {});
    struct TCase {
        const char* name;
        std::wstring source, target, folder;
        bool bDecrypts;  // else: one refusal line naming the target
        TNameRules names{};
    };
    const TCase cases[] = {
        {"source with WON SIGNs", won, dir / L"out\\1.txt", fsDir, true},
        {"source with accents", accented, dir / L"out\\2.txt", fsDir, true},
        {"source outside the code page", outside, dir / L"out\\3.txt", fsDir, true},
        {"target in a folder with accents", won, dir / L"r\u00E9pertoire\\4.txt", fsDir, true},
        {"packager folder with accents", won, dir / L"out\\5.txt", dir / L"fsd-\u00E9", true},
        // Plainly converted: "out\x\..\..\copy.bin", beside the test folder.
        {"target name with WON SIGNs", won, dir / L"out\\x\u20A9..\u20A9..\u20A9copy.bin", fsDir, true},
        {"target name with accents", won, dir / L"out\\r\u00E9sum\u00E9.txt", fsDir, true},
        {"target name outside the code page", won, dir / L"out\\\u0100.txt", fsDir, true},
        {"target name with WON SIGNs, staging off", won, dir / L"out\\y\u20A9..\u20A9..\u20A9copy.bin", fsDir, false,
         TNameRules{true, false, {}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = LogLines().size();
        TStringList InfoList;
        EXPECT_EQ(DecryptRequest(c.source, c.target, c.folder, InfoList, TPackagerCalls{}, c.names),
                  c.bDecrypts ? 10 : 0);
        const std::vector<std::wstring> lines = LogLines();
        if (c.bDecrypts) {
            EXPECT_EQ(lines.size(), before);
            EXPECT_EQ(ReadBytes(c.target), plain);
        } else {
            ASSERT_EQ(lines.size(), before + 1);
            EXPECT_EQ(lines.back(), refused + c.target);
            EXPECT_EQ(ReadBytes(c.target), "<missing>");
        }
    }
    // Nothing was written where the plain conversion points.
    EXPECT_EQ(ReadBytes(ExtractFilePath(dir.Path().substr(0, dir.Path().size() - 1)) + L"copy.bin"), "<missing>");
    EXPECT_EQ(ReadBytes(dir / L"out\\resume.txt"), "<missing>");
    EXPECT_EQ(ReadBytes(dir / L"out\\?.txt"), "<missing>");
    // Nor is anything staged left.
    for (const auto& [name, contents] : Snapshot(dir / L"out"))
        EXPECT_FALSE(name.starts_with(L"~dvardek-")) << WideToUtf8(name);
}

// A hardware fault inside the library reaches the caller as an exception
// naming the export, and the next document decrypts as if nothing happened.
TEST_F(DecryptWithLibrary, FaultsInsideTheLibraryAreContained) {
    const std::wstring good = Doc(L"good.fsd", {});
    int n = 0;
    for (const TLibraryFault& c : LibraryFaults) {
        SCOPED_TRACE(c.name);
        const std::wstring doc = Doc(std::wstring(c.fault) + L".fsd", {L"--fault", c.fault});
        std::string sClass, sMessage;
        try {
            TStringList InfoList;
            (void)DecryptRequest(doc, dir / L"faulted.txt", fsDir, InfoList);
        } catch (const EAccessViolation& e) {
            sClass = "EAccessViolation";
            sMessage = e.what();
        } catch (const EDivByZero& e) {
            sClass = "EDivByZero";
            sMessage = e.what();
        }
        EXPECT_EQ(sClass, WideToUtf8(c.className));
        EXPECT_EQ(sMessage.rfind(WideToUtf8(c.message), 0), 0u) << sMessage;
        EXPECT_FALSE(FaultGuard::Armed());
        ExpectDecrypts(good, dir / (L"after" + std::to_wstring(++n) + L".txt"));
    }
    EXPECT_EQ(DecryptSelfTest(good, dir / L"after-self-test.txt", fsDir), L"복호화 성공");
}

// The containment unwinds the library's frames the platform's way: a handler
// of the library's own frame is called for the unwind (where MSVC-built code
// runs its __finally blocks) before the call site throws.
TEST_F(DecryptWithLibrary, TheLibrarysUnwindHandlersRunForAContainedFault) {
    const std::wstring doc = Doc(L"unwind.fsd", {L"--fault", L"av-unwind"});
    const std::wstring callLog = dir / L"calls.log";
    {
        const TScopedEnv log(L"DVK_STANDIN_LOG", callLog);
        TStringList InfoList;
        EXPECT_THROW((void)DecryptRequest(doc, dir / L"unwound.txt", fsDir, InfoList), EAccessViolation);
    }
    const std::vector<std::string> calls = ReadLines(callLog);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "unwound|DoExtract_r");
    EXPECT_EQ(calls.end()[-2].rfind("DoExtract_r|", 0), 0u) << calls.end()[-2];
}
