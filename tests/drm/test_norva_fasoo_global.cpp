// The binding in fresh processes: drm-probe.exe runs in a temporary folder
// with the library, a variant or a file that is no library placed beside it
// and/or in its "conf\" folder; the stand-in logs every export call.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "support/Norva.Strings.h"
#include "tests/kit/TestKit.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kPlain = "plain text of the document\r\nsecond line\x01\x02\xff";
const wchar_t kKey[] = L"CPID-0001";

std::wstring LibraryOf(const std::wstring& kind) {
    if (kind == L"good") return BinFolder() + L"FasooPackagerADK_DLL.dll";
    return BinFolder() + L"standin-variants\\" + kind + L"\\FasooPackagerADK_DLL.dll";
}

// One probe's folder: the probe, the libraries placed for it, its documents
// and the stand-in's call log.
class TProbeBed {
public:
    TProbeBed() {
        ::CopyFileW((BinFolder() + L"drm-probe.exe").c_str(), (dir / L"drm-probe.exe").c_str(), FALSE);
        ::CreateDirectoryW((dir / L"conf").c_str(), nullptr);
        ::CreateDirectoryW((dir / L"docs").c_str(), nullptr);
        ::CreateDirectoryW((dir / L"fsd").c_str(), nullptr);
    }

    // where: L"" beside the probe, L"conf\\" in its conf folder. kind: good,
    // a variant (no-new, no-type, helper, late-helper, fault-attach), or junk
    // (a text file of the library's name).
    void Place(const std::wstring& where, const std::wstring& kind) const {
        const std::wstring target = dir / (where + L"FasooPackagerADK_DLL.dll");
        if (kind == L"junk")
            WriteBytes(target, "this is not a library\r\n");
        else
            ASSERT_TRUE(::CopyFileW(LibraryOf(kind).c_str(), target.c_str(), FALSE));
    }

    std::wstring Doc(const std::wstring& name, const std::vector<std::wstring>& extra = {}) const {
        std::vector<std::wstring> options{L"--type", L"26", L"--key", kKey};
        options.insert(options.end(), extra.begin(), extra.end());
        const std::wstring path = dir / (L"docs\\" + name);
        MakeDocument(path, kPlain, options);
        return path;
    }

