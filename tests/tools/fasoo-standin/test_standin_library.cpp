// The stand-in packager library called directly, as the owner program calls
// it: loaded by path, entry points found by name, 8-bit ANSI text.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>

#include "support/Norva.Handle.h"
#include "tests/kit/TestKit.h"
#include "tools/fasoo-standin/StandinFormat.h"

namespace fs = std::filesystem;

namespace {

constexpr int kNoPackagerFolder = 1001;
constexpr int kWrongKey = 1002;
constexpr int kBadSource = 1003;
constexpr int kTargetExists = 1004;
constexpr int kTargetFailed = 1005;
constexpr int kBadHandle = 1006;

fs::path MainDll() {
    return fs::path(BinFolder()) / L"FasooPackagerADK_DLL.dll";
}

fs::path VariantDll(const wchar_t* variant) {
    return fs::path(BinFolder()) / L"standin-variants" / variant / L"FasooPackagerADK_DLL.dll";
}

// Every test gets the library freshly loaded, so its process-wide state
// (handles, the zero-new count) starts clean, and the switches unset; a case
// sets a switch through Switch, which puts it back however the case ends.
class StandinLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lib.module) << "cannot load " << MainDll();
        fsDir = Ansi(temp.Folder());
        handle = lib.WorkPackager_new();
        ASSERT_NE(handle, 0);
    }

    void TearDown() override {
        while (!switches.empty()) switches.pop_back();  // the latest first
    }

    void Switch(const wchar_t* name, const wchar_t* value) { switches.push_back(std::make_unique<TScopedEnv>(name, value)); }

    // A document of the plain bytes, fsdpack's options as given.
    fs::path MakeDoc(const std::wstring& name, const std::string& plain, const std::vector<std::wstring>& args = {}) {
        const fs::path doc = temp / name;
        MakeDocument(doc, plain, args);
        return doc;
    }

    int Extract(const fs::path& doc, const std::string& cpid, const fs::path& dst) {
        return lib.DoExtract_r(handle, fsDir.c_str(), cpid.c_str(), Ansi(doc).c_str(), Ansi(dst).c_str());
    }

    // Before the library is loaded: no switch of the caller's environment counts.
    const TScopedEnv noLog{L"DVK_STANDIN_LOG", nullptr}, noZeroNew{L"DVK_STANDIN_ZERO_NEW", nullptr},
        noReckless{L"DVK_STANDIN_RECKLESS", nullptr};
    std::vector<std::unique_ptr<TScopedEnv>> switches;
    TTempFolder temp;
    TStandin lib{MainDll()};
    std::string fsDir;
    int handle = 0;
};

std::string AllByteValues(std::size_t size) {
    std::string bytes(size, '\0');
    unsigned state = 12345;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(i < 256 ? i : state >> 16);
    }
    return bytes;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

TEST(StandinExports, EachBuildHasItsEntryPoints) {
    struct Case {
        fs::path dll;
        bool hasNew;
        bool hasType;
        bool hasExtract;
    };
    const Case cases[] = {
        {MainDll(), true, true, true},
        {VariantDll(L"no-new"), false, true, true},
        {VariantDll(L"no-type"), true, false, true},
        {VariantDll(L"no-extract"), true, true, false},
    };
    for (const Case& c : cases) {
        TStandin lib(c.dll);
        ASSERT_TRUE(lib.module) << c.dll;
        EXPECT_EQ(lib.WorkPackager_new != nullptr, c.hasNew) << c.dll;
        EXPECT_EQ(lib.GetFileType_r != nullptr, c.hasType) << c.dll;
        EXPECT_EQ(lib.DoExtract_r != nullptr, c.hasExtract) << c.dll;
        EXPECT_TRUE(lib.WorkPackager_clear_all && lib.GetFileTypeW_r && lib.SetOverWriteFlag && lib.GetFileHeader_r &&
                    lib.GetFileHeaderW_r)
            << c.dll;
    }
}

