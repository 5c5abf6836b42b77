// Runs with staged names, driven as requests: the library, a fake that reads
// and writes through the ANSI texts it is handed as the vendor's does,
// decrypts the right file to the right place while the private folder of the
// staged names, made new for the run, outlives it on no way out. The one-shot
// run's and the self-test's: test_one_shot_run.cpp, test_self_test.cpp.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "drm/DecryptDocument.h"
#include "drm/FaultGuard.h"
#include "drm/LibraryText.h"
#include "drm/StagedNames.h"
#include "support/Norva.Strings.h"
#include "tests/kit/FakePackager.h"
#include "tests/kit/StagedRuns.h"
#include "tests/kit/TestKit.h"
#include "ui/CopyDataRequest.h"

namespace {

bool PlainAscii(const std::string& text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// A run refused before any library call: its paths and rules, and its one line.
struct TRefusal {
    const char* name;
    std::wstring source, target;
    TNameRules names;
    std::wstring line;
};

class StagedRuns : public TStagedRunTest {};

TEST_F(StagedRuns, DecryptedAndNothingLeft) {
    struct TCase {
        const char* name;
        std::wstring source;  // under in\ (made with "protected <name>")
        std::wstring target;  // under out\ (nothing there)
        bool bSourceStaged;
        bool bReadOnly = false;  // a read-only source is copied, not linked
    };
    const TCase cases[] = {
        {"emoji to emoji", L"doc" + Emoji + L".fsd", Emoji + L" plain.docx", true},
        {"decomposed Hangul both ways", NfdHangul + L".fsd", NfdHangul + L".hwp", true},
        {"rare Hanja source", RareHanja + L".fsd", L"plain.txt", true},
        {"plain source, emoji destination", L"plain.fsd", Emoji + L".txt", false},
        {"read-only emoji source", Emoji + L" ro.fsd", L"ro" + Emoji, true, true},
        // Plainly converted, "out\x\..\..\copy.bin" would lie outside "out".
        {"WON SIGNs in the destination's name", L"plain won.fsd", L"x\u20A9..\u20A9..\u20A9copy.bin", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring src = in + c.source, dst = out + c.target;
        WriteBytes(src, "protected " + U8(c.source));
        ::CreateDirectoryW(out.c_str(), nullptr);
        if (c.bReadOnly) ::SetFileAttributesW(src.c_str(), FILE_ATTRIBUTE_READONLY);
        TAnsiPackager lib;
        TStringList InfoList;
        EXPECT_EQ(DecryptRequest(src, dst, fsDir, InfoList, lib.Calls(), NoShortNames), 10);
        EXPECT_EQ(ReadBytes(dst), "plain:protected " + U8(c.source));
        EXPECT_EQ(ReadBytes(src), "protected " + U8(c.source));
        EXPECT_EQ(NewLines(), std::vector<std::wstring>{});
        // Every text the library got is plain ASCII; staged ones keep the extension.
        ASSERT_EQ(lib.texts.size(), 4u);
        for (const std::string& text : lib.texts) EXPECT_TRUE(PlainAscii(text)) << text;
        EXPECT_EQ(lib.texts[0].find(Ansi(out) + "~dvardek-") == 0, c.bSourceStaged) << lib.texts[0];
        if (c.bSourceStaged) {
            EXPECT_TRUE(lib.texts[0].ends_with("\\dvardek-source.fsd")) << lib.texts[0];
        }
        EXPECT_EQ(lib.texts[3], lib.texts[3].substr(0, lib.texts[3].rfind('\\')) + "\\" + U8(StagedTargetName(dst)));
        EXPECT_EQ(Staged(in), std::vector<std::wstring>{});
        EXPECT_EQ(Staged(out), std::vector<std::wstring>{});
        EXPECT_FALSE(Exists(dir / L"copy.bin"));
        if (c.bReadOnly) {
            EXPECT_TRUE(::GetFileAttributesW(src.c_str()) & FILE_ATTRIBUTE_READONLY);
            ::SetFileAttributesW(src.c_str(), FILE_ATTRIBUTE_NORMAL);
        }
    }
}

// Every way a staged run can fail: its line names the real and the staged
// paths, then the outcome's own line; nothing staged stays in either folder,
// and a file found at the destination is never replaced.
TEST_F(StagedRuns, FailuresLeaveNothingAndReplaceNothing) {
    const std::wstring src = in + Emoji + L".fsd";
    WriteBytes(src, "protected");
    ::CreateDirectoryW(out.c_str(), nullptr);
    const std::wstring dst = out + NfdHangul + L".docx";
    struct TCase {
        const char* name;
        std::function<void(TAnsiPackager&)> setup;
        std::function<std::wstring()> line;  // the outcome's line
        bool bStagedLine = true;             // the library was handed staged names
        std::string at = "<missing>";        // what the destination holds afterwards
        size_t nTexts = 4;                   // paths the library was handed
    };
    const TCase cases[] = {
        {"not protected", [](TAnsiPackager& l) { l.nType = 0; },
         [&] { return L"파수DRM 파일이 아닙니다. Path=" + src + L", Type=0"; }, true, "<missing>", 1},
        {"extract fails", [](TAnsiPackager& l) { l.nExtract = 1002; l.bWrite = false; },
         [&] { return L"파수DRM 복호화 실패, Path=" + src + L", Error=1002"; }},
        {"a failed extract that wrote", [](TAnsiPackager& l) { l.nExtract = 1009; },
         [&] { return L"파수DRM 복호화 실패, Path=" + src + L", Error=1009"; }},
        {"success that wrote nothing", [](TAnsiPackager& l) { l.bWrite = false; },
         [&] { return L"파수DRM 복호화 결과를 저장 경로로 옮길 수 없습니다. DecPath=" + dst + L", Error=2"; }},
        {"a file came during the extract",
         [&](TAnsiPackager& l) { l.duringExtract = [&] { WriteBytes(dst, "came meanwhile"); }; },
         [&] { return L"파수DRM 복호화 저장 경로에 파일이 이미 있습니다. DecPath=" + dst; }, true, "came meanwhile"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        ::DeleteFileW(dst.c_str());
        TAnsiPackager lib;
        c.setup(lib);
        TStringList InfoList;
        EXPECT_EQ(DecryptRequest(src, dst, fsDir, InfoList, lib.Calls(), NoShortNames), 0);
        const std::vector<std::wstring> lines = NewLines();
        ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(U8Lines(lines));
        ExpectStagedLine(lines[0], src, dst, true);
        EXPECT_EQ(lines[1], c.line());
        EXPECT_EQ(lib.texts.size(), c.nTexts);
        EXPECT_EQ(ReadBytes(dst), c.at);
        EXPECT_EQ(ReadBytes(src), "protected");
        EXPECT_EQ(Staged(in), std::vector<std::wstring>{});
        EXPECT_EQ(Staged(out), std::vector<std::wstring>{});
    }
}

// Refused before anything is staged or the library is called: an existing
// destination (the move would replace it, and no library flag guards it), a
// destination folder the library cannot take, staging turned off, and a
// destination folder that does not exist (the staged names cannot be made).
TEST_F(StagedRuns, RefusedBeforeTheLibrary) {
    const std::wstring src = in + Emoji + L".fsd";
    WriteBytes(src, "protected");
    const std::wstring existing = dir.Write(L"out\\" + Emoji + L".txt", "the owner's file");
    const std::wstring emojiFolder = dir / (Emoji + L"\\");
    ::CreateDirectoryW(emojiFolder.c_str(), nullptr);
    const std::wstring refused = L"파수DRM 라이브러리에 전달할 수 없는 경로입니다. Path=";
    const TRefusal cases[] = {
        {"existing destination", src, existing, NoShortNames,
         L"파수DRM 복호화 저장 경로에 파일이 이미 있습니다. DecPath=" + existing},
        {"existing destination, plain source", dir.Write(L"plain.fsd", "p"), existing, NoShortNames,
         L"파수DRM 복호화 저장 경로에 파일이 이미 있습니다. DecPath=" + existing},
        {"staging off", src, out + L"plain.txt", TNameRules{false, false, {}}, refused + src},
        {"staging off, emoji destination", dir / L"plain.fsd", out + Emoji, TNameRules{true, false, {}},
         refused + out + Emoji},
        // Cut at its NUL the destination would name another file: never staged.
        {"destination with NUL", src, out + std::wstring(L"4.txt\0.exe", 10), NoShortNames,
         refused + out + L"4.txt\\x00.exe"},
    };
    for (const TRefusal& c : cases) {
        SCOPED_TRACE(c.name);
        TAnsiPackager lib;
        TStringList InfoList;
        EXPECT_EQ(DecryptRequest(c.source, c.target, fsDir, InfoList, lib.Calls(), c.names), 0);
        EXPECT_EQ(NewLines(), std::vector<std::wstring>{c.line});
        EXPECT_TRUE(lib.texts.empty());
        EXPECT_EQ(ReadBytes(existing), "the owner's file");
        EXPECT_FALSE(Exists(out + L"4.txt"));
        EXPECT_EQ(Staged(out), std::vector<std::wstring>{});
        EXPECT_EQ(Staged(dir.Path()), std::vector<std::wstring>{});
    }
    // A missing destination folder: the staging folder cannot be made there.
    TAnsiPackager lib;
    TStringList InfoList;
    const std::wstring missing = dir / L"missing\\" + Emoji;
    EXPECT_EQ(DecryptRequest(src, missing, fsDir, InfoList, lib.Calls(), NoShortNames), 0);
    const std::vector<std::wstring> lines = NewLines();
    ASSERT_EQ(lines.size(), 1u);
    const std::wstring head = L"파수DRM 라이브러리에 전달할 임시 이름을 만들 수 없습니다. Path=" + missing + L", Staged=" +
                              dir / L"missing\\" + StagingPrefix;
    EXPECT_TRUE(lines[0].starts_with(head)) << U8(lines[0]);
    EXPECT_TRUE(lines[0].ends_with(L", Error=3")) << U8(lines[0]);
    EXPECT_TRUE(lib.texts.empty());
}

// A destination whose own folder has no form the library takes: the staged
// names go in the nearest folder above it that has one, on the same volume,
// and nothing staged stays in either.
TEST_F(StagedRuns, AFolderWithoutAFormStagesInTheFolderAbove) {
    const std::wstring src = in + Emoji + L".fsd";
    WriteBytes(src, "protected");
    const std::wstring plainSource = dir.Write(L"plain.fsd", "plain protected");
    const std::wstring emojiFolder = dir / (Emoji + L"\\");
    ::CreateDirectoryW(emojiFolder.c_str(), nullptr);
    struct TCase {
        const char* name;
        std::wstring source, target;
        bool bSourceStaged;
    };
    const TCase cases[] = {
        {"emoji source", src, emojiFolder + L"plain.txt", true},
        {"plain source", plainSource, emojiFolder + L"plain2.txt", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TAnsiPackager lib;
        TStringList InfoList;
        EXPECT_EQ(DecryptRequest(c.source, c.target, fsDir, InfoList, lib.Calls(), NoShortNames), 10);
        EXPECT_EQ(ReadBytes(c.target), "plain:" + ReadBytes(c.source));
        EXPECT_EQ(NewLines(), std::vector<std::wstring>{});
        ASSERT_EQ(lib.texts.size(), 4u);
        EXPECT_EQ(lib.texts[3].find(Ansi(dir.Path()) + "~dvardek-"), 0u) << lib.texts[3];
        EXPECT_EQ(lib.texts[0].find(Ansi(dir.Path()) + "~dvardek-") == 0, c.bSourceStaged) << lib.texts[0];
        EXPECT_EQ(Staged(dir.Path()), std::vector<std::wstring>{});
        EXPECT_EQ(Staged(emojiFolder), std::vector<std::wstring>{});
    }
}

// Where no form reaches the library, both kinds refuse the request before
// any library call (kind 3 with 22), and the line says which path and why: a
// path too long for the library's 8-bit calls with staging off (its length),
// or one that has no form and a destination whose folder is missing. (No
// place at all for the staging folder needs a volume or share of a name the
// code page lacks, which Wine cannot make; DecryptAnswer's table has it.)
TEST_F(StagedRuns, NoFormReachesTheLibrary) {
    std::wstring deep = dir / L"deep\\";
    ::CreateDirectoryW(deep.c_str(), nullptr);
    while (deep.size() < MAX_PATH) {
        deep += L"보관함 문서 모음\\";
        ::CreateDirectoryW(WidePathForm(deep).c_str(), nullptr);
    }
    const std::wstring deepSource = deep + L"doc.fsd";
    ASSERT_TRUE(WriteBytes(deepSource, "protected"));
    const std::wstring src = in + Emoji + L".fsd";
    WriteBytes(src, "protected");
    const TRefusal cases[] = {
        {"a deep source, staging off", deepSource, out + L"plain.txt", TNameRules{false, false, {}},
         PathTooLongLine(deepSource, deepSource.size())},
        {"a deep destination, staging off", dir / L"plain.fsd", deep + L"plain.txt", TNameRules{false, false, {}},
         PathTooLongLine(deep + L"plain.txt", deep.size() + 9)},
        // A destination whose folder is missing takes the result from nowhere:
        // it is staged nowhere else, and nothing reaches the library.
        {"a missing destination folder without a form", src, dir / (L"gone " + Emoji + L"\\plain.txt"),
         NoShortNames, PathRefusedLine(src)},
    };
    dir.Write(L"plain.fsd", "p");
    for (const TRefusal& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool why : {false, true}) {
            TAnsiPackager lib;
            TStringList InfoList;
            if (why) {
                EXPECT_EQ(DecryptWhyRequest(c.source, c.target, fsDir, InfoList, lib.Calls(), c.names),
                          RequestPathRefused);
            } else {
                EXPECT_EQ(DecryptRequest(c.source, c.target, fsDir, InfoList, lib.Calls(), c.names), 0);
            }
            EXPECT_EQ(NewLines(), std::vector<std::wstring>{c.line});
            EXPECT_TRUE(lib.texts.empty());
        }
    }
    EXPECT_EQ(Staged(dir.Path()), std::vector<std::wstring>{});
}

// The staging folder is made new with an access list for this user alone,
// protected from inheritance, and the result moved out of it is given the
// rights a file made in the destination's folder gets (a rename keeps the
// private folder's). Wine keeps no lists on files: the calls show it.
TEST_F(StagedRuns, ThePrivateFolderAndTheRightsOfTheDestination) {
    const std::wstring src = in + Emoji + L".fsd", dst = out + L"plain " + Emoji + L".txt";
    WriteBytes(src, "protected");
    ::CreateDirectoryW(out.c_str(), nullptr);
    TSecurityRecorder recorder;
    TAnsiPackager lib;
    TStringList InfoList;
    EXPECT_EQ(DecryptRequest(src, dst, fsDir, InfoList, lib.Calls(), NoShortNames), 10);
    ASSERT_EQ(recorder.made.size(), 1u);
    const TFolderMade& made = recorder.made[0];
    EXPECT_TRUE(made.name.starts_with(L"\\??\\" + out + StagingPrefix)) << U8(made.name);
    EXPECT_EQ(made.disposition, 2u);  // new, or nothing
    EXPECT_TRUE(made.control & SE_DACL_PROTECTED);
    ASSERT_EQ(made.aces.size(), 1u);
    EXPECT_EQ(made.aces[0].Mask, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS));
    EXPECT_EQ(made.sids[0], TSecurityRecorder::TokenUserSid());
    ASSERT_EQ(recorder.rights.size(), 1u);
    EXPECT_EQ(recorder.rights[0].file, dst);
    EXPECT_EQ(recorder.rights[0].info, static_cast<SECURITY_INFORMATION>(DACL_SECURITY_INFORMATION |
                                                                         UNPROTECTED_DACL_SECURITY_INFORMATION));
    EXPECT_EQ(recorder.rights[0].aceCount, 0u);
    EXPECT_EQ(ReadBytes(dst), "plain:protected");
    EXPECT_EQ(Staged(out), std::vector<std::wstring>{});
}

// An exception from a library call leaves the run with the staged names
// removed; the request names them first.
TEST_F(StagedRuns, AnExceptionLeavesNothing) {
    const auto [src, dst] = MakeRun(Emoji);
    TAnsiPackager lib;
    const TPackagerCalls calls = FaultingExtract(lib);
    TStringList InfoList;
    EXPECT_THROW((void)DecryptRequest(src, dst, fsDir, InfoList, calls, NoShortNames), EAccessViolation);
    std::vector<std::wstring> lines = NewLines();
    ASSERT_EQ(lines.size(), 1u);
    ExpectStagedLine(lines[0], src, dst, true);
    EXPECT_EQ(Staged(out), std::vector<std::wstring>{});
    EXPECT_FALSE(Exists(dst));
}

// Short names on (the default), a source only its short form names is handed
// over by it, without staging, where the volume makes short names (Wine does).
TEST_F(StagedRuns, AShortNameNeedsNoStaging) {
    const std::wstring src = dir.Write(L"in\\r\u00E9sum\u00E9.fsd", "protected");
    wchar_t shortPath[MAX_PATH];
    const DWORD n = ::GetShortPathNameW(src.c_str(), shortPath, MAX_PATH);
    if (n == 0 || n >= MAX_PATH || src == shortPath) GTEST_SKIP() << "no short names on this volume";
    ::CreateDirectoryW(out.c_str(), nullptr);
    TAnsiPackager lib;
    TStringList InfoList;
    EXPECT_EQ(DecryptRequest(src, out + L"plain.txt", fsDir, InfoList, lib.Calls()), 10);
    ASSERT_FALSE(lib.texts.empty());
    EXPECT_EQ(lib.texts[0], Ansi(shortPath));
    EXPECT_EQ(ReadBytes(out + L"plain.txt"), "plain:protected");
}

}  // namespace
