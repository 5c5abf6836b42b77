// The report on a real disk: replaced or appended to, with one header.
#include "tests/kit/TestKit.h"

#include "tools/owner/tree/TreeReport.h"

#include <gtest/gtest.h>

namespace {

using namespace owner::tree;

TEST(TreeReport, ReplacedOrAppendedWithOneHeader) {
    TTempFolder dir;
    const std::wstring path = dir / L"r.csv";
    TRow row{L"C:\\a.doc", L"D:\\a.doc", TOutcome::Decrypted, "", L"", 1, 2, 3};
    for (const bool append : {false, true, true}) {
        TTreeReport report;
        ASSERT_TRUE(report.Open(path, append));
        report.Add(row);
        EXPECT_TRUE(report.Write(true));
    }
    const std::string bytes = ReadBytes(path);
    const std::string line = "C:\\a.doc,D:\\a.doc,decrypted,,1,2,3\r\n";
    EXPECT_EQ(bytes, std::string(kUtf8Bom) + CsvHeader() + line + line + line);
    TTreeReport fresh;
    ASSERT_TRUE(fresh.Open(path, false));
    fresh.Add(row);
    EXPECT_TRUE(fresh.Write(false));
    EXPECT_EQ(ReadBytes(path), std::string(kUtf8Bom) + CsvHeader()) << "rows wait for their second";
    EXPECT_TRUE(fresh.Write(true));
    EXPECT_EQ(ReadBytes(path), std::string(kUtf8Bom) + CsvHeader() + line);
}

}  // namespace