    Lines Probe(const std::vector<std::wstring>& args, unsigned long expectedExit = 0,
                const std::wstring& workDir = {}) const {
        const TScopedEnv log(L"DVK_STANDIN_LOG", StandinLog());
        const TProcessResult r = RunProcess(dir / L"drm-probe.exe", args, workDir);
        EXPECT_EQ(r.nExitCode, expectedExit) << r.sOut;
        Lines lines;
        size_t start = 0;
        for (size_t end; (end = r.sOut.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(r.sOut.substr(start, end - start));
        return lines;
    }

    [[nodiscard]] std::wstring StandinLog() const { return dir / L"standin.log"; }
    [[nodiscard]] Lines Calls() const { return ReadLines(StandinLog()); }
    [[nodiscard]] std::wstring Fsd() const { return dir / L"fsd"; }

    TTempFolder dir;
};

std::string Utf8(const std::wstring& s) { return WideToUtf8(s); }

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

// Where the library is looked for and which copy is loaded.
TEST(PackagerBinding, LibraryPlacement) {
    struct TCase {
        const wchar_t* beside;  // nullptr: no file
        const wchar_t* conf;
        bool bBound;
        const wchar_t* loadedFrom;  // nullptr: nothing loaded
        int nType;
    };
    const TCase cases[] = {
        {nullptr, nullptr, false, nullptr, -1},
        {L"good", nullptr, true, L"", 26},
        {nullptr, L"good", true, L"conf\\", 26},
        {L"good", L"no-type", true, L"", 26},       // beside wins over conf
        {L"no-type", L"good", true, L"", -1},       // beside wins even when it lacks an export
        {L"junk", L"good", false, nullptr, -1},     // existence decides: conf is not tried
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "beside=" << Utf8(c.beside ? c.beside : L"-")
                                        << " conf=" << Utf8(c.conf ? c.conf : L"-"));
        TProbeBed bed;
        if (c.beside) bed.Place(L"", c.beside);
        if (c.conf) bed.Place(L"conf\\", c.conf);
        const std::wstring doc = bed.Doc(L"a.fsd");
        const Lines out = bed.Probe({L"ensure", L"module", L"type", doc, L"header", doc});
        ASSERT_EQ(out.size(), 4u);
        EXPECT_EQ(out[0], c.bBound ? "ensure=1" : "ensure=0");
        const std::string module =
            c.loadedFrom ? "module=" + Utf8(bed.dir / (std::wstring(c.loadedFrom) + L"FasooPackagerADK_DLL.dll"))
                         : "module=";
        EXPECT_EQ(Lower(out[1]), Lower(module));
        EXPECT_EQ(out[2], "type=" + std::to_string(c.nType));
        if (c.bBound)
            EXPECT_NE(out[3], "header=");
        else
            EXPECT_EQ(out[3], "header=");
    }
}

// With no library every wrapper gives its sentinel, and every call searches
// again: a library copied into place later is found by the next call.
TEST(PackagerBinding, NoLibraryThenLibraryCopiedIn) {
    TProbeBed bed;
    const std::wstring doc = bed.Doc(L"a.fsd");
    const std::wstring out = bed.dir / L"a.txt";
    const Lines lines = bed.Probe({L"type", doc, L"header", doc, L"extract", bed.Fsd(), kKey, doc, out, L"overwrite",
                                   L"1", L"copy", LibraryOf(L"good"), bed.dir / L"FasooPackagerADK_DLL.dll", L"type",
                                   doc});
    EXPECT_EQ(lines, (Lines{"type=-1", "header=", "extract=-1", "overwrite", "copy=1", "type=26"}));
    EXPECT_EQ(bed.Calls(), (Lines{"WorkPackager_new", "GetFileType_r|" + Ansi(doc)}));
}

// Without WorkPackager_new the binding never binds and no other export is called.
TEST(PackagerBinding, MissingWorkPackagerNew) {
    TProbeBed bed;
    bed.Place(L"", L"no-new");
    const std::wstring doc = bed.Doc(L"a.fsd");
    const Lines lines = bed.Probe({L"ensure", L"overwrite", L"1", L"type", doc, L"header", doc, L"extract", bed.Fsd(),
                                   kKey, doc, bed.dir / L"a.txt", L"ensure"});
    EXPECT_EQ(lines, (Lines{"ensure=0", "overwrite", "type=-1", "header=", "extract=-1", "ensure=0"}));
    EXPECT_TRUE(bed.Calls().empty());
}

// A zero handle leaves every wrapper at its sentinel and is asked for again on
// the next call of any wrapper; once non-zero it is never asked for again.
TEST(PackagerBinding, ZeroHandleRetriedUntilNonZero) {
    TProbeBed bed;
    bed.Place(L"", L"good");
    const std::wstring doc = bed.Doc(L"a.fsd");
    const std::wstring out = bed.dir / L"a.txt";
    const TScopedEnv zero(L"DVK_STANDIN_ZERO_NEW", L"3");
    const Lines lines = bed.Probe({L"overwrite", L"1", L"header", doc, L"extract", bed.Fsd(), kKey, doc, out, L"type",
                                   doc, L"type", doc});
    EXPECT_EQ(lines, (Lines{"overwrite", "header=", "extract=-1", "type=26", "type=26"}));
    EXPECT_EQ(bed.Calls(), (Lines{"WorkPackager_new", "WorkPackager_new", "WorkPackager_new", "WorkPackager_new",
                                  "GetFileType_r|" + Ansi(doc), "GetFileType_r|" + Ansi(doc)}));
    EXPECT_EQ(::GetFileAttributesW(out.c_str()), INVALID_FILE_ATTRIBUTES);  // no extract ran
}

// A library without GetFileType_r: the type query gives -1, the rest works.
TEST(PackagerBinding, MissingGetFileTypeOnly) {
    TProbeBed bed;
    bed.Place(L"", L"no-type");
    const std::wstring doc = bed.Doc(L"a.fsd");
    const std::wstring out = bed.dir / L"a.txt";
    const Lines lines = bed.Probe({L"type", doc, L"extract", bed.Fsd(), kKey, doc, out});
    EXPECT_EQ(lines, (Lines{"type=-1", "extract=0"}));
    EXPECT_EQ(ReadBytes(out), kPlain);
}

// A library without DoExtract_r: the extract wrapper gives -1, as a library's
// own extract might, and the binding tells the two apart, so a request that
// says why answers "no library" (30), not an extract error (35). The binding
// answers for the entry point only once bound.
TEST(PackagerBinding, MissingDoExtractOnly) {
    struct TCase {
        const wchar_t* library;
        std::string extract, hasExtract, why;
    };
    const TCase cases[] = {
        {L"good", "extract=0", "has-extract=1", "why=10"},
        {L"no-extract", "extract=-1", "has-extract=0", "why=30"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(Utf8(c.library));
        TProbeBed bed;
        bed.Place(L"", c.library);
        const std::wstring doc = bed.Doc(L"a.fsd");
        const std::wstring out = bed.dir / L"a.txt", whyOut = bed.dir / L"why.txt";
        const Lines lines = bed.Probe({L"has-extract", L"type", doc, L"extract", bed.Fsd(), kKey, doc, out,
                                       L"has-extract", L"why", doc, whyOut, bed.Fsd()});
        EXPECT_EQ(lines, (Lines{"has-extract=0", "type=26", c.extract, c.hasExtract, c.why}));
        const bool decrypts = c.why == "why=10";
        EXPECT_EQ(ReadBytes(out), decrypts ? kPlain : "<missing>");
        EXPECT_EQ(ReadBytes(whyOut), decrypts ? kPlain : "<missing>");
    }
}

// One handle serves any number of documents.
TEST(PackagerBinding, WorkPackagerNewCalledOnce) {
    TProbeBed bed;
    bed.Place(L"", L"good");
    std::vector<std::wstring> args;
    for (const wchar_t* name : {L"a", L"b", L"c"}) {
        const std::wstring doc = bed.Doc(std::wstring(name) + L".fsd");
        args.insert(args.end(), {L"type", doc, L"header", doc, L"extract", bed.Fsd(), kKey, doc,
                                 bed.dir / (std::wstring(name) + L".txt")});
    }
    const Lines lines = bed.Probe(args);
    ASSERT_EQ(lines.size(), 9u);
    const Lines calls = bed.Calls();
    ASSERT_EQ(calls.size(), 10u);
    EXPECT_EQ(calls[0], "WorkPackager_new");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "WorkPackager_new"), 1);
    EXPECT_EQ(ReadBytes(bed.dir / L"c.txt"), kPlain);
}

