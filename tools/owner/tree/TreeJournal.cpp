// The journal of dvardek-owner tree.
#include "tools/owner/tree/TreeJournal.h"

#include "support/Norva.Strings.h"

namespace owner::tree {
namespace {

std::string ReadAll(HANDLE file) {
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    return bytes;
}

bool WriteAll(HANDLE file, std::string_view bytes) {
    DWORD written = 0;
    return ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != FALSE &&
           written == bytes.size();
}

}  // namespace

TTreeJournal::TTreeJournal(const std::wstring& toFolder, const std::wstring& fromFolder)
    : path_(JoinPath(toFolder, Utf8ToWide(kJournalName))) {
    // Shared for reading only: two runs on one destination would each take
    // the other's files for unknown ones.
    file_.reset(::CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_)
        throw TJournalError("cannot open the journal " + WideToUtf8(path_) + " (error " +
                            std::to_string(::GetLastError()) + "; is another run using this destination?)");
    const std::string bytes = ReadAll(file_.get());
    if (bytes.empty()) {
        if (!WriteAll(file_.get(), JournalHead(fromFolder)))
            throw TJournalError("cannot write the journal " + WideToUtf8(path_));
        return;
    }
    const size_t firstEnd = bytes.find('\n');
    const auto from = ParseJournalHead(std::string_view(bytes).substr(0, firstEnd));
    if (!from || !SameFolder(*from, fromFolder))
        throw TJournalError("the journal " + WideToUtf8(path_) + " belongs to another source folder (" +
                            (from ? WideToUtf8(*from) : std::string("unreadable")) + ")");
    std::string_view rest = firstEnd == std::string::npos ? std::string_view() : std::string_view(bytes).substr(firstEnd + 1);
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        if (end == std::string_view::npos) break;  // torn by a power cut: its file is done again
        if (const auto entry = ParseJournalLine(rest.substr(0, end))) {
            if (tree::IsDone(entry->first)) done_.insert(entry->second);
            else done_.erase(entry->second);
        }
        rest.remove_prefix(end + 1);
    }
    // A torn last line gets its own line end, so the next entry stands alone.
    if (bytes.back() != '\n' && !WriteAll(file_.get(), "\n"))
        throw TJournalError("cannot write the journal " + WideToUtf8(path_));
}

bool TTreeJournal::Append(TOutcome outcome, const std::wstring& relative) {
    return WriteAll(file_.get(), JournalLine(outcome, relative));
}

bool TTreeJournal::Flush() { return ::FlushFileBuffers(file_.get()) != FALSE; }

}  // namespace owner::tree
