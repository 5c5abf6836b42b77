// Paths longer than MAX_PATH through the real Dvardek.exe and the stand-in,
// whose 8-bit entry points stop at MAX_PATH as Windows' 8-bit file calls do:
// sources and destinations about 300 characters deep in folders of Korean
// names, with "ShortNames=0" in Dvardek.ini so that no 8.3 name stands in
// (Wine makes one for every long name; most Windows volumes make none). Both
// decrypt kinds of one resident, then one-shot runs; after each, nothing
// staged is left anywhere in the stage or in the temporary folder. The
// packager folder itself may be deep too: only its short form can reach the
// library, which reads inside it by names of its own.
#include <gtest/gtest.h>

#include <memory>

#include "support/Norva.Files.h"
#include "support/Norva.Strings.h"
#include "tests/kit/TestKit.h"
#include "tools/owner/client/OwnerRequest.h"

namespace {

const std::string Plain("plain bytes of a deep document\r\n\x00\xFF", 34);
constexpr wchar_t Token[] = L"deep-paths-token-0123456789abcd";
constexpr wchar_t StagingPrefix[] = L"~dvardek-";
constexpr wchar_t StagedHead[] = L"파수DRM 라이브러리에 임시 이름으로 전달했습니다. EncPath=";

// Folders of Korean names below base, made until the path is at least
// `length` characters long; the deepest, with its separator.
std::wstring DeepFolder(const std::wstring& base, size_t length) {
    std::wstring folder = base;
    ::CreateDirectoryW(folder.c_str(), nullptr);
    for (int i = 0; folder.size() < length; ++i) {
        folder += L"결재 문서 보관함 2027년 1분기 " + std::to_wstring(i) + L"\\";
        ::CreateDirectoryW(WidePathForm(folder).c_str(), nullptr);
    }
    EXPECT_TRUE(DirectoryExists(folder)) << U8(folder);
    return folder;
}

// Every staging folder left under a folder (at any depth).
std::vector<std::wstring> StagedUnder(const std::wstring& folder) {
    std::vector<std::wstring> left;
    for (const auto& [name, contents] : Snapshot(folder))
        if (name.starts_with(StagingPrefix) || Contains(name, std::wstring(L"\\") + StagingPrefix))
            left.push_back(name);
    return left;
}

// Staging folders of a process left in the temporary folder.
std::vector<std::wstring> StagedInTemp(DWORD pid) {
    wchar_t temp[MAX_PATH + 1];
    ::GetTempPathW(MAX_PATH + 1, temp);
    std::vector<std::wstring> left;
    const std::wstring mine = StagingPrefix + std::to_wstring(pid) + L"-";
    for (const auto& [name, contents] : Snapshot(temp))
        if (name.starts_with(mine)) left.push_back(name);
    return left;
}

std::vector<std::byte> Request(const std::wstring& enc, const std::wstring& dec) {
    return owner::PayloadBytes(owner::MakeRequestJson(enc, dec, Token));
}

// A stage whose Dvardek.ini turns short names off (and holds what else a
// case adds), a protected document, and a folder about 280 characters deep.
struct TDeepBox {
    explicit TDeepBox(const std::string& settings = "") {
        WriteBytes(box / L"Dvardek.ini", "[Dvardek]\r\nShortNames=0\r\n" + settings);
        good = box.Protect(L"good.fsd", Plain);
    }
    // The document under a name in the deep folder.
    std::wstring DeepSource(const std::wstring& name) const {
        const std::wstring path = deep + name;
        EXPECT_TRUE(WriteBytes(path, ReadBytes(good)));
        return path;
    }