TEST_F(StandinLibrary, PackedDocumentsExtractToTheSameBytes) {
    struct Case {
        const wchar_t* name;
        std::string plain;
    };
    const Case cases[] = {
        {L"empty.doc", ""},
        {L"bytes.doc", AllByteValues(256)},
        {L"looks-like-a-head.doc", "FSDSTANDIN/1\ntype=1\nkey=x\nfault=av-type\nheader=h\n"},
        {L"several-chunks.doc", AllByteValues(200000)},
    };
    for (const Case& c : cases) {
        const fs::path doc = MakeDoc(c.name, c.plain, {L"--type", L"103", L"--key", L"CP-42"});
        const std::string path = Ansi(doc);
        EXPECT_EQ(lib.GetFileType_r(path.c_str()), 103) << doc;
        const char* header = lib.GetFileHeader_r(handle, path.c_str());
        ASSERT_NE(header, nullptr) << doc;
        EXPECT_STREQ(header, standin::DefaultHeader(103, "CP-42", 18).c_str());
        const fs::path dst = temp / (std::wstring(c.name) + L".out");
        ASSERT_EQ(Extract(doc, "CP-42", dst), 0) << doc;
        EXPECT_EQ(ReadBytes(dst), c.plain) << doc;
    }
}

TEST_F(StandinLibrary, FsdpackOptionsReachTypeHeaderAndKey) {
    struct Case {
        const wchar_t* name;
        std::vector<std::wstring> args;
        int type;
        std::string header;
        std::string key;
    };
    const Case cases[] = {
        {L"defaults", {}, 26, standin::DefaultHeader(26, "STANDIN-CPID", 18), "STANDIN-CPID"},
        {L"blank header", {L"--header", L"   ", L"--type", L"105"}, 105, "   ", "STANDIN-CPID"},
        {L"empty header", {L"--header", L""}, 26, "", "STANDIN-CPID"},
        {L"any type", {L"--type", L"-5", L"--key", L""}, -5, standin::DefaultHeader(-5, "", 18), ""},
        {L"17 fields", {L"--fields", L"17", L"--key", L"K"}, 26, standin::DefaultHeader(26, "K", 17), "K"},
        {L"20 fields", {L"--fields", L"20", L"--key", L"K"}, 26, standin::DefaultHeader(26, "K", 20), "K"},
        {L"verbatim header", {L"--header", L" a ;; b;", L"--key", L" k "}, 26, " a ;; b;", " k "},
    };
    for (const Case& c : cases) {
        const fs::path doc = MakeDoc(std::wstring(c.name) + L".doc", "body", c.args);
        const std::string path = Ansi(doc);
        EXPECT_EQ(lib.GetFileType_r(path.c_str()), c.type) << doc;
        const char* header = lib.GetFileHeader_r(handle, path.c_str());
        ASSERT_NE(header, nullptr) << doc;
        EXPECT_EQ(std::string(header), c.header) << doc;
        EXPECT_EQ(Extract(doc, c.key, temp / (std::wstring(c.name) + L".out")), 0) << doc;
    }
}

TEST_F(StandinLibrary, FsdpackRefusesBadUse) {
    const fs::path plain = temp / L"plain.txt";
    EXPECT_TRUE(WriteBytes(plain, "x"));
    const fs::path doc = temp / L"doc";
    struct Case {
        std::vector<std::wstring> args;
        DWORD code;
    };
    const Case cases[] = {
        {{plain.wstring()}, 2},
        {{plain.wstring(), doc.wstring(), doc.wstring()}, 2},
        {{plain.wstring(), doc.wstring(), L"--bogus", L"1"}, 2},
        {{plain.wstring(), doc.wstring(), L"--type"}, 2},
        {{plain.wstring(), doc.wstring(), L"--type", L"12x"}, 2},
        {{plain.wstring(), doc.wstring(), L"--type", L"4294967296"}, 2},
        {{plain.wstring(), doc.wstring(), L"--fault", L"av-all"}, 2},
        {{plain.wstring(), doc.wstring(), L"--fields", L"0"}, 2},
        {{plain.wstring(), doc.wstring(), L"--fields", L"18", L"--header", L"h"}, 2},
        {{temp / L"missing", doc.wstring()}, 1},
        {{plain.wstring(), (fs::path(temp / L"no-folder") / L"doc").wstring()}, 1},
        {{plain.wstring(), plain.wstring()}, 1},
    };
    for (const Case& c : cases) {
        std::wstring shown;
        for (const auto& a : c.args) shown += a + L" ";
        EXPECT_EQ(RunProgram(fs::path(BinFolder()) / L"fsdpack.exe", c.args), c.code) << Ansi(shown);
        EXPECT_FALSE(fs::exists(doc)) << Ansi(shown);
    }
    EXPECT_EQ(ReadBytes(plain), "x");
}

