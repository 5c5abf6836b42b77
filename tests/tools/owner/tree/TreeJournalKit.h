// Journals in a test's own folder, and entries for them, for the tests of
// the journal and of the ledger that writes it.
#pragma once

#include "tests/kit/TestKit.h"

#include "tools/owner/tree/TreeJournal.h"
#include "tools/owner/tree/TreeNames.h"

#include <cstdint>
#include <string>

namespace treetest {

inline owner::tree::TJournalSetup JournalAt(const TTempFolder& dir, unsigned shard = 0, unsigned count = 1,
                                            bool readOnly = false) {
    return {owner::tree::ExtendedPath(dir.Path()), L"C:\\원본\\", shard, count, readOnly};
}

inline owner::tree::TJournalEntry Entry(owner::tree::TOutcome outcome, const std::wstring& relative,
                                        std::uint64_t written = owner::tree::JournalNow()) {
    return {outcome, false, true, written, 10, 20, 30, relative};
}

}  // namespace treetest
