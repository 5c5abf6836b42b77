#include "StandinFile.h"

#include <string>
#include <vector>

namespace standin {

namespace {
constexpr DWORD kChunk = 64 * 1024;
}

TReadHead ReadHead(HANDLE file, TDocumentHead& head) {
    std::string bytes;
    std::vector<char> chunk(kChunk);
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file, chunk.data(), kChunk, &got, nullptr)) return TReadHead::Unreadable;
        bytes.append(chunk.data(), got);
        THeadResult r = ParseHead(bytes);
        if (r.status == THeadStatus::Document) {
            head = std::move(r.head);
            return TReadHead::Document;
        }
        if (r.status == THeadStatus::NotDocument || got == 0) return TReadHead::NotDocument;
    }
}

bool ReadBody(HANDLE source, const TDocumentHead& head, std::string& plain) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(head.bodyOffset);
    if (!::SetFilePointerEx(source, at, nullptr, FILE_BEGIN)) return false;
    std::vector<char> chunk(kChunk);
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(source, chunk.data(), kChunk, &got, nullptr)) return false;
        if (got == 0) return true;
        XorBody(chunk.data(), got);
        plain.append(chunk.data(), got);
    }
}

TWriteBody WriteBody(HANDLE source, const TDocumentHead& head, HANDLE target) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(head.bodyOffset);
    if (!::SetFilePointerEx(source, at, nullptr, FILE_BEGIN)) return TWriteBody::SourceFailed;
    std::vector<char> chunk(kChunk);
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(source, chunk.data(), kChunk, &got, nullptr)) return TWriteBody::SourceFailed;
        if (got == 0) return TWriteBody::Written;
        XorBody(chunk.data(), got);
        DWORD put = 0;
        if (!::WriteFile(target, chunk.data(), got, &put, nullptr) || put != got) return TWriteBody::TargetFailed;
    }
}

}  // namespace standin