// Asked for, the usage is printed and the run succeeds; as an option after a
// file, a help switch is a bad option like any other.
TEST_F(StandinLibrary, FsdpackPrintsItsUsageWhenAsked) {
    const fs::path fsdpack = fs::path(BinFolder()) / L"fsdpack.exe";
    for (const std::wstring ask : {L"--help", L"-h", L"/?", L"-?"}) {
        const TProcessResult run = RunProcess(fsdpack, {ask});
        EXPECT_EQ(run.nExitCode, 0u) << Ansi(ask);
        EXPECT_NE(run.sOut.find("usage: fsdpack <plain-in> <protected-out>"), std::string::npos) << Ansi(ask);
        EXPECT_EQ(run.sOut.find("needs a value"), std::string::npos) << Ansi(ask);
    }
    const fs::path plain = temp / L"plain.txt";
    EXPECT_TRUE(WriteBytes(plain, "x"));
    EXPECT_EQ(RunProgram(fsdpack, {plain.wstring(), temp / L"doc", L"--help"}), 2u);
    EXPECT_FALSE(fs::exists(temp / L"doc"));
}

TEST_F(StandinLibrary, TypeOfEachKindOfPath) {
    const fs::path plain = temp / L"plain.txt";
    EXPECT_TRUE(WriteBytes(plain, "not a document\n"));
    const fs::path empty = temp / L"empty.txt";
    EXPECT_TRUE(WriteBytes(empty, ""));
    const fs::path cut = temp / L"cut.doc";
    EXPECT_TRUE(WriteBytes(cut, standin::MakeHead(26, "K", standin::TFault::None, "h").substr(0, 30)));
    const fs::path nullHeader = MakeDoc(L"null-header.doc", "x", {L"--fault", L"null-header", L"--type", L"106"});
    struct Case {
        fs::path path;
        int type;
    };
    const Case cases[] = {
        {plain, 0}, {empty, 0}, {cut, 0}, {nullHeader, 106}, {temp / L"missing.doc", -2}, {fs::path(temp.Folder()), -2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lib.GetFileType_r(Ansi(c.path).c_str()), c.type) << c.path;
        EXPECT_EQ(lib.GetFileTypeW_r(c.path.c_str()), c.type) << c.path;
    }
    EXPECT_EQ(lib.GetFileType_r(nullptr), -2);
}

TEST_F(StandinLibrary, HeaderIsNullWhereThereIsNone) {
    const fs::path plain = temp / L"plain.txt";
    EXPECT_TRUE(WriteBytes(plain, "not a document\n"));
    const fs::path doc = MakeDoc(L"good.doc", "x");
    const fs::path nullHeader = MakeDoc(L"null-header.doc", "x", {L"--fault", L"null-header"});
    struct Case {
        const char* name;
        int handle;
        fs::path path;
    };
    const Case cases[] = {
        {"not a document", handle, plain},
        {"missing file", handle, temp / L"missing.doc"},
        {"null-header fault", handle, nullHeader},
        {"handle never issued", handle + 1, doc},
        {"handle 0", 0, doc},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lib.GetFileHeader_r(c.handle, Ansi(c.path).c_str()), nullptr) << c.name;
        EXPECT_EQ(lib.GetFileHeaderW_r(c.handle, c.path.c_str()), nullptr) << c.name;
    }
    EXPECT_EQ(lib.GetFileHeader_r(handle, nullptr), nullptr);
    EXPECT_EQ(lib.GetFileType_r(Ansi(nullHeader).c_str()), 26);
}

TEST_F(StandinLibrary, HeaderTextStaysUntilTheNextHeaderCall) {
    const fs::path first = MakeDoc(L"first.doc", "1", {L"--header", L"first;header"});
    const fs::path second = MakeDoc(L"second.doc", "2", {L"--header", L"second"});
    const char* header = lib.GetFileHeader_r(handle, Ansi(first).c_str());
    ASSERT_NE(header, nullptr);
    // Calls of the other entry points in between leave it alone.
    EXPECT_EQ(lib.GetFileType_r(Ansi(second).c_str()), 26);
    EXPECT_EQ(Extract(second, "STANDIN-CPID", temp / L"second.out"), 0);
    EXPECT_EQ(lib.SetOverWriteFlag(handle, 1), 0);
    EXPECT_STREQ(header, "first;header");
    EXPECT_STREQ(lib.GetFileHeader_r(handle, Ansi(second).c_str()), "second");
    const wchar_t* wide = lib.GetFileHeaderW_r(handle, first.c_str());
    ASSERT_NE(wide, nullptr);
    EXPECT_STREQ(wide, L"first;header");
}