// What reaches the library and what comes back: a null header, empty texts,
// the header's text, and paths the ANSI code page lacks: an existing one by
// its short form, never by a look-alike; one without a short form not at all.
TEST(PackagerBinding, TextAtTheBoundary) {
    TProbeBed bed;
    bed.Place(L"", L"good");
    const std::wstring nullHeader = bed.Doc(L"null.fsd", {L"--fault", L"null-header"});
    const std::wstring plainHeader = bed.Doc(L"hdr.fsd", {L"--header", L"  FSD;26;문서 제목;x  "});
    const std::wstring korean = bed.Doc(L"한글 문서.fsd");
    // One file name, which the plain conversion turns into "x\..\secret.fsd".
    (void)bed.Doc(L"secret.fsd");
    const std::wstring won = bed.Doc(L"x\u20A9..\u20A9secret.fsd", {L"--type", L"103"});
    // U+0100 has no place in code page 949; the file is missing, so it has no short form either.
    const std::wstring outside = bed.dir / L"docs\\\u0100-\u0101.fsd";
    const std::wstring wonTarget = bed.dir / L"docs\\x\u20A9..\u20A9copy.bin";
    const Lines lines = bed.Probe({L"header", nullHeader, L"header", plainHeader, L"type", korean, L"type", won,
                                   L"type", outside, L"header", outside, L"extract", L"", L"", plainHeader, L"",
                                   L"extract", bed.Fsd(), kKey, won, wonTarget});
    EXPECT_EQ(lines, (Lines{"header=", "header=" + Utf8(L"  FSD;26;문서 제목;x  "), "type=26", "type=103",
                            "type=-1", "header=", "extract=1001", "extract=-1"}));

    wchar_t shortWon[MAX_PATH];
    const DWORD n = ::GetShortPathNameW(won.c_str(), shortWon, MAX_PATH);
    ASSERT_TRUE(n > 0 && n < MAX_PATH);
    EXPECT_EQ(bed.Calls(), (Lines{"WorkPackager_new", "GetFileHeader_r|" + Ansi(nullHeader),
                                  "GetFileHeader_r|" + Ansi(plainHeader), "GetFileType_r|" + Ansi(korean),
                                  "GetFileType_r|" + Ansi(std::wstring(shortWon, n)),
                                  "DoExtract_r|||" + Ansi(plainHeader) + "|"}));
    EXPECT_EQ(ReadBytes(bed.dir / L"copy.bin"), "<missing>");
}

