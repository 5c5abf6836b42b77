// The decryption steps, with the library calls replaced by the kit's
// recording fake: every outcome without a library. How each caller reports
// them: test_one_shot_run.cpp, test_copydata_request.cpp, test_self_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drm/DecryptDocument.h"
#include "support/Norva.Strings.h"
#include "tests/kit/FakePackager.h"
#include "tests/kit/TestKit.h"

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
        {"no library", -1, FakeHeader(18, L"K"), true, true, 0, TDecryptOutcome::NotProtected, -1, nullptr},
        {"plain file", 0, FakeHeader(18, L"K"), true, true, 0, TDecryptOutcome::NotProtected, 0, nullptr},
        {"type 104", 104, FakeHeader(18, L"K"), true, true, 0, TDecryptOutcome::NotProtected, 104, nullptr},
        {"type 26", 26, FakeHeader(18, L"K"), true, true, 0, TDecryptOutcome::Decrypted, 0, L"K"},
        {"type 103", 103, FakeHeader(18, L"K"), true, true, 0, TDecryptOutcome::Decrypted, 0, L"K"},
        {"type 105", 105, FakeHeader(18, L"K"), true, true, 0, TDecryptOutcome::Decrypted, 0, L"K"},
        {"type 106", 106, FakeHeader(18, L"K"), true, true, 0, TDecryptOutcome::Decrypted, 0, L"K"},
        {"empty header", 26, L"", true, true, 0, TDecryptOutcome::NoHeader, 0, nullptr},
        {"header of blanks", 26, L"  \t ", true, true, 0, TDecryptOutcome::NoCpid, 0, nullptr},
        {"16 separators", 26, FakeHeader(17, L"K"), true, true, 0, TDecryptOutcome::NoCpid, 0, nullptr},
        {"17 separators", 26, FakeHeader(18, L"K"), true, true, 0, TDecryptOutcome::Decrypted, 0, L"K"},
        {"more fields", 26, FakeHeader(18, L"K") + L";x;y", true, true, 0, TDecryptOutcome::Decrypted, 0, L"K"},
        {"blanks around CPID", 26, FakeHeader(18, L" \t CP 1\r\n "), true, true, 0, TDecryptOutcome::Decrypted, 0,
         L"CP 1"},
        {"empty CPID", 26, FakeHeader(18, L""), true, true, 0, TDecryptOutcome::Decrypted, 0, L""},
        {"ends with separator", 26, FakeHeader(17, L"K") + L";", true, true, 0, TDecryptOutcome::Decrypted, 0, L""},
        {"empty fields count", 26, L";;;;;;;;;;;;;;;;;K2", true, true, 0, TDecryptOutcome::Decrypted, 0, L"K2"},
        {"equal fields kept", 26, RepeatedFields(L"same", 18), true, true, 0, TDecryptOutcome::Decrypted, 0, L"same"},
        {"no folder", 26, FakeHeader(18, L"K"), false, true, 0, TDecryptOutcome::NoPackagerFolder, 0, nullptr},
        {"no folder, untested", 26, FakeHeader(18, L"K"), false, false, 0, TDecryptOutcome::Decrypted, 0, L"K"},
        {"extract fails", 26, FakeHeader(18, L"K"), true, true, 1002, TDecryptOutcome::ExtractFailed, 1002, L"K"},
        // -1 from a library's own extract is its error; from the binding
        // without the entry point, no library to extract with.
        {"extract gives -1", 26, FakeHeader(18, L"K"), true, true, -1, TDecryptOutcome::ExtractFailed, -1, L"K"},
        {"no extract entry point", 26, FakeHeader(18, L"K"), true, true, -1, TDecryptOutcome::NoExtract, -1, L"K", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TFakePackager lib;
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
    TFakePackager lib;
    lib.sHeader = L" FSD ; 26 ;;same;same;\t;" + FakeHeader(13, L"KEY");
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
