// Storm: a resident Dvardek receives a long run of malformed WM_COPYDATA
// messages from a seeded generator: other request kinds, empty and missing
// blocks, blocks just over the bound, odd sizes, lone surrogates, truncated
// and deeply nested JSON, values that are no object, huge strings, paths the
// ANSI code page cannot hold. Every answer must be 0, a message of another
// kind must leave no log line and every other message exactly one; the
// window must then still decrypt a valid request.
//
// DVK_STORM_SEED fixes the generator's seed (the 32-bit suite's list sets
// it; without it, the clock); the seed is printed, and named in every
// failure, so any run can be repeated. DVK_STORM_COUNT sets the number of
// messages (default 10000).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>

#include "support/Norva.Strings.h"
#include "tests/kit/TestKit.h"

namespace {

// In bytes, not code units. AtBound sends exactly this size, 524288 units of two bytes, and
// OverBound sends 1 to 65 bytes more, so the two kinds pin the limit from both sides.
constexpr DWORD kBound = 1024 * 1024;

// The seed, and whether it was given or taken from the clock.
std::pair<unsigned, bool> StormSeed() {
    const char* value = std::getenv("DVK_STORM_SEED");
    if (value && *value) return {static_cast<unsigned>(std::strtoul(value, nullptr, 10)), true};
    return {static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count()), false};
}

// Unset, zero, negative and non-numeric values all give the default, so the run never shrinks to
// no messages by mistake.
size_t StormCount() {
    const char* value = std::getenv("DVK_STORM_COUNT");
    const long n = value ? std::strtol(value, nullptr, 10) : 0;
    return n > 0 ? static_cast<size_t>(n) : 10000;
}

