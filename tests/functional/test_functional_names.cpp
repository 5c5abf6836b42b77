// Names in any script, through the real Dvardek.exe and the stand-in library:
// sources and destinations named with an emoji, decomposed Hangul (as a Mac
// writes it) or a Hanja that code page 949 lacks, with "ShortNames=0" in
// Dvardek.ini so that no 8.3 name stands in (Wine makes one for every long
// name; many Windows volumes make none). One resident serves a table of
// requests; a few one-shot runs follow. After each, nothing staged is left
// in either folder, and an existing destination is never replaced.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "support/Norva.Strings.h"
#include "tests/kit/TestKit.h"

namespace {

using nlohmann::json;

const std::string Plain("plain bytes of a name in any script\r\n\x00\xFF", 39);

const std::wstring Emoji = L"\xD83D\xDE00";
const std::wstring NfdHangul = L"\x1112\x1161\x11AB\x1100\x1173\x11AF";  // 한글, decomposed
const std::wstring RareHanja = L"\x3400";                                // CJK extension A

constexpr wchar_t StagingPrefix[] = L"~dvardek-";
constexpr wchar_t StagedHead[] = L"파수DRM 라이브러리에 임시 이름으로 전달했습니다. EncPath=";

std::wstring TargetExistsLine(const std::wstring& dec) {
    return L"파수DRM 복호화 저장 경로에 파일이 이미 있습니다. DecPath=" + dec;
}

// A stage whose Dvardek.ini turns short names off; the source folder's name
// has no ANSI form either (it never reaches the library), the destination
// folder's has one, as staging needs.
struct TNamesBox {
    explicit TNamesBox(const std::string& settings = "ShortNames=0\r\n") {
        WriteBytes(box / L"Dvardek.ini", "[Dvardek]\r\n" + settings);
        good = box.Protect(L"good.fsd", Plain);
        faulty = box.Protect(L"faulty.fsd", Plain, {L"--fault", L"av-extract"});
    }

    // A copy of a document under a name of the source folder.
    std::wstring Source(const std::wstring& name, const std::wstring& document) const {
        WriteBytes(in + name, ReadBytes(document));
        return in + name;
    }

    // Everything staged that is left in either folder.
    [[nodiscard]] std::vector<std::wstring> Leftovers() const {
        std::vector<std::wstring> left;
        for (const std::wstring& folder : {in, out})
            for (const auto& [name, contents] : Snapshot(folder))
                if (name.starts_with(StagingPrefix) || Contains(name, L"\\~dvardek-")) left.push_back(folder + name);
        return left;
    }

    TStage box;
    std::wstring in = box.MakeFolder(L"원본 " + Emoji + NfdHangul);
    std::wstring out = box.MakeFolder(L"복호화");
    std::wstring good, faulty;
};

// The line naming a failed staged run's paths: the real ones, and staged ones
// in a folder of Dvardek's own inside the destination's folder.
void ExpectStagedLine(const std::wstring& line, const std::wstring& enc, const std::wstring& dec,
                      const std::wstring& out) {
    const std::wstring head = StagedHead + enc + L", StagedEncPath=" + out + StagingPrefix;
    EXPECT_TRUE(line.starts_with(head)) << U8(line);
    EXPECT_TRUE(Contains(line, L", DecPath=" + dec + L", StagedDecPath=" + out + StagingPrefix)) << U8(line);
}

TEST(NamesInAnyScript, ARequestForEachName) {
    TNamesBox t;
    TResident dvk(t.box);
    ASSERT_TRUE(dvk.Ready());
    const std::wstring owners = t.out + L"owner's " + Emoji + L".txt";
    WriteBytes(owners, "the owner's own file");
    const std::wstring emojiFolder = t.box.MakeFolder(L"out " + Emoji);
    WriteBytes(t.in + Emoji + L" plain.txt", Plain);
    struct TCase {
        const char* name;
        std::wstring enc, dec;
        LRESULT answer;
        // The lines of a failed request, given the paths.
        std::function<std::vector<std::wstring>(const std::wstring& enc, const std::wstring& dec)> lines;
        bool bStagedLine = false;  // the first line names the staged paths
    };
    auto none = [](const std::wstring&, const std::wstring&) { return std::vector<std::wstring>{}; };
    const TCase cases[] = {
        {"emoji to emoji", t.Source(L"doc " + Emoji + L".fsd", t.good), t.out + L"doc " + Emoji + L".docx", 10, none},
        {"decomposed Hangul both ways", t.Source(NfdHangul + L".fsd", t.good), t.out + NfdHangul + L".hwp", 10, none},
        {"rare Hanja to a plain name", t.Source(RareHanja + L".fsd", t.good), t.out + L"plain.txt", 10, none},
        {"a plain source to an emoji", t.good, t.out + Emoji + L".txt", 10, none},
        {"an existing destination", t.Source(Emoji + L" again.fsd", t.good), owners, 0,
         [](const std::wstring&, const std::wstring& dec) { return std::vector<std::wstring>{TargetExistsLine(dec)}; }},
        {"not a protected document", t.in + Emoji + L" plain.txt",
         t.out + Emoji + L" copy.txt", 0,
         [](const std::wstring& enc, const std::wstring&) { return std::vector<std::wstring>{NotProtectedLine(enc, 0)}; },
         true},
        // Staged in the folder above it, which has one.
        {"a destination folder without a form", t.good, emojiFolder + L"plain.txt", 10, none},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dvk.Decrypt(c.enc, c.dec), c.answer);
        std::vector<std::wstring> lines = dvk.NewLines();
        if (c.bStagedLine) {
            ASSERT_FALSE(lines.empty());
            ExpectStagedLine(lines.front(), c.enc, c.dec, t.out);
            lines.erase(lines.begin());
        }
        EXPECT_EQ(U8Lines(lines), U8Lines(c.lines(c.enc, c.dec)));
        if (c.answer == 10) {
            EXPECT_EQ(ReadBytes(c.dec), Plain);
        }
        EXPECT_EQ(U8Lines(t.Leftovers()), U8Lines({}));
        for (const auto& [name, contents] : Snapshot(t.box.Dir()))
            EXPECT_FALSE(name.starts_with(StagingPrefix)) << U8(name);
    }
    EXPECT_EQ(ReadBytes(owners), "the owner's own file");

