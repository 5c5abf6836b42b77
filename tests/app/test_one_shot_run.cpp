// The one-shot run's report of each way a decryption ends, with the library
// calls replaced by the kit's recording fake: the start line, then one line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/OneShotRun.h"
#include "drm/FaultGuard.h"
#include "tests/kit/DecryptCallers.h"
#include "tests/kit/FakePackager.h"
#include "tests/kit/StagedRuns.h"
#include "tests/kit/TestKit.h"

namespace {

class OneShotReports : public TDecryptCallerTest {};

TEST_F(OneShotReports, EachEnding) {
    size_t seen = 0;
    for (const TEnding& c : Endings()) {
        SCOPED_TRACE(c.name);
        const TFakePackager lib{c.nType, c.sHeader, c.nExtract, c.bHasExtract};
        DecryptOneShot(src, dst, FolderOf(c), lib.Calls());
        const std::vector<std::wstring> lines = LogLines();
        ASSERT_EQ(lines.size(), seen + 2);
        EXPECT_EQ(lines[seen], L"파수DRM 복호화 시작. EncPath=" + src + L", DecPath=" + dst);
        EXPECT_EQ(lines[seen + 1], c.oneShot);
        seen = lines.size();
    }
}

// A text the library cannot take exactly: nothing more reaches the library,
// the run reports it once, and a path is named in the line. A source only the
// short form can name decrypts.
TEST_F(OneShotReports, TextsTheLibraryCannotTake) {
    size_t seen = 0;
    for (const TUntakable& c : UntakableTexts()) {
        SCOPED_TRACE(c.name);
        const TFakePackager lib = FakeWithCpid(c.field17);
        DecryptOneShot(c.source, c.target, c.folder, lib.Calls(), c.names);
        const std::vector<std::wstring> lines = LogLines();
        ASSERT_EQ(lines.size(), seen + 2);
        EXPECT_EQ(lines[seen + 1], c.line.empty() ? L"파수DRM 복호화 성공" : c.line);
        EXPECT_EQ(lib.calls, c.calls);
        seen = lines.size();
    }
}

// A source holding NUL or naming a stream is refused before the file test,
// with the line of a refused path, not the missing source's.
TEST_F(OneShotReports, SourcesRefusedBeforeTheFileTest) {
    const std::wstring refused = PathRefused;
    EXPECT_TRUE(OneShotSourceUsable(src));
    size_t seen = 0;
    for (const TRefusedPath& c : RefusedSources()) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(OneShotSourceUsable(c.path));
        const std::vector<std::wstring> lines = LogLines();
        ASSERT_EQ(lines.size(), seen + 1);
        EXPECT_EQ(lines[seen], refused + c.shown);
        seen = lines.size();
    }
}

// An exception from a library call leaves the run at once, unreported.
TEST_F(OneShotReports, ExceptionsPassThrough) {
    const TFakePackager lib = FakeWithCpid();
    const TPackagerCalls calls = FaultingHeader(lib);
    EXPECT_THROW(DecryptOneShot(src, dst, fsDir, calls), EAccessViolation);
    // Only the start line was written.
    EXPECT_EQ(LogLines().size(), 1u);
}

// A destination that is empty, the source under any spelling, a folder, or
// something that cannot be compared: reported once, and no library call.
TEST_F(OneShotReports, DestinationsRefusedBeforeTheLibrary) {
    const std::wstring shortSource = ShortSource();
    ASSERT_FALSE(shortSource.empty());
    size_t seen = 0;
    for (const TRefusedPath& c : RefusedDestinations(shortSource)) {
        SCOPED_TRACE(c.name);
        const TFakePackager lib = FakeWithCpid();
        DecryptOneShot(src, c.path, fsDir, lib.Calls());
        const std::vector<std::wstring> lines = LogLines();
        ASSERT_EQ(lines.size(), seen + 2);
        EXPECT_EQ(lines[seen], L"파수DRM 복호화 시작. EncPath=" + src + L", DecPath=" + c.path);
        EXPECT_EQ(lines[seen + 1], c.shown);
        seen = lines.size();
        ExpectNothingReached(lib);
    }
}

// ----- runs with staged names, with the kit's ANSI library -----

class OneShotStaged : public TStagedRunTest {};

// An exception from a library call leaves the run with the staged names
// removed; the run names them first.
TEST_F(OneShotStaged, AnExceptionLeavesNothing) {
    const auto [src, dst] = MakeRun(Emoji);
    TAnsiPackager lib;
    const TPackagerCalls calls = FaultingExtract(lib);
    EXPECT_THROW(DecryptOneShot(src, dst, fsDir, calls, NoShortNames), EAccessViolation);
    const std::vector<std::wstring> lines = NewLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], L"파수DRM 복호화 시작. EncPath=" + src + L", DecPath=" + dst);
    ExpectStagedLine(lines[1], src, dst, true);
    EXPECT_EQ(Staged(out), std::vector<std::wstring>{});
}

// The one-shot run's lines on staged names, and a second run that finds the
// result there, which it never replaces.
TEST_F(OneShotStaged, LinesAndNoReplace) {
    const auto [src, dst] = MakeRun(NfdHangul);
    TAnsiPackager lib;
    DecryptOneShot(src, dst, fsDir, lib.Calls(), NoShortNames);
    EXPECT_EQ(NewLines(), (std::vector<std::wstring>{L"파수DRM 복호화 시작. EncPath=" + src + L", DecPath=" + dst,
                                                     L"파수DRM 복호화 성공"}));
    EXPECT_EQ(ReadBytes(dst), "plain:protected");

    DecryptOneShot(src, dst, fsDir, lib.Calls(), NoShortNames);
    EXPECT_EQ(NewLines()[1], L"파수DRM 복호화 저장 경로에 파일이 이미 있습니다. DecPath=" + dst);
}

}  // namespace