// The guard is disarmed once the library call returns: a fault after it is
// not swallowed and ends the process as any unhandled fault does.
TEST(PackagerBinding, FaultAfterTheCallIsNotContained) {
    TProbeBed bed;
    bed.Place(L"", L"good");
    const std::wstring doc = bed.Doc(L"a.fsd");
    const Lines lines = bed.Probe({L"fault-after", doc}, 3);
    EXPECT_EQ(lines, (Lines{"type=26", "armed=0", "uncaught=C0000005"}));
}

// The self-test button binds the library with its overwrite flag, before the
// type query; the flag lets its extract replace an existing file, and is off
// again after its run, so a later request is answered as before the click.
TEST(PackagerBinding, SelfTestSetsOverwriteFirstAndClearsItAfter) {
    TProbeBed bed;
    const std::wstring doc = bed.Doc(L"a.fsd");
    const std::wstring out = bed.dir / L"a.txt";
    EXPECT_EQ(bed.Probe({L"selftest", doc, out, bed.Fsd()}), (Lines{"box=" + Utf8(L"파수DRM 파일이 아닙니다. Type=-1")}));

    bed.Place(L"", L"good");
    WriteBytes(out, "older copy");
    EXPECT_EQ(bed.Probe({L"request", doc, out, bed.Fsd()}), (Lines{"request=0"}));  // overwrite is off
    EXPECT_EQ(ReadBytes(out), "older copy");

    ::DeleteFileW(bed.StandinLog().c_str());
    EXPECT_EQ(bed.Probe({L"selftest", doc, out, bed.Fsd(), L"request", doc, out, bed.Fsd()}),
              (Lines{"box=" + Utf8(L"복호화 성공"), "request=0"}));
    EXPECT_EQ(ReadBytes(out), kPlain);
    const std::string key = Ansi(kKey);
    const std::string extract = "DoExtract_r|" + Ansi(bed.Fsd()) + "|" + key + "|" + Ansi(doc) + "|" + Ansi(out);
    EXPECT_EQ(bed.Calls(), (Lines{"WorkPackager_new", "SetOverWriteFlag|1", "GetFileType_r|" + Ansi(doc),
                                  "GetFileHeader_r|" + Ansi(doc), extract, "SetOverWriteFlag|0",
                                  "GetFileType_r|" + Ansi(doc), "GetFileHeader_r|" + Ansi(doc), extract}));
}

