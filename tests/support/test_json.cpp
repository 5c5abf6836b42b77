#include <gtest/gtest.h>

#include "support/Norva.Json.h"
#include "tests/kit/TestKit.h"

namespace {

TEST(ParseJson, ReadsTheFirstCompleteValueAndIgnoresTheRest) {
    EXPECT_EQ(ParseJson(std::string_view(R"({"a":1} junk)")), nlohmann::json({{"a", 1}}));
    EXPECT_EQ(ParseJson(std::wstring_view(L"[1,2]]]")), nlohmann::json({1, 2}));
    EXPECT_EQ(ParseJson(std::wstring_view(L"{\"k\":\"파수\"}")).at("k"), "\xED\x8C\x8C\xEC\x88\x98");
}

TEST(ParseJson, RaisesOnTextThatIsNoJson) {
    for (const char* text : {"", "   ", "{\"a\":1", "junk {}", "{'a':1}"})
        EXPECT_THROW((void)ParseJson(std::string_view(text)), EJsonParseError) << text;
    EXPECT_FALSE(TryParseJson("nope").has_value());
}

// The message goes to the trace log: it names the place and the reason but
// never quotes the text, which may hold a request's secret.
TEST(ParseJson, TheErrorNeverQuotesTheText) {
    for (const char* text : {R"({"Token":"secret-0123456789)", "{\"Token\":\"secret-0123456789\x01\"}"}) {
        try {
            (void)ParseJson(std::string_view(text));
            ADD_FAILURE() << "parsed: " << text;
        } catch (const EJsonParseError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.find("secret"), std::string::npos) << message;
            EXPECT_NE(message.find("column"), std::string::npos) << message;
        }
    }
}

TEST(JsonMembers, MissingKeysAndOtherTypesReadAsDefaults) {
    const TJsonValue v = ParseJson(std::string_view(
        R"({"s":"text","b":true,"i":42,"big":-5,"sAsNum":7,"bAsNum":1,"iAsText":"1","iAsReal":1.0})"));
    EXPECT_EQ(JsonString(v, "s"), L"text");
    EXPECT_TRUE(JsonBool(v, "b"));
    EXPECT_EQ(JsonInt64(v, "i"), 42);
    EXPECT_EQ(JsonInt64(v, "big"), -5);
    EXPECT_EQ(JsonString(v, "missing"), L"");
    EXPECT_EQ(JsonString(v, "S"), L"");  // keys match exactly
    EXPECT_EQ(JsonString(v, "sAsNum"), L"");
    EXPECT_FALSE(JsonBool(v, "bAsNum"));
    EXPECT_EQ(JsonInt64(v, "iAsText"), 0);
    EXPECT_EQ(JsonInt64(v, "iAsReal"), 0);
    EXPECT_TRUE(JsonHas(v, "sAsNum"));  // present, whatever its type
    EXPECT_FALSE(JsonHas(v, "missing"));
    for (const TJsonValue& other : {TJsonValue(), TJsonValue(nlohmann::json::array({1})), TJsonValue("s")}) {
        EXPECT_EQ(JsonString(other, "s"), L"");
        EXPECT_FALSE(JsonBool(other, "b"));
        EXPECT_EQ(JsonInt64(other, "i"), 0);
        EXPECT_FALSE(JsonHas(other, "s"));
    }
}

TEST(LoadJsonObjFromFile, AMissingFileLeavesTheValueAsItWas) {
    TTempFolder tmp;
    TJsonValue v = nlohmann::json("before");
    EXPECT_FALSE(LoadJsonObjFromFile(v, tmp / L"missing.json"));
    EXPECT_EQ(*v, "before");
    EXPECT_FALSE(LoadJsonObjFromFile(v, tmp.Path()));  // a folder is no file
    EXPECT_EQ(*v, "before");
}

TEST(LoadJsonObjFromFile, SkipsAByteOrderMark) {
    TTempFolder tmp;
    TJsonValue v;
    ASSERT_TRUE(LoadJsonObjFromFile(v, tmp.Write(L"p.json", "\xEF\xBB\xBF{\"EncPath\":\"\xED\x8C\x8C.doc\"}")));
    EXPECT_EQ(JsonString(v, "EncPath"), L"파.doc");
}