    // A fault inside the library's extract: contained, answered 0, the staged
    // names gone; the resident serves on.
    const std::wstring faulty = t.Source(Emoji + L" faulty.fsd", t.faulty);
    const std::wstring dec = t.out + Emoji + L" faulty.txt";
    EXPECT_EQ(dvk.Decrypt(faulty, dec), 0);
    const std::vector<std::wstring> lines = dvk.NewLines();
    ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(U8Lines(lines));
    ExpectStagedLine(lines[0], faulty, dec, t.out);
    EXPECT_TRUE(lines[1].starts_with(HandlerExceptionHead(L"EAccessViolation"))) << U8(lines[1]);
    EXPECT_FALSE(Exists(dec));
    EXPECT_EQ(U8Lines(t.Leftovers()), U8Lines({}));
    EXPECT_EQ(dvk.Decrypt(t.Source(NfdHangul + L" after.fsd", t.good), t.out + NfdHangul + L" after.txt"), 10);
    EXPECT_EQ(ReadBytes(t.out + NfdHangul + L" after.txt"), Plain);
    EXPECT_EQ(U8Lines(t.Leftovers()), U8Lines({}));
}

json OneShot(const TStage& box, const std::wstring& enc, const std::wstring& dec) {
    return {{"Trace", true}, {"TracePath", U8(box.LogPath())}, {"EncPath", U8(enc)}, {"DecPath", U8(dec)}};
}

TEST(NamesInAnyScript, OneShotRuns) {
    TNamesBox t;
    const std::wstring enc = t.Source(Emoji + NfdHangul + L".fsd", t.good);
    const std::wstring dec = t.out + NfdHangul + Emoji + L".docx";
    WriteBytes(t.box.ParamPath(), OneShot(t.box, enc, dec).dump());
    EXPECT_EQ(t.box.Run({}), 0u);
    EXPECT_EQ(U8Lines(t.box.LogLines()), U8Lines({StartLine(enc, dec), OneShotDoneLine}));
    EXPECT_EQ(ReadBytes(dec), Plain);
    EXPECT_EQ(U8Lines(t.Leftovers()), U8Lines({}));

    // Again to the same destination: it exists, and stays as it is.
    WriteBytes(dec, "kept");
    WriteBytes(t.box.ParamPath(), OneShot(t.box, enc, dec).dump());
    EXPECT_EQ(t.box.Run({}), 0u);
    EXPECT_EQ(U8Lines(t.box.LogLines()), U8Lines({StartLine(enc, dec), TargetExistsLine(dec)}));
    EXPECT_EQ(ReadBytes(dec), "kept");
    EXPECT_EQ(U8Lines(t.Leftovers()), U8Lines({}));

    // A fault inside the extract ends the run with 3: the staged names are
    // gone, and their line comes before the exception's. Run as a debuggee,
    // which under Wine delivers each exception through the debugger first.
    const std::wstring faulty = t.Source(NfdHangul + L" faulty.fsd", t.faulty);
    const std::wstring faultyDec = t.out + Emoji + L" faulty.txt";
    WriteBytes(t.box.ParamPath(), OneShot(t.box, faulty, faultyDec).dump());
    const auto run = t.box.RunDebug({});
    EXPECT_EQ(run.exitCode, 3u);
    const std::vector<std::wstring> lines = t.box.LogLines();
    ASSERT_EQ(lines.size(), 3u) << testing::PrintToString(U8Lines(lines));
    EXPECT_EQ(U8(lines[0]), U8(StartLine(faulty, faultyDec)));
    ExpectStagedLine(lines[1], faulty, faultyDec, t.out);
    EXPECT_TRUE(lines[2].starts_with(L"ENvException .. EAccessViolation")) << U8(lines[2]);
    EXPECT_FALSE(Exists(faultyDec));
    EXPECT_EQ(U8Lines(t.Leftovers()), U8Lines({}));
}

// "StageNames=0": such a name is refused as it was before staging.
TEST(NamesInAnyScript, StagingTurnedOff) {
    TNamesBox t("ShortNames=0\r\nStageNames=0\r\n");
    const std::wstring enc = t.Source(Emoji + L".fsd", t.good);
    const std::wstring dec = t.out + L"plain.txt";
    WriteBytes(t.box.ParamPath(), OneShot(t.box, enc, dec).dump());
    EXPECT_EQ(t.box.Run({}), 0u);
    EXPECT_EQ(U8Lines(t.box.LogLines()), U8Lines({StartLine(enc, dec), PathRefusedLine(enc)}));
    EXPECT_FALSE(Exists(dec));
    EXPECT_EQ(U8Lines(t.Leftovers()), U8Lines({}));
}

}  // namespace
