// The document format as the library and fsdpack read and write it.
#include <gtest/gtest.h>

#include <string>

#include "tools/fasoo-standin/StandinFormat.h"

using namespace standin;

namespace {

std::string Head(const std::string& type, const std::string& key, const std::string& fault, const std::string& header) {
    return "FSDSTANDIN/1\ntype=" + type + "\nkey=" + key + "\nfault=" + fault + "\nheader=" + header + "\n";
}

}  // namespace

TEST(StandinFormat, MadeHeadParsesBackWithEveryFault) {
    for (TFault fault : {TFault::None, TFault::AvType, TFault::AvHeader, TFault::AvExtract, TFault::DivExtract,
                         TFault::NullHeader, TFault::HandledAv, TFault::HandledProbe, TFault::AvUnwind,
                         TFault::HangExtract, TFault::ExitExtract, TFault::PumpExtract}) {
        const std::string head = MakeHead(-7, "K;1", fault, "  a;b ; ");
        const std::string bytes = head + "body";
        THeadResult r = ParseHead(bytes);
        ASSERT_EQ(r.status, THeadStatus::Document) << FaultName(fault);
        EXPECT_EQ(r.head.type, -7);
        EXPECT_EQ(r.head.key, "K;1");
        EXPECT_EQ(r.head.fault, fault);
        EXPECT_EQ(r.head.header, "  a;b ; ");
        EXPECT_EQ(r.head.bodyOffset, head.size());
        EXPECT_EQ(ParseFault(FaultName(fault)), fault);
    }
}

TEST(StandinFormat, HeadCases) {
    struct Case {
        const char* name;
        std::string bytes;
        THeadStatus status;
    };
    const Case cases[] = {
        {"empty file could still grow", "", THeadStatus::NeedMore},
        {"part of the magic", "FSDSTAN", THeadStatus::NeedMore},
        {"head cut inside the key line", "FSDSTANDIN/1\ntype=26\nkey=AB", THeadStatus::NeedMore},
        {"head without its last line end", Head("26", "K", "none", "h").substr(0, 46), THeadStatus::NeedMore},
        {"plain text", "hello world\n", THeadStatus::NotDocument},
        {"other version", "FSDSTANDIN/2\n", THeadStatus::NotDocument},
        {"magic with CR LF", "FSDSTANDIN/1\r\ntype=26\n", THeadStatus::NotDocument},
        {"lines out of order", "FSDSTANDIN/1\nkey=K\ntype=26\nfault=none\nheader=h\n", THeadStatus::NotDocument},
        {"type not a number", Head("2x", "K", "none", "h"), THeadStatus::NotDocument},
        {"type empty", Head("", "K", "none", "h"), THeadStatus::NotDocument},
        {"type beyond 32 bits", Head("2147483648", "K", "none", "h"), THeadStatus::NotDocument},
        {"unknown fault", Head("26", "K", "av-everything", "h"), THeadStatus::NotDocument},
        {"NUL in the header", Head("26", "K", "none", std::string("a\0b", 3)), THeadStatus::NotDocument},
        {"smallest type", Head("-2147483648", "K", "none", "h"), THeadStatus::Document},
        {"empty key and header", Head("26", "", "none", ""), THeadStatus::Document},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseHead(c.bytes).status, c.status) << c.name;
}

TEST(StandinFormat, HeadMustEndWithinItsLimit) {
    const std::string start = "FSDSTANDIN/1\ntype=26\nkey=K\nfault=none\nheader=";
    std::string endless = start;
    endless.append(kMaxHeadBytes, 'x');
    EXPECT_EQ(ParseHead(endless).status, THeadStatus::NotDocument);
    const std::string fits = start + std::string(kMaxHeadBytes - start.size() - 1, 'x') + "\n";
    EXPECT_EQ(ParseHead(fits + "body").status, THeadStatus::Document);
    const std::string tooLong = start + std::string(kMaxHeadBytes - start.size(), 'x') + "\n";
    EXPECT_EQ(ParseHead(tooLong + "body").status, THeadStatus::NotDocument);
}

TEST(StandinFormat, DefaultHeaderPutsTypeAndKeyInTheirFields) {
    struct Case {
        int fields;
        std::string header;
    };
    const Case cases[] = {
        {1, "FSD"},
        {2, "FSD;103"},
        {17, "FSD;103;f2;f3;f4;f5;f6;f7;f8;f9;f10;f11;f12;f13;f14;f15;f16"},
        {18, "FSD;103;f2;f3;f4;f5;f6;f7;f8;f9;f10;f11;f12;f13;f14;f15;f16;CP-9"},
        {20, "FSD;103;f2;f3;f4;f5;f6;f7;f8;f9;f10;f11;f12;f13;f14;f15;f16;CP-9;f18;f19"},
    };
    for (const Case& c : cases) EXPECT_EQ(DefaultHeader(103, "CP-9", c.fields), c.header) << c.fields;
}

TEST(StandinFormat, LineBreaksCannotBeWritten) {
    EXPECT_TRUE(CanWriteHead("key", " a ; b "));
    EXPECT_FALSE(CanWriteHead("k\ney", "h"));
    EXPECT_FALSE(CanWriteHead("key", "h\n"));
    EXPECT_FALSE(CanWriteHead(std::string("k\0", 2), "h"));
}

TEST(StandinFormat, BodyTransformIsXorA5) {
    std::string body("\x00\xA5\xFF\x5A", 4);
    XorBody(body.data(), body.size());
    EXPECT_EQ(body, std::string("\xA5\x00\x5A\xFF", 4));
}