TEST(LoadJsonObjFromFile, TextThatIsNoJsonIsReadAsNone) {
    TTempFolder tmp;
    TJsonValue v = nlohmann::json(1);
    EXPECT_TRUE(LoadJsonObjFromFile(v, tmp.Write(L"p.json", "this is no json")));
    EXPECT_FALSE(v.has_value());
    EXPECT_TRUE(LoadJsonObjFromFile(v, tmp.Write(L"q.json", "[1]")));  // any JSON type is kept
    EXPECT_TRUE(v->is_array());
}

// Bytes that are not UTF-8 cost only the value they stand in: the other
// keys still read. What cannot become a JSON object still does not.
TEST(LoadJsonObjFromFile, BytesThatAreNotUtf8ReadAsReplacementCharacters) {
    TTempFolder tmp;
    struct TCase {
        const char* name;
        std::string bytes;
        bool object;
        const wchar_t* note;  // the "Note" member, when an object
    };
    const TCase cases[] = {
        {"stray byte in a value", "{\"Type\":1,\"Note\":\"a\xFF\",\"OwnerX\":\"m\"}", true, L"a\xFFFD"},
        {"cut Hangul character", "{\"Type\":1,\"Note\":\"\xED\x8C\",\"OwnerX\":\"m\"}", true, L"\xFFFD"},
        {"behind a byte-order mark", "\xEF\xBB\xBF{\"Type\":1,\"Note\":\"\xC0\",\"OwnerX\":\"m\"}", true, L"\xFFFD"},
        {"stray byte outside any string", "{\"Type\":1,\xFF\"OwnerX\":\"m\"}", false, nullptr},
        {"UTF-16 with its byte-order mark", std::string("\xFF\xFE{\0}\0", 6), false, nullptr},
        {"UTF-16 without one", std::string("{\0}\0", 4), false, nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TJsonValue v;
        ASSERT_TRUE(LoadJsonObjFromFile(v, tmp.Write(L"p.json", c.bytes)));
        ASSERT_EQ(v.has_value() && v->is_object(), c.object);
        if (!c.object) continue;
        EXPECT_EQ(JsonInt64(v, "Type"), 1);
        EXPECT_EQ(JsonString(v, "OwnerX"), L"m");
        EXPECT_EQ(JsonString(v, "Note"), c.note);
    }
}

TEST(LoadJsonObjFromFile, OtherEncodingsAreDecodedFirst) {
    TTempFolder tmp;
    TJsonValue v;
    const std::string utf16("\xFF\xFE{\0\"\0a\0\"\0:\0\"\0\x0C\xD3\"\0}\0", 20);
    ASSERT_TRUE(LoadJsonObjFromFile(v, tmp.Write(L"w.json", utf16), 1200));
    EXPECT_EQ(JsonString(v, "a"), L"\xD30C");
}

TEST(LoadJsonObjFromFile, FailsWhileAnotherHandleWritesTheFile) {
    TTempFolder tmp;
    const std::wstring path = tmp.Write(L"p.json", "{}");
    HANDLE writer = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    TJsonValue v = nlohmann::json("kept");
    EXPECT_FALSE(LoadJsonObjFromFile(v, path));
    EXPECT_EQ(*v, "kept");
    ::CloseHandle(writer);
    EXPECT_TRUE(LoadJsonObjFromFile(v, path));
}

TEST(LoadJsonObjFromFile, AFileAboveTheSizeBoundIsNotRead) {
    TTempFolder tmp;
    const std::wstring path = tmp.Write(L"big.json", std::string(MaxJsonFileBytes + 1, ' '));
    TJsonValue v = nlohmann::json("kept");
    EXPECT_FALSE(LoadJsonObjFromFile(v, path));
    EXPECT_EQ(*v, "kept");
}

// The parameter file's reading: opened once, read, and deleted through the
// same handle. What cannot be deleted is not returned, and stays.
TEST(TakeJsonObjFromFile, ReadAndDeletedOrNotTakenAtAll) {
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    enum class THold { None, ReadOnly, ReaderSharingAll, ReaderWithoutDeleteSharing, Writer, Folder, TooLarge };
    struct TCase {
        const char* name;
        THold hold;
        TTakeFile outcome;
        unsigned long error;  // 0: any
    };
    const TCase cases[] = {
        {"plain file", THold::None, TTakeFile::Taken, ERROR_SUCCESS},
        // Another reader that shares deleting: the file goes when it lets go.
        {"a reader sharing every mode", THold::ReaderSharingAll, TTakeFile::Taken, ERROR_SUCCESS},
        {"read-only", THold::ReadOnly, TTakeFile::NotTaken, ERROR_ACCESS_DENIED},
        {"a reader not sharing deleting", THold::ReaderWithoutDeleteSharing, TTakeFile::NotTaken,
         ERROR_SHARING_VIOLATION},
        {"a writer", THold::Writer, TTakeFile::NotTaken, ERROR_SHARING_VIOLATION},
        {"a folder", THold::Folder, TTakeFile::NotTaken, 0},
        {"above the size bound", THold::TooLarge, TTakeFile::NotTaken, ERROR_FILE_TOO_LARGE},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TTempFolder tmp;
        const std::wstring path = tmp / L"p.json";
        if (c.hold == THold::Folder) {
            ASSERT_TRUE(::CreateDirectoryW(path.c_str(), nullptr));
        } else {
            tmp.Write(L"p.json", c.hold == THold::TooLarge ? std::string(MaxJsonFileBytes + 1, ' ') : R"({"a":1})");
        }
        unique_hfile holder;
        switch (c.hold) {
        case THold::ReadOnly: {
            ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
            break;
        }
        case THold::ReaderSharingAll:
            holder.reset(::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
            break;
        case THold::ReaderWithoutDeleteSharing:
            holder.reset(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, 0, nullptr));
            break;
        case THold::Writer:
            holder.reset(::CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
            break;
        default: break;
        }
        if (c.hold == THold::ReaderSharingAll || c.hold == THold::ReaderWithoutDeleteSharing ||
            c.hold == THold::Writer) {
            ASSERT_TRUE(holder);
        }

        TJsonValue v = nlohmann::json("kept");
        unsigned long error = 12345;
        EXPECT_EQ(TakeJsonObjFromFile(v, path, error), c.outcome);
        holder.reset();
        if (c.error) {
            EXPECT_EQ(error, c.error);
        }
        if (c.outcome == TTakeFile::Taken) {
            EXPECT_EQ(error, static_cast<unsigned long>(ERROR_SUCCESS));
            EXPECT_EQ(*v, nlohmann::json({{"a", 1}}));
            EXPECT_FALSE(Exists(path));
        } else {
            EXPECT_NE(error, static_cast<unsigned long>(ERROR_SUCCESS));
            EXPECT_EQ(*v, "kept");
            EXPECT_TRUE(Exists(path));
        }
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

TEST(TakeJsonObjFromFile, AMissingFileIsMissing) {
    TTempFolder tmp;
    TJsonValue v;
    unsigned long error = 0;
    EXPECT_EQ(TakeJsonObjFromFile(v, tmp / L"none.json", error), TTakeFile::Missing);
    EXPECT_EQ(error, static_cast<unsigned long>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(TakeJsonObjFromFile(v, tmp / L"none\\p.json", error), TTakeFile::Missing);
    EXPECT_FALSE(v.has_value());
}

// A link at the parameter file's path is neither followed to read nor to
// delete: what it leads to stays, unread. Wine 8 makes no links.
TEST(TakeJsonObjFromFile, ALinkIsNeverFollowed) {
    TTempFolder tmp;
    const std::wstring target = tmp.Write(L"elsewhere.json", R"({"a":1})");
    const std::wstring link = tmp / L"p.json";
    if (!MakeLink(TLinkKind::FileSymlink, link, target)) GTEST_SKIP() << "no symbolic links here (Wine 8 makes none)";
    TJsonValue v = nlohmann::json("kept");
    unsigned long error = 0;
    EXPECT_EQ(TakeJsonObjFromFile(v, link, error), TTakeFile::NotTaken);
    EXPECT_EQ(error, ErrorReparsePoint);
    EXPECT_EQ(*v, "kept");
    EXPECT_EQ(ReadBytes(target), R"({"a":1})");
}

}  // namespace
