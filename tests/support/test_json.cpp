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

TEST(ParseJsonBytes, SkipsAByteOrderMark) {
    const TJsonValue v = ParseJsonBytes("\xEF\xBB\xBF{\"EncPath\":\"\xED\x8C\x8C.doc\"}");
    EXPECT_EQ(JsonString(v, "EncPath"), L"파.doc");
}

TEST(ParseJsonBytes, TextThatIsNoJsonIsReadAsNone) {
    EXPECT_FALSE(ParseJsonBytes("this is no json").has_value());
    EXPECT_FALSE(ParseJsonBytes("").has_value());
    const TJsonValue v = ParseJsonBytes("[1]");  // any JSON type is kept
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->is_array());
}

// Bytes that are not UTF-8 cost only the value they stand in: the other
// keys still read. What cannot become a JSON object still does not.
TEST(ParseJsonBytes, BytesThatAreNotUtf8ReadAsReplacementCharacters) {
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
        const TJsonValue v = ParseJsonBytes(c.bytes);
        ASSERT_EQ(v.has_value() && v->is_object(), c.object);
        if (!c.object) continue;
        EXPECT_EQ(JsonInt64(v, "Type"), 1);
        EXPECT_EQ(JsonString(v, "OwnerX"), L"m");
        EXPECT_EQ(JsonString(v, "Note"), c.note);
    }
}

TEST(ParseJsonBytes, OtherEncodingsAreDecodedFirst) {
    const std::string utf16("\xFF\xFE{\0\"\0a\0\"\0:\0\"\0\x0C\xD3\"\0}\0", 20);
    EXPECT_EQ(JsonString(ParseJsonBytes(utf16, 1200), "a"), L"\xD30C");
}

}  // namespace