TEST_F(StandinLibrary, ExtractErrorCodes) {
    const fs::path doc = MakeDoc(L"doc.fsd", "secret", {L"--key", L"Key-1"});
    const fs::path plain = temp / L"plain.txt";
    EXPECT_TRUE(WriteBytes(plain, "plain"));
    const fs::path existing = temp / L"existing.txt";
    EXPECT_TRUE(WriteBytes(existing, "keep me"));
    const std::string docA = Ansi(doc), plainA = Ansi(plain), existingA = Ansi(existing);
    const std::string missingDir = Ansi(temp / L"no-such-folder");
    const std::string outA = Ansi(temp / L"out.txt");
    const std::string noFolderOut = Ansi(fs::path(temp / L"no-such-folder") / L"out.txt");
    struct Case {
        const char* name;
        int handle;
        const char* fsDir;
        const char* cpid;
        const char* src;
        const char* dst;
        int code;
    };
    const Case cases[] = {
        {"packager folder missing", handle, missingDir.c_str(), "Key-1", docA.c_str(), outA.c_str(), kNoPackagerFolder},
        {"packager folder is a file", handle, plainA.c_str(), "Key-1", docA.c_str(), outA.c_str(), kNoPackagerFolder},
        {"packager folder empty", handle, "", "Key-1", docA.c_str(), outA.c_str(), kNoPackagerFolder},
        {"packager folder null", handle, nullptr, "Key-1", docA.c_str(), outA.c_str(), kNoPackagerFolder},
        {"other key", handle, fsDir.c_str(), "Key-2", docA.c_str(), outA.c_str(), kWrongKey},
        {"key in other case", handle, fsDir.c_str(), "key-1", docA.c_str(), outA.c_str(), kWrongKey},
        {"key with a blank", handle, fsDir.c_str(), "Key-1 ", docA.c_str(), outA.c_str(), kWrongKey},
        {"empty key", handle, fsDir.c_str(), "", docA.c_str(), outA.c_str(), kWrongKey},
        {"null key", handle, fsDir.c_str(), nullptr, docA.c_str(), outA.c_str(), kWrongKey},
        {"source missing", handle, fsDir.c_str(), "Key-1", outA.c_str(), outA.c_str(), kBadSource},
        {"source not a document", handle, fsDir.c_str(), "Key-1", plainA.c_str(), outA.c_str(), kBadSource},
        {"source is a folder", handle, fsDir.c_str(), "Key-1", fsDir.c_str(), outA.c_str(), kBadSource},
        {"source null", handle, fsDir.c_str(), "Key-1", nullptr, outA.c_str(), kBadSource},
        {"target exists", handle, fsDir.c_str(), "Key-1", docA.c_str(), existingA.c_str(), kTargetExists},
        {"target is a folder", handle, fsDir.c_str(), "Key-1", docA.c_str(), fsDir.c_str(), kTargetExists},
        {"target is the source", handle, fsDir.c_str(), "Key-1", docA.c_str(), docA.c_str(), kTargetExists},
        {"target folder missing", handle, fsDir.c_str(), "Key-1", docA.c_str(), noFolderOut.c_str(), kTargetFailed},
        {"target empty", handle, fsDir.c_str(), "Key-1", docA.c_str(), "", kTargetFailed},
        {"target null", handle, fsDir.c_str(), "Key-1", docA.c_str(), nullptr, kTargetFailed},
        {"handle 0", 0, fsDir.c_str(), "Key-1", docA.c_str(), outA.c_str(), kBadHandle},
        {"handle never issued", handle + 1, fsDir.c_str(), "Key-1", docA.c_str(), outA.c_str(), kBadHandle},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lib.DoExtract_r(c.handle, c.fsDir, c.cpid, c.src, c.dst), c.code) << c.name;
        EXPECT_FALSE(fs::exists(temp / L"out.txt")) << c.name;
    }
    EXPECT_EQ(ReadBytes(existing), "keep me");
    EXPECT_EQ(ReadBytes(doc).substr(0, 12), "FSDSTANDIN/1");
    EXPECT_EQ(lib.DoExtract_r(handle, fsDir.c_str(), "Key-1", docA.c_str(), outA.c_str()), 0);
    EXPECT_EQ(ReadBytes(temp / L"out.txt"), "secret");
}

