// What the walk settles from a name alone, before anything is done with it:
// names no Win32 path can give Dvardek, and the names excluded.
#include "tools/owner/tree/TreeFeed.h"
#include "tools/owner/tree/TreeNames.h"

#include "support/Norva.Strings.h"

#include <gtest/gtest.h>

namespace {

using namespace owner::tree;

TEST(TreeFeed, NamesNoWin32PathCanGiveDvardek) {
    const struct {
        const wchar_t* name;
        bool root;
        const char* rule;  // nullptr: served as it is
    } cases[] = {
        {L"plain.doc", false, nullptr},
        {L"a.", false, "trailing-dot-or-space"},
        {L"a ", false, "trailing-dot-or-space"},
        {L"a.doc.", false, "trailing-dot-or-space"},
        {L".hidden", false, nullptr},
        {L"CON", false, "device-name"},
        {L"nul.txt", false, "device-name"},
        {L"Com1.tar.gz", false, "device-name"},
        {L"LPT9", false, "device-name"},
        {L"COM\u00B9.log", false, "device-name"},
        {L"AUX .txt", false, "device-name"},
        {L"conout$", false, "device-name"},
        {L"CONSOLE.txt", false, nullptr},
        {L"COM10", false, nullptr},
        {L"LPT", false, nullptr},
        {L"xCON", false, nullptr},
        {L"dvardek-tree.journal", true, "reserved"},
        {L"DVARDEK-TREE.shard-0-of-3.journal", true, "reserved"},
        {L"dvardek-tree.parts", true, "reserved"},
        {L"Dvardek-Tree.journal.", true, "reserved"},
        {L"dvardek-tree.journal", false, nullptr},  // the tool's names live at the root only
        {L"my-dvardek-tree.txt", true, nullptr},
        // UTF-8 has no form for half a pair: the substitute would name another file.
        {L"a\xD800" L"b.doc", false, "unpaired-surrogate"},
        {L"\xDC00.doc", false, "unpaired-surrogate"},
        {L"end\xD83D", false, "unpaired-surrogate"},
        {L"\xDE00\xD83D.doc", false, "unpaired-surrogate"},  // the halves in the wrong order
        {L"\xD83D\xDE00 \U00020000.doc", false, nullptr},   // whole pairs
    };
    for (const auto& c : cases) {
        const auto rule = NameRuleOf(c.name, c.root);
        EXPECT_EQ(rule ? std::string(rule->Name) : std::string("-"), c.rule ? std::string(c.rule) : std::string("-"))
            << WideToUtf8(c.name);
    }
    EXPECT_EQ(UnpairedSurrogate(L"a\xD800" L"b"), L'\xD800');
    EXPECT_EQ(NameRuleOf(L"a\xDBFF" L"b", false)->Text.find(L"U+DBFF"),
              std::wstring(L"the name holds an unpaired surrogate (").size());
}

TEST(TreeFeed, ExcludedByAnyOfThePatterns) {
    EXPECT_TRUE(IsExcluded(L"Thumbs.db", {L"~$*", L"thumbs.db"}));
    EXPECT_FALSE(IsExcluded(L"a.doc", {L"~$*", L"thumbs.db"}));
    EXPECT_FALSE(IsExcluded(L"a.doc", {}));
}

}  // namespace
