// Soak: one resident Dvardek serves a long run of requests that cycle through
// five kinds (decrypted, missing source, not protected, wrong CPID, a library
// access violation). Every answer must be the expected one, every failure
// exactly one log line in order, the handle count and the private bytes of
// the process flat, the process alive to the end, and it must exit with 99
// once the owner's mutex goes.
//
// DVK_SOAK_COUNT sets the number of requests (default 10000, which keeps the
// run near a minute under Wine); DVK_SOAK_COUNT=100000 is the full soak.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "support/Norva.Files.h"
#include "support/Norva.Strings.h"
#include "tests/kit/TestKit.h"

namespace {

size_t SoakCount() {
    const char* value = std::getenv("DVK_SOAK_COUNT");
    const long n = value ? std::strtol(value, nullptr, 10) : 0;
    return n > 0 ? static_cast<size_t>(n) : 10000;
}

// Handles the process may gain between the end of warm-up and the end of the
// run without counting as a leak: Wine opens a few on its own (timers,
// message queues, library loads).
constexpr DWORD kHandleSlack = 16;
// Private bytes likewise, in proportion to the requests measured: heap growth
// that is not a leak stays below a floor, and a leak of kLeakPerRequest bytes
// or more per request passes the slack, whatever the count.
constexpr SIZE_T kMemoryFloor = 512 * 1024;
constexpr SIZE_T kLeakPerRequest = 256;

SIZE_T MemorySlack(size_t requests) { return kMemoryFloor + kLeakPerRequest * requests; }

struct TKind {
    const char* name;
    std::wstring source;
    LRESULT answer;
    std::wstring line;  // what the one log line holds; empty: no line
};

}  // namespace

TEST(Soak, EveryAnswerRightHandlesFlatExitsWhenOwnerGoes) {
    TStage stage;
    const std::string plain = "soak plain text\r\n" + Repeat("0123456789abcdef", 64);
    const std::wstring good = stage.MakeDocument(L"good", plain);
    const std::wstring av = stage.MakeDocument(L"av", plain, {L"--fault", L"av-extract"});
    const std::wstring wrongKey = stage.MakeDocument(
        L"wrongkey", plain, {L"--header", L"FSD;26;f2;f3;f4;f5;f6;f7;f8;f9;f10;f11;f12;f13;f14;f15;f16;NOT-THE-KEY"});
    const std::wstring notProtected = stage / L"plain.txt";
    WriteBytes(notProtected, plain);
    const std::wstring missing = stage / L"missing.fsd";
    const std::wstring target = stage / L"out.txt";

    const TKind kinds[] = {
        {"decrypted", good, 10, L""},
        {"missing source", missing, 0, L"파수DRM 복호화 대상 파일이 없습니다. EncPath=" + missing},
        {"not protected", notProtected, 0, L"파수DRM 파일이 아닙니다. Path=" + notProtected + L", Type=0"},
        {"wrong CPID", wrongKey, 0, L"파수DRM 복호화 실패, Path=" + wrongKey + L", Error=1002"},
        {"library fault", av, 0, L"Fail .. process_WM_COPYDATA()"},
    };
    constexpr size_t kKinds = std::size(kinds);

    TResident dvardek(stage, {.inWorkDir = true});
    ASSERT_TRUE(dvardek.Ready());
    const size_t count = SoakCount();
    const size_t warmUp = std::min<size_t>(count / 10 + kKinds, 200);
    std::optional<DWORD> handlesAfterWarmUp, handlesPeak;
    std::optional<SIZE_T> bytesAfterWarmUp;
    std::vector<const TKind*> expectedLines;
    const auto started = std::chrono::steady_clock::now();

    for (size_t i = 0; i < count; ++i) {
        const TKind& kind = kinds[i % kKinds];
        const LRESULT answer = dvardek.Decrypt(kind.source, target);
        ASSERT_EQ(answer, kind.answer) << "request " << i << " (" << kind.name << ")";
        if (!kind.line.empty()) expectedLines.push_back(&kind);
        if (kind.answer == 10) {
            if (i % 50 == 0) {
                ASSERT_EQ(ReadBytes(target), plain) << "request " << i;
            }
            // The decrypted copy is not held open by anyone: it can go at once.
            ASSERT_TRUE(::DeleteFileW(target.c_str())) << "request " << i << ", error " << ::GetLastError();
        } else {
            ASSERT_FALSE(FileExists(target)) << "request " << i << " (" << kind.name << ") wrote the target";
        }
        if (i + 1 == warmUp) {
            handlesAfterWarmUp = dvardek.HandleCount();
            bytesAfterWarmUp = dvardek.PrivateBytes();
            ASSERT_TRUE(handlesAfterWarmUp.has_value()) << "GetProcessHandleCount failed: " << ::GetLastError();
        }
        if (handlesAfterWarmUp && i % 500 == 0) {
            const auto now = dvardek.HandleCount();
            if (now && (!handlesPeak || *now > *handlesPeak)) handlesPeak = now;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(dvardek.Running());
    const auto handlesAtEnd = dvardek.HandleCount();
    ASSERT_TRUE(handlesAtEnd.has_value());
    const auto bytesAtEnd = dvardek.PrivateBytes();
    ASSERT_TRUE(bytesAfterWarmUp && bytesAtEnd && *bytesAfterWarmUp > 0) << "private bytes cannot be read";
    const SIZE_T slack = MemorySlack(count - warmUp);
    std::printf("soak: private bytes after warm-up %llu KiB, at end %llu KiB, slack %llu KiB (a leak of %zu bytes a "
                "request passes it)\n",
                static_cast<unsigned long long>(*bytesAfterWarmUp / 1024),
                static_cast<unsigned long long>(*bytesAtEnd / 1024), static_cast<unsigned long long>(slack / 1024),
                static_cast<size_t>(slack / (count - warmUp)));
    EXPECT_LE(*bytesAtEnd, *bytesAfterWarmUp + slack) << "memory grows with the requests";
    std::printf("soak: %zu requests in %.1f s (%.0f/s); handles after warm-up %lu, peak sampled %lu, at end %lu\n",
                count, seconds, count / seconds, static_cast<unsigned long>(*handlesAfterWarmUp),
                static_cast<unsigned long>(handlesPeak.value_or(0)), static_cast<unsigned long>(*handlesAtEnd));
    ASSERT_GT(*handlesAfterWarmUp, 0u) << "no handle count to compare";
    EXPECT_LE(*handlesAtEnd, *handlesAfterWarmUp + kHandleSlack) << "the handle count grows with the requests";

    // One line per failed request, in order, and none for a decrypted one.
    const std::vector<std::wstring> lines = stage.LogLines();
    ASSERT_EQ(lines.size(), expectedLines.size());
    for (size_t i = 0; i < lines.size(); ++i)
        ASSERT_TRUE(Contains(lines[i], expectedLines[i]->line))
            << "line " << i << " of a " << expectedLines[i]->name << " request: " << WideToUtf8(lines[i]);

    dvardek.CloseMutex();
    EXPECT_EQ(dvardek.WaitExit(10000), std::optional<DWORD>(99));
}

