// What the callers of the decryption procedure (the one-shot run, the
// request, the self-test) must each report alike, with the library calls
// replaced by TFakePackager: the cases, each with the line and the box that
// tell it, and the trace log of the test read back. Each caller's tests take
// the columns that are theirs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drm/LibraryText.h"
#include "support/Norva.Trace.h"
#include "tests/kit/TempFolder.h"

struct TFakePackager;

// A run's folder with its packager folder, and the trace log it writes.
class TLoggedRunTest : public ::testing::Test {
protected:
    void SetUp() override;

    TTempFolder dir;
    TNvTrace trace{dir.Path(), L"trace.log", false};
    const std::wstring fsDir = dir / L"fsdinitg\\";
};

class TDecryptCallerTest : public TLoggedRunTest {
protected:
    void SetUp() override;

    // The lines of the test's log without the timestamps.
    [[nodiscard]] std::vector<std::wstring> LogLines() const;

    // A way a decryption ends, as the fake library makes it, and how each
    // caller reports it.
    struct TEnding {
        const char* name;
        int nType;
        std::wstring sHeader;
        bool bFolder;
        int nExtract;
        std::wstring oneShot;  // the line after the start line
        std::wstring request;  // empty: no line
        int nRequest;
        std::wstring box;
        bool bHasExtract = true;
    };
    [[nodiscard]] std::vector<TEnding> Endings() const;
    // The packager folder of an ending: the made one, or one that is missing.
    [[nodiscard]] std::wstring FolderOf(const TEnding& c) const { return c.bFolder ? fsDir : dir / L"missing\\"; }

    // A text the library cannot take exactly, and a source only the short
    // form can name (made here), which decrypts.
    struct TUntakable {
        const char* name;
        std::wstring source, target, folder, field17;
        std::wstring line;  // the one-shot's outcome line and the request's line; empty: decrypted
        std::wstring box;
        std::vector<std::wstring> calls;  // the library calls after the self-test's overwrite flag
        TNameRules names{};
    };
    [[nodiscard]] std::vector<TUntakable> UntakableTexts() const;

    // A path that a case refuses, and how its line shows it.
    struct TRefusedPath {
        const char* name;
        std::wstring path;
        std::wstring shown;
    };
    static constexpr wchar_t PathRefused[] = L"파수DRM 라이브러리에 전달할 수 없는 경로입니다. Path=";
    // Sources refused before the file test.
    [[nodiscard]] std::vector<TRefusedPath> RefusedSources() const;
    // Destinations refused before the library; shortSource: the source's short name.
    [[nodiscard]] std::vector<TRefusedPath> RefusedDestinations(const std::wstring& shortSource) const;
    // The source's short name; empty when the volume gives none.
    [[nodiscard]] std::wstring ShortSource() const;

    // For a run refused before the library: no library call, the source as
    // it was and no destination made.
    void ExpectNothingReached(const TFakePackager& lib) const;

    const std::wstring src = dir / L"원본 문서.fsd";
    const std::wstring dst = dir / L"plain.txt";
};