// The 8-bit entry points stop where Windows' 8-bit file calls do: a path of
// MAX_PATH characters or more (counted after the code page's conversion, so
// a Korean character counts once) fails before any file is looked at, while
// one character fewer works; the wide entry points take any length.
TEST_F(StandinLibrary, EightBitPathsStopAtMaxPath) {
    // A folder whose document's path has exactly `length` characters.
    auto docOfLength = [&](size_t length, const std::wstring& tag) {
        std::wstring folder = (temp / tag) + L"\\";
        ::CreateDirectoryW(folder.c_str(), nullptr);
        const std::wstring name = L"\uBB38\uC11C.fsd";  // two Korean letters, two bytes each in code page 949
        folder += std::wstring(length - folder.size() - name.size() - 1, L'x') + L"\\";
        ::CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr);
        const std::wstring doc = folder + name;
        MakeDocument(doc, "deep secret", {L"--key", L"Key-1"});
        EXPECT_EQ(doc.size(), length);
        return doc;
    };
    const std::wstring fits = docOfLength(MAX_PATH - 1, L"fits"), over = docOfLength(MAX_PATH, L"over");
    EXPECT_EQ(lib.GetFileType_r(Ansi(fits).c_str()), 26);
    EXPECT_NE(lib.GetFileHeader_r(handle, Ansi(fits).c_str()), nullptr);
    ::SetLastError(0);
    EXPECT_EQ(lib.GetFileType_r(Ansi(over).c_str()), -2);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_EQ(lib.GetFileHeader_r(handle, Ansi(over).c_str()), nullptr);
    EXPECT_EQ(lib.GetFileTypeW_r(over.c_str()), 26);
    const std::string out = Ansi(temp / L"out.txt");
    const std::string longOut = Ansi(over.substr(0, over.size() - 3) + L"txt");
    const std::string longDir = Ansi(over.substr(0, over.rfind(L'\\')) + std::wstring(MAX_PATH, L'y'));
    EXPECT_EQ(lib.DoExtract_r(handle, fsDir.c_str(), "Key-1", Ansi(over).c_str(), out.c_str()), kBadSource);
    EXPECT_EQ(lib.DoExtract_r(handle, longDir.c_str(), "Key-1", Ansi(fits).c_str(), out.c_str()), kNoPackagerFolder);
    EXPECT_EQ(lib.DoExtract_r(handle, fsDir.c_str(), "Key-1", Ansi(fits).c_str(), longOut.c_str()), kTargetFailed);
    EXPECT_FALSE(fs::exists(temp / L"out.txt"));
    EXPECT_EQ(lib.DoExtract_r(handle, fsDir.c_str(), "Key-1", Ansi(fits).c_str(), out.c_str()), 0);
    EXPECT_EQ(ReadBytes(temp / L"out.txt"), "deep secret");
}

TEST_F(StandinLibrary, OverwriteFlagBelongsToItsHandle) {
    const fs::path doc = MakeDoc(L"doc.fsd", "new text", {L"--key", L"K"});
    const fs::path dst = temp / L"dst.txt";
    const int other = lib.WorkPackager_new();
    ASSERT_NE(other, 0);
    ASSERT_NE(other, handle);
    const auto extractWith = [&](int h) {
        return lib.DoExtract_r(h, fsDir.c_str(), "K", Ansi(doc).c_str(), Ansi(dst).c_str());
    };

    EXPECT_TRUE(WriteBytes(dst, "old text that is longer"));
    EXPECT_EQ(lib.SetOverWriteFlag(handle, 1), 0);
    EXPECT_EQ(extractWith(other), kTargetExists);
    EXPECT_EQ(ReadBytes(dst), "old text that is longer");
    EXPECT_EQ(extractWith(handle), 0);
    EXPECT_EQ(ReadBytes(dst), "new text");

    // The source cannot be its own target, whatever the flag says.
    EXPECT_EQ(lib.DoExtract_r(handle, fsDir.c_str(), "K", Ansi(doc).c_str(), Ansi(doc).c_str()), kTargetFailed);
    EXPECT_EQ(lib.GetFileType_r(Ansi(doc).c_str()), 26);

    EXPECT_EQ(lib.SetOverWriteFlag(handle, 0), 0);
    EXPECT_EQ(extractWith(handle), kTargetExists);
    EXPECT_EQ(lib.SetOverWriteFlag(handle, 7), 0);
    EXPECT_EQ(extractWith(handle), 0);
    EXPECT_EQ(lib.WorkPackager_clear_all(handle), 0);
    EXPECT_EQ(extractWith(handle), kTargetExists);

    EXPECT_EQ(lib.SetOverWriteFlag(0, 1), kBadHandle);
    EXPECT_EQ(lib.WorkPackager_clear_all(0), kBadHandle);
}