// Where the library's own dependencies come from: its helper DLL, imported
// (helper) or loaded by bare name when first needed (late-helper), the
// library in "conf\". Without start-up's confined search every folder of PATH
// and the working folder are searched, as before; with it, the library's
// folder, LibraryPath's and the system's only.
TEST(PackagerBinding, DependencySearch) {
    enum class TAt { Beside, OnPath, LibraryPath, WorkingFolder };
    struct TCase {
        const char* name;
        const wchar_t* kind;
        TAt at;
        bool confine;
        bool bound;
    };
    const TCase cases[] = {
        {"imported, beside it, confined", L"helper", TAt::Beside, true, true},
        {"loaded by name, beside it, confined", L"late-helper", TAt::Beside, true, true},
        {"imported, on PATH, search as before", L"helper", TAt::OnPath, false, true},
        {"loaded by name, on PATH, search as before", L"late-helper", TAt::OnPath, false, true},
        {"imported, on PATH, confined", L"helper", TAt::OnPath, true, false},
        {"loaded by name, on PATH, confined", L"late-helper", TAt::OnPath, true, false},
        {"imported, in LibraryPath, confined", L"helper", TAt::LibraryPath, true, true},
        {"loaded by name, in LibraryPath, confined", L"late-helper", TAt::LibraryPath, true, true},
        {"loaded by name, in the working folder, confined", L"late-helper", TAt::WorkingFolder, true, false},
    };
    const std::wstring helper = BinFolder() + L"standin-variants\\helper\\FasooStandinHelper.dll";
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TProbeBed bed;
        bed.Place(L"conf\\", c.kind);
        const std::wstring elsewhere = bed.dir / L"elsewhere";
        ::CreateDirectoryW(elsewhere.c_str(), nullptr);
        const std::wstring folder = c.at == TAt::Beside ? bed.dir / L"conf" : elsewhere;
        ASSERT_TRUE(::CopyFileW(helper.c_str(), (folder + L"\\FasooStandinHelper.dll").c_str(), FALSE));

        std::wstring path(32767, L'\0');
        path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size())));
        const TScopedEnv onPath(L"PATH", c.at == TAt::OnPath ? elsewhere + L";" + path : path);
        std::vector<std::wstring> args;
        if (c.confine) args = {L"confine", c.at == TAt::LibraryPath ? elsewhere : L"-"};
        args.push_back(L"ensure");
        Lines expected;
        if (c.confine) expected.push_back("confined=1 refused=0");
        expected.push_back(c.bound ? "ensure=1" : "ensure=0");
        EXPECT_EQ(bed.Probe(args, 0, c.at == TAt::WorkingFolder ? elsewhere : std::wstring()), expected);
    }
}

// A library whose start-up code (DllMain) faults: the system's loader
// contains the fault and fails the load; the binding answers as for no
// library, on every call, and the process goes on.
TEST(PackagerBinding, LibraryWhoseStartupFaultsCountsAsNone) {
    for (const bool confine : {false, true}) {
        SCOPED_TRACE(confine ? "confined search" : "search as before");
        TProbeBed bed;
        bed.Place(L"", L"fault-attach");
        const std::wstring doc = bed.Doc(L"a.fsd");
        std::vector<std::wstring> args;
        if (confine) args = {L"confine", L"-"};
        args.insert(args.end(), {L"ensure", L"type", doc, L"ensure", L"module"});
        Lines expected;
        if (confine) expected.push_back("confined=1 refused=0");
        expected.insert(expected.end(), {"ensure=0", "type=-1", "ensure=0", "module="});
        EXPECT_EQ(bed.Probe(args), expected);
    }
}
