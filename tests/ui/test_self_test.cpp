// The self-test's box for each way a decryption ends, with the library calls
// replaced by the kit's recording fake: the overwrite flag on for the run and
// off after it, and no line in the log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drm/FaultGuard.h"
#include "tests/kit/DecryptCallers.h"
#include "tests/kit/FakePackager.h"
#include "tests/kit/StagedRuns.h"
#include "tests/kit/TestKit.h"
#include "ui/SelfTest.h"

namespace {

class SelfTestBox : public TDecryptCallerTest {};

TEST_F(SelfTestBox, EachEnding) {
    for (const TEnding& c : Endings()) {
        SCOPED_TRACE(c.name);
        const TFakePackager lib{c.nType, c.sHeader, c.nExtract, c.bHasExtract};
        EXPECT_EQ(DecryptSelfTest(src, dst, FolderOf(c), lib.Calls()), c.box);
        EXPECT_EQ(LogLines().size(), 0u);  // the self-test writes no line
        ASSERT_FALSE(lib.calls.empty());
        EXPECT_EQ(lib.calls.front(), L"overwrite|1");  // before the type query
        EXPECT_EQ(lib.calls.back(), L"overwrite|0");   // off again for the requests
    }
}

// A text the library cannot take exactly: nothing reaches the library, not
// even the overwrite flag, and the box names the path.
TEST_F(SelfTestBox, TextsTheLibraryCannotTake) {
    for (const TUntakable& c : UntakableTexts()) {
        SCOPED_TRACE(c.name);
        const TFakePackager lib = FakeWithCpid(c.field17);
        EXPECT_EQ(DecryptSelfTest(c.source, c.target, c.folder, lib.Calls(), c.names), c.box);
        std::vector<std::wstring> selfTestCalls;
        if (!c.calls.empty()) {
            selfTestCalls.push_back(L"overwrite|1");
            selfTestCalls.insert(selfTestCalls.end(), c.calls.begin(), c.calls.end());
            selfTestCalls.push_back(L"overwrite|0");
        }
        EXPECT_EQ(lib.calls, selfTestCalls);
        EXPECT_EQ(LogLines().size(), 0u);
    }
}

TEST_F(SelfTestBox, SourcesRefusedBeforeTheFileTest) {
    const std::wstring refused = PathRefused;
    for (const TRefusedPath& c : RefusedSources()) {
        SCOPED_TRACE(c.name);
        const TFakePackager lib = FakeWithCpid();
        // The box shows the text as it came; only the log spells out control characters.
        EXPECT_EQ(DecryptSelfTest(c.path, dst, fsDir, lib.Calls()), refused + c.path);
        EXPECT_EQ(LogLines().size(), 0u);
        EXPECT_TRUE(lib.calls.empty());
    }
}

TEST_F(SelfTestBox, ExceptionsPassThrough) {
    const TFakePackager lib = FakeWithCpid();
    const TPackagerCalls calls = FaultingHeader(lib);
    EXPECT_THROW((void)DecryptSelfTest(src, dst, fsDir, calls), EAccessViolation);
    // The overwrite flag is off again on this way out too.
    EXPECT_EQ(lib.calls, (std::vector<std::wstring>{L"overwrite|1", L"type|" + src, L"overwrite|0"}));
    EXPECT_EQ(LogLines().size(), 0u);
}

// Refused destinations: the box shows the line the other callers write, and
// no library call is made, not even the overwrite flag.
TEST_F(SelfTestBox, DestinationsRefusedBeforeTheLibrary) {
    const std::wstring shortSource = ShortSource();
    ASSERT_FALSE(shortSource.empty());
    for (const TRefusedPath& c : RefusedDestinations(shortSource)) {
        SCOPED_TRACE(c.name);
        const TFakePackager lib = FakeWithCpid();
        EXPECT_EQ(DecryptSelfTest(src, c.path, fsDir, lib.Calls()), c.shown);
        EXPECT_EQ(LogLines().size(), 0u);
        ExpectNothingReached(lib);
    }
}

// ----- runs with staged names, with the kit's ANSI library -----

class SelfTestStaged : public TStagedRunTest {};

// An exception from a library call leaves the run with the staged names removed.
TEST_F(SelfTestStaged, AnExceptionLeavesNothing) {
    const auto [src, dst] = MakeRun(Emoji);
    TAnsiPackager lib;
    const TPackagerCalls calls = FaultingExtract(lib);
    EXPECT_THROW((void)DecryptSelfTest(src, dst, fsDir, calls, NoShortNames), EAccessViolation);
    EXPECT_EQ(Staged(out), std::vector<std::wstring>{});
}

// The self-test's overwrite alone lets the move replace a file; a failed run
// names its staged names in the box, below its outcome.
TEST_F(SelfTestStaged, OverwriteAndTheBox) {
    const auto [src, dst] = MakeRun(NfdHangul);
    TAnsiPackager lib;
    WriteBytes(dst, "older");
    EXPECT_EQ(DecryptSelfTest(src, dst, fsDir, lib.Calls(), NoShortNames), L"복호화 성공");
    EXPECT_EQ(ReadBytes(dst), "plain:protected");
    lib.nType = 0;
    const std::wstring box = DecryptSelfTest(src, dst, fsDir, lib.Calls(), NoShortNames);
    EXPECT_TRUE(box.starts_with(L"파수DRM 파일이 아닙니다. Type=0\n파수DRM 라이브러리에 임시 이름으로 전달했습니다.")) << U8(box);
    EXPECT_EQ(NewLines(), std::vector<std::wstring>{});  // the self-test writes no line
    EXPECT_EQ(Staged(out), std::vector<std::wstring>{});
}

}  // namespace
