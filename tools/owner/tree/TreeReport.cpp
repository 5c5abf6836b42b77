// The report of dvardek-owner tree.
#include "tools/owner/tree/TreeReport.h"

namespace owner::tree {
namespace {

bool WriteAll(HANDLE file, std::string_view bytes) {
    DWORD written = 0;
    return ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != FALSE &&
           written == bytes.size();
}

}  // namespace

bool TTreeReport::Open(const std::wstring& path) {
    file_.reset(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    return file_ && WriteAll(file_.get(), std::string(kUtf8Bom) + CsvHeader());
}

bool TTreeReport::Write(const TRow& row) { return !file_ || WriteAll(file_.get(), CsvRow(row)); }

void TTreeReport::Flush() {
    if (file_) ::FlushFileBuffers(file_.get());
}

}  // namespace owner::tree
