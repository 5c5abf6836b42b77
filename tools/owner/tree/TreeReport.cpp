// The report of dvardek-owner tree.
#include "tools/owner/tree/TreeReport.h"

#include "support/Norva.Files.h"

namespace owner::tree {
namespace {

constexpr size_t kGathered = 1 << 18;

}  // namespace

bool TTreeReport::Open(const std::wstring& path, bool append) {
    file_.reset(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, append ? OPEN_ALWAYS : CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_) return false;
    written_ = ::GetTickCount64();
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file_.get(), &size)) return false;
    if (size.QuadPart > 0) {
        LARGE_INTEGER zero{};
        return ::SetFilePointerEx(file_.get(), zero, nullptr, FILE_END) != FALSE;
    }
    return WriteAll(file_.get(), std::string(kUtf8Bom) + CsvHeader());
}

void TTreeReport::Add(const TRow& row) {
    if (file_) pending_ += CsvRow(row);
}

bool TTreeReport::Write(bool force) {
    if (!file_ || pending_.empty()) return true;
    const ULONGLONG now = ::GetTickCount64();
    if (!force && now - written_ < 1000 && pending_.size() < kGathered) return true;
    written_ = now;
    const bool ok = WriteAll(file_.get(), pending_);
    pending_.clear();
    return ok;
}

void TTreeReport::Flush() {
    if (file_) ::FlushFileBuffers(file_.get());
}

}  // namespace owner::tree