    TStage box{TStageSetup{.tag = L"deep"}};
    std::wstring deep = DeepFolder(box / L"보관 자료\\", 280);
    std::wstring out = box.MakeFolder(L"복호화");
    std::wstring good;
};

TEST(DeepPaths, BothDecryptKindsDecryptADeepSourceAndDestination) {
    TDeepBox t;
    TResident dvk(t.box, TResidentSetup{.requestToken = Token});
    ASSERT_TRUE(dvk.Ready());
    const std::wstring deepSource = t.DeepSource(L"기안 문서 원본.fsd");
    ASSERT_GE(deepSource.size(), 300u);
    struct TCase {
        const char* name;
        std::wstring enc, dec;
    };
    const TCase cases[] = {
        {"deep source", deepSource, t.out + L"기안 문서.docx"},
        {"deep destination", t.good, t.deep + L"기안 문서 사본.docx"},
        {"both deep", deepSource, t.deep + L"기안 문서 복호화본.docx"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const ULONG_PTR kind : {DecryptRequestKind, DecryptWhyRequestKind}) {
            SCOPED_TRACE(kind);
            ::DeleteFileW(WidePathForm(c.dec).c_str());
            EXPECT_EQ(dvk.Send(kind, Request(c.enc, c.dec)), RequestDecrypted);
            EXPECT_EQ(U8Lines(dvk.NewLines()), U8Lines({}));
            EXPECT_EQ(ReadBytes(c.dec), Plain);
            EXPECT_EQ(ReadBytes(c.enc), ReadBytes(t.good));
            EXPECT_EQ(U8Lines(StagedUnder(t.box.Dir())), U8Lines({}));
            EXPECT_EQ(U8Lines(StagedInTemp(dvk.Pid())), U8Lines({}));
        }
    }
    // A document that is not protected reaches the library too, by its
    // staged name, and is answered for what it is, not for its length.
    const std::wstring deepPlain = t.deep + L"보통 문서.txt";
    WriteBytes(deepPlain, "not protected");
    for (const ULONG_PTR kind : {DecryptRequestKind, DecryptWhyRequestKind}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(dvk.Send(kind, Request(deepPlain, t.out + L"보통.txt")),
                  kind == DecryptWhyRequestKind ? RequestNotProtected : RequestFailed);
        const std::vector<std::wstring> lines = dvk.NewLines();
        ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(U8Lines(lines));
        EXPECT_TRUE(lines[0].starts_with(StagedHead + deepPlain + L", StagedEncPath=" + t.out + StagingPrefix))
            << U8(lines[0]);
        EXPECT_EQ(U8(lines[1]), U8(NotProtectedLine(deepPlain, 0)));
        EXPECT_EQ(U8Lines(StagedUnder(t.box.Dir())), U8Lines({}));
    }
}

TEST(DeepPaths, OneShotRuns) {
    TDeepBox t;
    const std::wstring enc = t.DeepSource(L"기안 문서 원본.fsd");
    const std::wstring dec = t.deep + L"기안 문서 사본.hwp";
    ASSERT_TRUE(t.box.WriteParam(t.box.OneShotParam(enc, dec)));
    EXPECT_EQ(t.box.Run({}), 0u);
    EXPECT_EQ(U8Lines(t.box.LogLines()), U8Lines({StartLine(enc, dec), OneShotDoneLine}));
    EXPECT_EQ(ReadBytes(dec), Plain);
    EXPECT_EQ(U8Lines(StagedUnder(t.box.Dir())), U8Lines({}));
}

// "StageDir": staging folders go there first; a folder named there that
// does not exist is passed over for the places near the destination.
TEST(DeepPaths, TheSettingNamesTheStagingFolder) {
    for (const bool present : {true, false}) {
        SCOPED_TRACE(present ? "present" : "missing");
        TStage box{TStageSetup{.tag = L"stagedir"}};
        const std::wstring staging = box / L"staging";
        if (present) box.MakeFolder(L"staging");
        WriteBytes(box / L"Dvardek.ini", "[Dvardek]\r\nShortNames=0\r\nStageDir=" + U8(staging) + "\r\n");
        const std::wstring deep = DeepFolder(box / L"보관 자료\\", 280);
        const std::wstring enc = deep + L"보통 문서.txt";
        WriteBytes(enc, "not protected");
        const std::wstring dec = deep + L"사본.txt";
        ASSERT_TRUE(box.WriteParam(box.OneShotParam(enc, dec)));
        EXPECT_EQ(box.Run({}), 0u);
        const std::vector<std::wstring> lines = box.LogLines();
        ASSERT_EQ(lines.size(), 3u) << testing::PrintToString(U8Lines(lines));
        EXPECT_EQ(U8(lines[0]), U8(StartLine(enc, dec)));
        const std::wstring head = StagedHead + enc + L", StagedEncPath=";
        ASSERT_TRUE(lines[1].starts_with(head)) << U8(lines[1]);
        const std::wstring stagedSource = lines[1].substr(head.size(), lines[1].find(L", DecPath=") - head.size());
        const std::wstring stagingFolder = stagedSource.substr(0, stagedSource.rfind(L'\\'));
        const std::wstring place = stagingFolder.substr(0, stagingFolder.rfind(L'\\') + 1);
        EXPECT_TRUE(stagingFolder.substr(place.size()).starts_with(StagingPrefix)) << U8(stagedSource);
        if (present) {
            EXPECT_EQ(U8(place), U8(staging + L"\\"));
        } else {
            // The folder above the destination nearest to it that leaves room.
            EXPECT_TRUE(dec.starts_with(place)) << U8(place);
            EXPECT_LT(place.size() + 62, size_t{MAX_PATH}) << U8(place);
            const std::wstring below = dec.substr(0, dec.find(L'\\', place.size()) + 1);
            EXPECT_GE(below.size() + 62, size_t{MAX_PATH}) << U8(below);
        }
        EXPECT_EQ(U8(lines[2]), U8(NotProtectedLine(enc, 0)));
        EXPECT_FALSE(Exists(dec));
        EXPECT_EQ(U8Lines(StagedUnder(box.Dir())), U8Lines({}));
    }
}

// The packager folder deep: the library reads what lies inside it by names
// of its own, so no staged name can stand in. Its short form reaches the
// library where the volume has one; without, both kinds refuse the request
// before any library call, the line naming the folder and its length.
TEST(DeepPaths, ADeepPackagerFolder) {
    for (const bool shortNames : {false, true}) {
        SCOPED_TRACE(shortNames ? "short names" : "no short names");
        TStage box{TStageSetup{.fsDir = false, .tag = L"deepfsd"}};
        if (!shortNames) WriteBytes(box / L"Dvardek.ini", "[Dvardek]\r\nShortNames=0\r\n");
        std::wstring fsDir = DeepFolder(box / L"패키저 설정\\", 280);
        fsDir.pop_back();
        const std::wstring good = box.Protect(L"good.fsd", Plain);
        const std::wstring dec = box / L"plain.txt";
        TResident dvk(box, TResidentSetup{.fsDir = fsDir, .requestToken = Token});
        ASSERT_TRUE(dvk.Ready());
        for (const ULONG_PTR kind : {DecryptRequestKind, DecryptWhyRequestKind}) {
            SCOPED_TRACE(kind);
            ::DeleteFileW(dec.c_str());
            const LRESULT answer = dvk.Send(kind, Request(good, dec));
            if (shortNames) {
                EXPECT_EQ(answer, RequestDecrypted);
                EXPECT_EQ(U8Lines(dvk.NewLines()), U8Lines({}));
                EXPECT_EQ(ReadBytes(dec), Plain);
            } else {
                EXPECT_EQ(answer, kind == DecryptWhyRequestKind ? RequestPathRefused : RequestFailed);
                EXPECT_EQ(U8Lines(dvk.NewLines()), U8Lines({PathTooLongLine(fsDir, fsDir.size())}));
                EXPECT_FALSE(Exists(dec));
            }
        }
    }
}

}  // namespace
