// What the journal calls done is on the disk, shown on a volume that writes
// metadata before data, as NTFS may after a power cut: power-cut.sh mounts an
// ext4 image (data=writeback) and runs Run with --to on it, copies the image
// two seconds after the run as a power cut would leave it, mounts the copy
// and runs Check on it. Run alone, without the script's variables, the cases
// have no such volume and skip.
#include "TreeFixture.h"

#include "tools/owner/tree/TreeJournalText.h"

namespace {

using namespace treetest;
using namespace owner::tree;

constexpr int kFiles = 200;

std::wstring Name(int i) { return L"폴더 " + std::to_wstring(i / 50) + L"\\문서 " + std::to_wstring(i) + L".doc"; }

// More than a block, and no zero byte in it.
std::string Content(int i) {
    std::string text;
    while (text.size() < 6000) text += "document " + std::to_string(i) + " ";
    return text;
}

// The destination folder on the volume, Windows form, without a trailing backslash.
std::wstring PowerTo() { return EnvironmentValue(L"DVK_POWER_TO"); }

TEST_F(OwnerTree, PowerCutRun) {
    if (PowerTo().empty()) GTEST_SKIP() << "run by power-cut.sh on a volume it mounts";
    for (int i = 0; i < kFiles; ++i) Doc(Name(i), Content(i));
    std::vector<std::wstring> args{L"tree", L"--exe", box_.Exe(), L"--from", From().substr(0, From().size() - 1),
                                   L"--to", PowerTo(), L"--jobs", L"2", L"--quiet"};
    if (EnvironmentValue(L"DVK_POWER_NO_FLUSH") == L"1") args.push_back(L"--no-flush");
    const auto run = Tool(args);
    ASSERT_EQ(run.nExitCode, 0u) << run.sOut;
    // Appended: GCC 12 warns falsely about "..." + std::string at -O3.
    const std::string counts = std::string("decrypted=").append(std::to_string(kFiles));
    EXPECT_NE(run.sOut.find(counts + " copied=0 failed=0"), std::string::npos) << run.sOut;
}

// Every file the copy's journal calls done holds its plain text; the count of
// those that do not is printed for the script either way.
TEST(OwnerTreePowerCut, PowerCutCheck) {
    if (PowerTo().empty()) GTEST_SKIP() << "run by power-cut.sh on a copy of the volume it mounts";
    const std::wstring to = PowerTo() + L"\\";
    const auto lines = ReadLines(to + L"dvardek-tree.journal");
    ASSERT_FALSE(lines.empty()) << "the copy holds the journal";
    const auto head = ParseJournalHead(lines[0]);
    ASSERT_TRUE(head);
    std::map<std::wstring, std::string> expected;
    for (int i = 0; i < kFiles; ++i) expected[Name(i)] = Content(i);
    size_t done = 0, damaged = 0, zeros = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        const auto entry = ParseJournalLine(lines[i], head->Version);
        if (!entry || !IsDone(entry->Outcome)) continue;
        ++done;
        const std::string bytes = ReadBytes(to + entry->Relative);
        if (bytes == expected[entry->Relative]) continue;
        ++damaged;
        if (!bytes.empty() && bytes.find_first_not_of('\0') == std::string::npos) ++zeros;
    }
    std::printf("power cut: the journal calls %zu files done; %zu of them not what they should hold (%zu all zeros)\n",
                done, damaged, zeros);
    if (EnvironmentValue(L"DVK_POWER_EXPECT") != L"intact") return;
    EXPECT_EQ(done, static_cast<size_t>(kFiles));
    EXPECT_EQ(damaged, 0u);
}

}  // namespace