// Copies the UTF-16 code units as they lie in memory, two bytes each, and adds no terminator. NULs
// and lone surrogates inside the text survive; a kind that wants a terminated block goes through
// WithNul.
std::string Bytes(std::wstring_view text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

// A JSON string literal of the text; lone surrogates pass through untouched.
std::wstring Quoted(std::wstring_view text) {
    // Escapes the backslash and the quote, enough for the paths used here: C:\a becomes "C:\\a".
    // Control characters are not escaped, so text holding them would not give a valid literal.
    std::wstring out = L"\"";
    for (wchar_t c : text) {
        if (c == L'\\' || c == L'"') out += L'\\';
        out += c;
    }
    return out + L"\"";
}

// LoneSurrogates depends on this exact layout: index 0 is the brace, 1 the quote, 2 the first
// letter of the key. A blank or another member in front would move its insertion out of the key.
std::wstring RequestText(std::wstring_view enc, std::wstring_view dec) {
    return L"{\"EncPath\":" + Quoted(enc) + L",\"DecPath\":" + Quoted(dec) + L"}";
}

// Letters of U+0100..U+017F that the ANSI code page cannot represent.
std::wstring LettersOutsideAnsi() {
    // Converts one letter at a time and keeps those for which Windows had to put in the default
    // character. A letter that the code page maps to a similar one does not raise usedDefault and
    // is left out. If the ANSI code page is UTF-8, the call fails with this argument, the flag
    // stays FALSE and the result is empty.
    std::wstring letters;
    for (wchar_t c = 0x100; c <= 0x17F; ++c) {
        char buffer[8];
        BOOL usedDefault = FALSE;
        ::WideCharToMultiByte(CP_ACP, 0, &c, 1, buffer, sizeof buffer, nullptr, &usedDefault);
        if (usedDefault) letters += c;
    }
    return letters;
}

// One message together with what the log must show for it. The defaults describe an ordinary
// request: kind 1, a block taken from bytes, its size from bytes.size(), and one log line of any
// wording.
struct TMessage {
    explicit TMessage(const char* k) : kind(k) {}
    const char* kind = "";
    // The test loop takes 1 as a request that must leave one log line, and any other value as one
    // that must leave none.
    ULONG_PTR dwData = 1;
    std::string bytes;
    // Needs ownSize and cbData beside it; without them the size sent would be that of the empty
    // bytes, 0.
    bool nullData = false;  // lpData null, cbData as given
    DWORD cbData = 0;       // used when the block is not bytes itself
    bool ownSize = false;
    std::wstring line;      // a fragment the one log line must hold; empty: any
};

class TGenerator {
public:
    TGenerator(unsigned seed, const TStage& stage, std::wstring outsideAnsi, std::wstring outsideAnsiDoc)
        : rng(seed), stage(stage), outside(std::move(outsideAnsi)), outsideDoc(std::move(outsideAnsiDoc)) {}

    TMessage Next() {
        // The limits below are cumulative, out of 1000, and must stay ascending. A kind's share is
        // the gap to the limit before it: OddSize takes 145 to 224, which is 8 percent, while
        // DeepObjects takes 461 and 462, about 20 of 10000 messages. The big blocks are kept rare
        // this way. DuplicateKeys gets the remaining 52.
        const int pick = Uniform(0, 999);
        if (pick < 100) return WrongKind();
        if (pick < 130) return Empty();
        if (pick < 140) return NullBlock();
        if (pick < 143) return OverBound();
        if (pick < 145) return AtBound();
        if (pick < 225) return OddSize();
        if (pick < 305) return LoneSurrogates();
        if (pick < 455) return Truncated();
        if (pick < 458) return DeepOpen();
        if (pick < 461) return DeepBalanced();
        if (pick < 463) return DeepObjects();
        if (pick < 563) return NotAnObject();
        if (pick < 568) return HugeString();
        if (pick < 648) return OutsideAnsi();
        if (pick < 748) return Garbage();
        if (pick < 798) return NulEarly();
        if (pick < 848) return WrongTypes();
        if (pick < 898) return WrongCase();
        if (pick < 918) return FolderSource();
        if (pick < 948) return NotProtected();
        return DuplicateKeys();
    }

private:
    // Both ends are included, so an index into a container needs size - 1 as its upper end, and
    // the container must not be empty.
    int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    wchar_t Unit() { return static_cast<wchar_t>(Uniform(0, 0xFFFF)); }
    std::wstring Missing() { return stage / (L"missing-" + std::to_wstring(Uniform(0, 1 << 30)) + L".fsd"); }
    std::wstring Target() { return stage / L"storm-out.txt"; }
    // Well-formed JSON, yet its source is not there, so the right answer is still 0. That lets the
    // kinds damage it without ever asking for a real decryption.
    std::wstring Valid() { return RequestText(Missing(), Target()); }
    // The two zero bytes make one UTF-16 terminator. AtBound, OddSize, Garbage and NulEarly leave
    // it off on purpose, so their blocks end without one.
    static std::string WithNul(std::wstring text) { return Bytes(text) + std::string(2, '\0'); }

    TMessage WrongKind() {
        TMessage m{"other kind"};
        const int k = Uniform(0, 3);
        m.dwData = k == 0 ? 0 : k == 1 ? 4 : static_cast<ULONG_PTR>(rng()) | 0x100;
        m.bytes = WithNul(Valid());
        return m;
    }
    TMessage Empty() {
        TMessage m{"empty block"};
        m.line = L"파수DRM 복호화 대상 파일이 없습니다. EncPath=";
        if (Uniform(0, 1)) m.bytes = "\0\0";  // a block that is only the NUL
        return m;
    }
    TMessage NullBlock() {
        TMessage m{"null lpData, cbData > 0"};
        m.nullData = true;
        m.ownSize = true;
        m.cbData = static_cast<DWORD>(Uniform(1, 4096));
        // A missing block gives empty text, whatever size it claims.
        m.line = L"파수DRM 복호화 대상 파일이 없습니다. EncPath=";
        return m;
    }
    TMessage OverBound() {
        TMessage m{"over the bound"};
        m.bytes.assign(kBound + static_cast<DWORD>(Uniform(1, 65)), 'x');
        m.line = L"Fail .. process_WM_COPYDATA()";
        return m;
    }
    TMessage AtBound() {
        TMessage m{"at the bound"};
        std::wstring text = Valid();
        text.resize(kBound / 2, L' ');
        text[text.size() / 2] = L'{';  // never closed after the value: still one complete value first
        m.bytes = Bytes(text);
        return m;
    }
    TMessage OddSize() {
        TMessage m{"odd size"};
        m.bytes = Bytes(Valid()) + static_cast<char>(Uniform(0, 255));
        return m;
    }
    TMessage LoneSurrogates() {
        TMessage m{"lone surrogates"};
        std::wstring path = Missing();
        const int n = Uniform(1, 4);
        for (int i = 0; i < n; ++i) {
            const wchar_t s = static_cast<wchar_t>(Uniform(0, 1) ? Uniform(0xD800, 0xDBFF) : Uniform(0xDC00, 0xDFFF));
            path.insert(static_cast<size_t>(Uniform(0, static_cast<int>(path.size()))), 1, s);
        }
        std::wstring text = RequestText(path, Target());
        if (Uniform(0, 3) == 0) text.insert(2, 1, static_cast<wchar_t>(0xD800));  // inside a key
        if (Uniform(0, 3) == 0) text.insert(0, 1, static_cast<wchar_t>(0xDFFF));  // before the value
        m.bytes = WithNul(text);
        return m;
    }
    TMessage Truncated() {
        TMessage m{"truncated JSON"};
        m.line = L"Fail .. process_WM_COPYDATA()";
        const std::wstring text = Valid();
        m.bytes = WithNul(text.substr(0, static_cast<size_t>(Uniform(1, static_cast<int>(text.size()) - 1))));
        return m;
    }
    TMessage DeepOpen() {
        TMessage m{"100k open brackets"};
        m.line = L"Fail .. process_WM_COPYDATA()";
        m.bytes = WithNul(std::wstring(100000, L'['));
        return m;
    }
    TMessage DeepBalanced() {
        TMessage m{"100k nested arrays"};
        m.line = L"파수DRM 복호화 대상 파일이 없습니다. EncPath=";
        m.bytes = WithNul(std::wstring(100000, L'[') + std::wstring(100000, L']'));
        return m;
    }
    TMessage DeepObjects() {
        TMessage m{"50k nested objects"};
        m.line = L"파수DRM 복호화 대상 파일이 없습니다. EncPath=";
        std::wstring text;
        for (int i = 0; i < 50000; ++i) text += L"{\"a\":";
        text += L"0" + std::wstring(50000, L'}');
        m.bytes = WithNul(text);
        return m;
    }
    TMessage NotAnObject() {
        TMessage m{"not an object"};
        m.line = L"파수DRM 복호화 대상 파일이 없습니다. EncPath=";
        static const wchar_t* values[] = {L"0", L"-1.5e300", L"true", L"false", L"null", L"\"EncPath\"", L"[]", L"[{}]",
                                          L"\"\\u0000\"", L"12345678901234567890123"};
        std::wstring text = values[Uniform(0, static_cast<int>(std::size(values)) - 1)];
        if (Uniform(0, 2) == 0) text = L"[" + Valid() + L"]";
        m.bytes = WithNul(text);
        return m;
    }
    TMessage HugeString() {
        TMessage m{"huge string"};
        // Longer than any Windows path: refused with a line that does not carry it.
        m.line = L"EPayloadTooLarge, Msg=\"EncPath of ";
        std::wstring path = stage / std::wstring(static_cast<size_t>(Uniform(100000, 400000)), L'A');
        m.bytes = WithNul(RequestText(path, Target()));
        return m;
    }
    TMessage OutsideAnsi() {
        TMessage m{"outside the ANSI code page"};
        if (Uniform(0, 1)) {
            // An existing document (which the library could take by its short
            // name) and a target in a missing folder whose name the code page
            // lacks, so that no staged name can lie there either: refused,
            // nothing reaches the library.
            m.kind = "existing document, target in a folder named outside the ANSI code page";
            const std::wstring target = stage / (L"out" + outside.substr(0, 2) + L"\\x.txt");
            m.line = L"파수DRM 라이브러리에 전달할 수 없는 경로입니다. Path=" + target;
            m.bytes = WithNul(RequestText(outsideDoc, target));
            return m;
        }
        std::wstring path = Missing();
        for (int i = 0; i < 3; ++i) path.insert(path.size() - 4, 1, outside[static_cast<size_t>(Uniform(0, static_cast<int>(outside.size()) - 1))]);
        m.line = L"파수DRM 복호화 대상 파일이 없습니다. EncPath=" + path;
        m.bytes = WithNul(RequestText(path, Target()));
        return m;
    }
    TMessage Garbage() {
        TMessage m{"random code units"};
        std::wstring text(static_cast<size_t>(Uniform(1, 2000)), L' ');
        for (auto& c : text) c = Unit();
        if (text[0] == L'{' || text[0] == L'[' || text[0] == L'"' || (text[0] >= L'0' && text[0] <= L'9') ||
            text[0] == L'-' || text[0] == L't' || text[0] == L'f' || text[0] == L'n' || text[0] <= L' ' ||
            text[0] == 0xFEFF)
            text[0] = L'#';  // never the start of a value, a blank or a byte-order mark
        m.bytes = Bytes(text);
        m.line = L"Fail .. process_WM_COPYDATA()";
        return m;
    }
    TMessage NulEarly() {
        TMessage m{"NUL inside the request"};
        std::wstring text = Valid();
        text[static_cast<size_t>(Uniform(0, static_cast<int>(text.size()) - 2))] = L'\0';
        m.bytes = Bytes(text);
        return m;
    }
    TMessage WrongTypes() {
        TMessage m{"members of other types"};
        m.line = L"파수DRM 복호화 대상 파일이 없습니다. EncPath=";
        static const wchar_t* values[] = {L"123", L"true", L"null", L"[\"a\"]", L"{\"EncPath\":\"x\"}", L"-0"};
        const auto any = [&] { return std::wstring(values[Uniform(0, static_cast<int>(std::size(values)) - 1)]); };
        m.bytes = WithNul(L"{\"EncPath\":" + any() + L",\"DecPath\":" + any() + L"}");
        return m;
    }
    TMessage WrongCase() {
        TMessage m{"keys in another letter case"};
        m.line = L"파수DRM 복호화 대상 파일이 없습니다. EncPath=";
        static const wchar_t* keys[] = {L"encpath", L"ENCPATH", L"Encpath", L"EncPath ", L" EncPath", L"EncPat"};
        const std::wstring key = keys[Uniform(0, static_cast<int>(std::size(keys)) - 1)];
        m.bytes = WithNul(L"{\"" + key + L"\":" + Quoted(outsideDoc) + L",\"DecPath\":" + Quoted(Target()) + L"}");
        return m;
    }
    TMessage FolderSource() {
        TMessage m{"source is a folder"};
        m.line = L"파수DRM 복호화 대상 파일이 없습니다. EncPath=";
        m.bytes = WithNul(RequestText(stage / L"fsdinitg", Target()));
        return m;
    }
    TMessage NotProtected() {
        TMessage m{"plain file"};
        m.line = L"파수DRM 파일이 아닙니다. Path=" + (stage / L"plain.txt") + L", Type=0";
        m.bytes = WithNul(RequestText(stage / L"plain.txt", Target()));
        return m;
    }
    TMessage DuplicateKeys() {
        TMessage m{"duplicate keys"};
        m.line = L"파수DRM 복호화 대상 파일이 없습니다. EncPath=";
        // Whichever of the two counts, neither names an existing file.
        m.bytes = WithNul(L"{\"EncPath\":" + Quoted(Missing()) + L",\"EncPath\":" + Quoted(Missing()) +
                          L",\"DecPath\":" + Quoted(Target()) + L"}");
        return m;
    }

    std::mt19937 rng;
    const TStage& stage;
    std::wstring outside;
    std::wstring outsideDoc;
};

}  // namespace