// The reckless mode shows what a library that Dvardek knows nothing about
// could do: overwrite with the flag off, read an empty destination as the
// source, and put the plain copy over the source itself.
TEST_F(StandinLibrary, RecklessModeReplacesWhatItIsGiven) {
    const fs::path doc = MakeDoc(L"doc.fsd", "plain of doc", {L"--key", L"K"});
    const fs::path existing = temp / L"existing.txt";
    EXPECT_TRUE(WriteBytes(existing, "older and longer"));
    Switch(L"DVK_STANDIN_RECKLESS", L"1");
    EXPECT_EQ(Extract(doc, "K", existing), 0);
    EXPECT_EQ(ReadBytes(existing), "plain of doc");
    struct TCase {
        const char* name;
        const char* dst;  // "<src>": the source's own path
    };
    const TCase cases[] = {{"empty destination", ""}, {"null destination", nullptr}, {"the source", "<src>"}};
    for (const TCase& c : cases) {
        const fs::path copy = MakeDoc(L"copy.fsd", "plain of copy", {L"--key", L"K"});
        const std::string src = Ansi(copy);
        const char* dst = c.dst && std::string(c.dst) == "<src>" ? src.c_str() : c.dst;
        EXPECT_EQ(lib.DoExtract_r(handle, fsDir.c_str(), "K", src.c_str(), dst), 0) << c.name;
        EXPECT_EQ(ReadBytes(copy), "plain of copy") << c.name;
    }
    // Off again: the checks of the ordinary mode hold.
    Switch(L"DVK_STANDIN_RECKLESS", L"0");
    EXPECT_EQ(Extract(doc, "K", doc), kTargetExists);
    EXPECT_EQ(Extract(doc, "K", ""), kTargetFailed);
}

TEST_F(StandinLibrary, CallLogRecordsEachCallAsReceived) {
    const fs::path doc = MakeDoc(L"doc.fsd", "x", {L"--key", L"K"});
    const fs::path log = temp / L"calls.log";
    const std::string docA = Ansi(doc), outA = Ansi(temp / L"out");
    lib.GetFileType_r(docA.c_str());  // before the switch: not logged
    Switch(L"DVK_STANDIN_LOG", log.c_str());

    EXPECT_NE(lib.WorkPackager_new(), 0);
    lib.WorkPackager_clear_all(handle);
    lib.GetFileType_r(docA.c_str());
    lib.GetFileType_r(nullptr);
    lib.GetFileTypeW_r(doc.c_str());
    lib.SetOverWriteFlag(handle, 1);
    lib.GetFileHeader_r(handle, docA.c_str());
    lib.GetFileHeaderW_r(handle, doc.c_str());
    lib.DoExtract_r(handle, fsDir.c_str(), "K", docA.c_str(), outA.c_str());
    lib.DoExtract_r(handle, nullptr, "", nullptr, "");
    Switch(L"DVK_STANDIN_LOG", nullptr);
    lib.GetFileType_r(docA.c_str());

    const std::vector<std::string> expected{
        "WorkPackager_new",
        "WorkPackager_clear_all",
        "GetFileType_r|" + docA,
        "GetFileType_r|<null>",
        "GetFileTypeW_r|" + docA,
        "SetOverWriteFlag|1",
        "GetFileHeader_r|" + docA,
        "GetFileHeaderW_r|" + docA,
        "DoExtract_r|" + fsDir + "|K|" + docA + "|" + outA,
        "DoExtract_r|<null>||<null>|",
    };
    EXPECT_EQ(Lines(ReadBytes(log)), expected);
}

TEST_F(StandinLibrary, CallLogKeepsTheAnsiBytesOfAPath) {
    const std::wstring name = L"문서-한글.doc";
    const std::string nameA = Ansi(name);
    wchar_t back[64] = {};
    ::MultiByteToWideChar(CP_ACP, 0, nameA.c_str(), -1, back, 64);
    if (name != back) GTEST_SKIP() << "the ANSI code page " << ::GetACP() << " cannot hold " << nameA;
    const fs::path doc = MakeDoc(name, "x", {L"--key", L"열쇠", L"--type", L"105"});
    const fs::path log = temp / L"calls.log";
    Switch(L"DVK_STANDIN_LOG", log.c_str());
    const std::string docA = Ansi(doc);
    EXPECT_EQ(lib.GetFileType_r(docA.c_str()), 105);
    EXPECT_EQ(lib.DoExtract_r(handle, fsDir.c_str(), Ansi(std::wstring(L"열쇠")).c_str(), docA.c_str(),
                              Ansi(temp / L"풀린.txt").c_str()),
              0);
    EXPECT_EQ(ReadBytes(temp / L"풀린.txt"), "x");
    const std::vector<std::string> lines = Lines(ReadBytes(log));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "GetFileType_r|" + docA);
}

