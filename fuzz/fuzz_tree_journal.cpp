// A tree journal as a power cut may have torn it, or as anyone who can write
// the destination folder left it: its head, its lines and its end, read back
// as the resumed run reads them. A line that reads writes the same again.
#include "FuzzCheck.h"

#include "support/Norva.Strings.h"
#include "tools/owner/tree/TreeJournalText.h"

using namespace owner::tree;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = Bytes(data, size);
    const size_t complete = CompleteLength(bytes);
    FUZZ_CHECK(complete <= bytes.size() && (complete == 0 || bytes[complete - 1] == '\n'));
    FUZZ_CHECK(bytes.find('\n', complete) == std::string_view::npos);

    const std::vector<std::string> lines = Parts(std::string(bytes.substr(0, complete)), '\n');
    const std::optional<TJournalHead> head = ParseJournalHead(lines.front());
    int version = kJournalVersion;
    if (head) {
        FUZZ_CHECK(head->Version >= 1 && head->Version <= kJournalVersion);
        version = head->Version;
        if (version == kJournalVersion) FUZZ_CHECK(JournalHead(head->From) == lines.front() + "\n");
    }
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (IsEndLine(line)) continue;
        for (const int v : {1, 2}) {
            const std::optional<TJournalEntry> entry = ParseJournalLine(line, v);
            if (!entry) continue;
            FUZZ_CHECK(!entry->Relative.empty() && entry->Relative.size() <= line.size());
            if (v == 1) FUZZ_CHECK(!entry->HasSizes && !entry->Unsure);
            if (v != kJournalVersion) continue;
            FUZZ_CHECK(JournalLine(*entry) == line + "\n");
        }
    }
    // A journal's own name, in any case, gives back its shard.
    if (const auto shard = ParseJournalName(Utf8ToWide(bytes))) {
        FUZZ_CHECK(shard->second >= 1 && shard->first < shard->second);
        FUZZ_CHECK(ParseJournalName(JournalName(shard->first, shard->second)) == shard);
    }
    return 0;
}