TEST(Storm, MalformedMessagesAnsweredZeroWindowServesAfterwards) {
    const auto [seed, given] = StormSeed();
    const size_t count = StormCount();
    std::printf("storm: seed %u %s (DVK_STORM_SEED=%u repeats this run), %zu messages, ANSI code page %u\n", seed,
                given ? "from DVK_STORM_SEED" : "from the clock", seed, count, ::GetACP());
    SCOPED_TRACE("DVK_STORM_SEED=" + std::to_string(seed));

    const std::wstring outside = LettersOutsideAnsi();
    ASSERT_FALSE(outside.empty()) << "every letter of U+0100..U+017F fits the ANSI code page " << ::GetACP();

    TStage stage;
    const std::string plain = "storm plain text\r\n";
    WriteBytes(stage / L"plain.txt", plain);
    const std::wstring good = stage.MakeDocument(L"good", plain);
    const std::wstring outsideDoc = stage / (L"doc" + outside.substr(0, 2) + L".fsd");
    ASSERT_TRUE(::CopyFileW(good.c_str(), outsideDoc.c_str(), FALSE));

    TResident dvardek(stage, {.inWorkDir = true});
    ASSERT_TRUE(dvardek.Ready());
    TLogTail log(stage.LogPath());
    TGenerator generator(seed, stage, outside, outsideDoc);
    std::map<std::string, size_t> sent;
    bool nullBlockWorks = true;
    const auto started = std::chrono::steady_clock::now();

    for (size_t i = 0; i < count; ++i) {
        TMessage m = generator.Next();
        if (m.nullData && !nullBlockWorks) continue;
        const DWORD cb = m.ownSize ? m.cbData : static_cast<DWORD>(m.bytes.size());
        const void* data = m.nullData || m.bytes.empty() ? nullptr : m.bytes.data();
        ::SetLastError(0);
        const LRESULT answer = dvardek.Send(m.dwData, data, cb);
        if (answer == kNoAnswer && m.nullData && dvardek.Running()) {
            // The platform refuses to send such a block; nothing reached the window.
            std::printf("storm: a null lpData with cbData %lu is not sent (error %lu); that kind is dropped\n",
                        static_cast<unsigned long>(cb), ::GetLastError());
            nullBlockWorks = false;
            ASSERT_TRUE(log.NewMessages().empty());
            continue;
        }
        ++sent[m.kind];
        ASSERT_EQ(answer, 0) << "message " << i << " (" << m.kind << ", " << cb << " bytes), Dvardek "
                             << (dvardek.Running() ? "running" : "gone");
        const std::vector<std::wstring> lines = log.NewMessages();
        if (m.dwData != 1) {
            ASSERT_TRUE(lines.empty()) << "message " << i << " (" << m.kind << ") was logged";
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << "message " << i << " (" << m.kind << ", " << cb << " bytes)"
                                    << (lines.empty() ? "" : ": " + WideToUtf8(lines[0]));
        // No line carries more than one path of the longest Windows length.
        ASSERT_LE(lines[0].size(), 32767u + 200u) << "message " << i << " (" << m.kind << ")";
        if (m.nullData && sent[m.kind] == 1)
            std::printf("storm: a null lpData with cbData %lu is delivered; its line: %s\n",
                        static_cast<unsigned long>(cb), WideToUtf8(lines[0]).c_str());
        if (!m.line.empty()) {
            ASSERT_TRUE(Contains(lines[0], m.line))
                << "message " << i << " (" << m.kind << "): " << WideToUtf8(lines[0].substr(0, 300));
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("storm: %zu messages in %.1f s\n", count, seconds);
    for (const auto& [kind, n] : sent) std::printf("  %6zu  %s\n", n, kind.c_str());
    std::fflush(stdout);

    ASSERT_TRUE(dvardek.Running());
    const std::wstring target = stage / L"after-storm.txt";
    EXPECT_EQ(dvardek.Decrypt(good, target), 10);
    EXPECT_EQ(ReadBytes(target), plain);
    EXPECT_TRUE(log.NewMessages().empty());
    dvardek.CloseMutex();
    EXPECT_EQ(dvardek.WaitExit(10000), std::optional<DWORD>(99));
}