TEST_F(StandinLibrary, ZeroNewFailsTheFirstCallsOfTheProcess) {
    // SetUp made one call already: it counts.
    Switch(L"DVK_STANDIN_ZERO_NEW", L"3");
    EXPECT_EQ(lib.WorkPackager_new(), 0);
    EXPECT_EQ(lib.WorkPackager_new(), 0);
    const int later = lib.WorkPackager_new();
    EXPECT_NE(later, 0);
    EXPECT_NE(later, handle);
    EXPECT_EQ(lib.SetOverWriteFlag(later, 1), 0);
    // Read on every call: a larger count applies at once, junk means none.
    Switch(L"DVK_STANDIN_ZERO_NEW", L"100");
    EXPECT_EQ(lib.WorkPackager_new(), 0);
    Switch(L"DVK_STANDIN_ZERO_NEW", L"junk");
    EXPECT_NE(lib.WorkPackager_new(), 0);
}

TEST(StandinZeroNew, CountStartsWithTheProcess) {
    const TScopedEnv zeroNew(L"DVK_STANDIN_ZERO_NEW", L"2");
    TStandin lib(MainDll());
    ASSERT_TRUE(lib.module);
    EXPECT_EQ(lib.WorkPackager_new(), 0);
    EXPECT_EQ(lib.WorkPackager_new(), 0);
    EXPECT_NE(lib.WorkPackager_new(), 0);
}

TEST_F(StandinLibrary, FaultsAreProcessorFaults) {
    struct Case {
        const wchar_t* fault;
        const wchar_t* entry;
        DWORD code;
    };
    const Case cases[] = {
        {L"av-type", L"GetFileType_r", EXCEPTION_ACCESS_VIOLATION},
        {L"av-header", L"GetFileHeader_r", EXCEPTION_ACCESS_VIOLATION},
        {L"av-extract", L"DoExtract_r", EXCEPTION_ACCESS_VIOLATION},
        {L"div-extract", L"DoExtract_r", EXCEPTION_INT_DIVIDE_BY_ZERO},
        {L"av-unwind", L"DoExtract_r", EXCEPTION_ACCESS_VIOLATION},
        // Faults the library handles itself: each entry point does its work.
        {L"handled-av", L"GetFileType_r", 0},
        {L"handled-av", L"GetFileHeader_r", 0},
        {L"handled-av", L"DoExtract_r", 0},
        {L"handled-probe", L"GetFileType_r", 0},
        {L"handled-probe", L"GetFileHeader_r", 0},
        {L"handled-probe", L"DoExtract_r", 0},
        // Each fault fires only in its own entry point.
        {L"av-header", L"GetFileType_r", 0},
        {L"av-type", L"DoExtract_r", 0},
        {L"div-extract", L"GetFileHeader_r", 0},
        {L"av-unwind", L"GetFileType_r", 0},
        // A call that ends the process gives its exit code, the code of a
        // stack overflow; like the hang, only in the extract.
        {L"exit-extract", L"DoExtract_r", 0xC00000FD},
        {L"exit-extract", L"GetFileType_r", 0},
        {L"hang-extract", L"GetFileHeader_r", 0},
    };
    // A call that must end the process runs alone; the calls that must not
    // share one process, which stops at the first that does not come back
    // right (its exit code) and names each one that did.
    const fs::path probe = fs::path(BinFolder()) / L"standin_fault_probe.exe";
    std::vector<std::wstring> quiet{MainDll().wstring(), temp.Folder(), L"K"};
    std::vector<const Case*> quietCases;
    int n = 0;
    for (const Case& c : cases) {
        const std::wstring name = L"fault" + std::to_wstring(++n);
        const fs::path doc = MakeDoc(name + L".doc", "x", {L"--fault", c.fault, L"--key", L"K"});
        const std::vector<std::wstring> call{c.entry, doc.wstring(), temp / (name + L".out")};
        if (c.code == 0) {
            quiet.insert(quiet.end(), call.begin(), call.end());
            quietCases.push_back(&c);
            continue;
        }
        std::vector<std::wstring> alone{MainDll().wstring(), temp.Folder(), L"K"};
        alone.insert(alone.end(), call.begin(), call.end());
        EXPECT_EQ(RunProgram(probe, alone), c.code) << Ansi(std::wstring(c.fault)) << " in " << Ansi(std::wstring(c.entry));
    }
    const TProcessResult r = RunProcess(probe, quiet);
    const size_t done = Lines(r.sOut).size();
    EXPECT_EQ(r.nExitCode, 0u) << "stopped at "
                               << (done < quietCases.size() ? Ansi(std::wstring(quietCases[done]->fault)) + " in " +
                                                                  Ansi(std::wstring(quietCases[done]->entry))
                                                            : std::string("the end"))
                               << "\n" << r.sOut;
    EXPECT_EQ(done, quietCases.size()) << r.sOut;
}

// fsdpack writes what the stand-in's writer writes, the writer that makes
// every document of the tests in their own process: one format, one maker.
TEST_F(StandinLibrary, FsdpackWritesWhatTheWriterWrites) {
    struct Case {
        const wchar_t* name;
        std::string plain;
        std::vector<std::wstring> args;
    };
    const Case cases[] = {
        {L"defaults, several chunks", AllByteValues(200000), {}},
        {L"every option", "", {L"--type", L"-7", L"--key", L"열쇠 1", L"--fault", L"av-unwind", L"--fields", L"20"}},
        {L"verbatim header", "x", {L"--header", L" a ;; 한글;", L"--key", L" k "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Ansi(std::wstring(c.name)));
        const fs::path plain = temp / (std::wstring(c.name) + L".plain");
        ASSERT_TRUE(WriteBytes(plain, c.plain));
        const fs::path packed = temp / (std::wstring(c.name) + L".fsdpack"), written = temp / (std::wstring(c.name) + L".doc");
        EXPECT_EQ(Pack(plain, packed, c.args), 0u);
        MakeDocument(written, c.plain, c.args);
        EXPECT_NE(ReadBytes(packed), "<missing>");
        EXPECT_EQ(ReadBytes(packed), ReadBytes(written));
    }
}

namespace {

// A message-only window of the calling thread that counts what reaches it.
struct TCountingWindow {
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (msg == WM_APP) {
            ++posted;
            return 0;
        }
        if (msg == WM_APP + 1) return 7;
        return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    TCountingWindow() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = Proc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"DvkStandinPumpTest";
        ::RegisterClassW(&wc);
        hwnd.reset(
            ::CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr));
    }
    unique_hwnd hwnd;
    static inline int posted = 0;
};

}  // namespace

// A library that pumps inside its extract runs its caller's messages there,
// posted and sent, and then does its normal work.
TEST_F(StandinLibrary, PumpExtractDispatchesTheCallersMessagesInsideTheCall) {
    const fs::path doc = MakeDoc(L"pump.fsd", "pumped", {L"--fault", L"pump-extract", L"--key", L"K"});
    TCountingWindow window;
    ASSERT_TRUE(window.hwnd);

    // Without the switch: what is waiting, then the extract.
    TCountingWindow::posted = 0;
    ASSERT_TRUE(::PostMessageW(window.hwnd.get(), WM_APP, 0, 0));
    EXPECT_EQ(Extract(doc, "K", temp / L"first.txt"), 0);
    EXPECT_EQ(TCountingWindow::posted, 1);
    EXPECT_EQ(ReadBytes(temp / L"first.txt"), "pumped");

    // With it: the pump runs until told to leave, and a message sent from
    // another thread meanwhile is answered inside the call.
    const std::wstring name = L"DvkStandinPumpTest-" + std::to_wstring(::GetCurrentProcessId());
    Switch(L"DVK_STANDIN_PUMP", name.c_str());
    unique_handle entered(::CreateEventW(nullptr, FALSE, FALSE, (name + L"-entered").c_str()));
    unique_handle leave(::CreateEventW(nullptr, FALSE, FALSE, (name + L"-leave").c_str()));
    ASSERT_TRUE(entered && leave);
    LRESULT answer = 0;
    bool inside = false;
    std::thread sender([&] {
        inside = ::WaitForSingleObject(entered.get(), 30000) == WAIT_OBJECT_0;
        DWORD_PTR result = 0;
        if (inside && ::SendMessageTimeoutW(window.hwnd.get(), WM_APP + 1, 0, 0, SMTO_NORMAL, 30000, &result))
            answer = static_cast<LRESULT>(result);
        ::SetEvent(leave.get());
    });
    EXPECT_EQ(Extract(doc, "K", temp / L"second.txt"), 0);
    sender.join();
    EXPECT_TRUE(inside) << "the pump never started";
    EXPECT_EQ(answer, 7);
    EXPECT_EQ(ReadBytes(temp / L"second.txt"), "pumped");
}
