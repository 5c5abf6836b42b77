#include "tests/kit/FakePackager.h"

#include <windows.h>

#include "drm/FaultGuard.h"
#include "support/Norva.Handle.h"

TPackagerCalls TFakePackager::Calls() const {
    TPackagerCalls c;
    c.GetFileType = [this](const TLibraryText& p) {
        calls.push_back(L"type|" + p.Text());
        return nType;
    };
    c.GetFileHeader = [this](const TLibraryText& p) {
        calls.push_back(L"header|" + p.Text());
        return sHeader;
    };
    c.DoExtract = [this](const TLibraryText& d, const TLibraryText& k, const TLibraryText& s, const TLibraryText& t) {
        calls.push_back(L"extract|" + d.Text() + L"|" + k.Text() + L"|" + s.Text() + L"|" + t.Text());
        return nExtract;
    };
    c.SetOverWriteFlag = [this](int flag) { calls.push_back(L"overwrite|" + std::to_wstring(flag)); };
    c.HasExtract = [this] { return bHasExtract; };
    return c;
}

TFakePackager FakeWithCpid(const std::wstring& field17) {
    TFakePackager lib;
    lib.sHeader = FakeHeader(18, field17);
    return lib;
}

TPackagerCalls FaultingHeader(const TFakePackager& lib) {
    TPackagerCalls calls = lib.Calls();
    calls.GetFileHeader = [](const TLibraryText&) -> std::wstring {
        throw EAccessViolation("Access violation in GetFileHeader_r", EXCEPTION_ACCESS_VIOLATION);
    };
    return calls;
}

std::wstring FakeHeader(int count, const std::wstring& last) {
    std::wstring h;
    for (int i = 0; i + 1 < count; ++i) h += L"f" + std::to_wstring(i) + L";";
    return h + last;
}

std::wstring RepeatedFields(const std::wstring& field, int count) {
    std::wstring h = field;
    for (int i = 1; i < count; ++i) h += L";" + field;
    return h;
}

std::string ReadAnsi(const char* path) {
    unique_hfile f(::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!f) return "<missing>";
    std::string out(4096, '\0');
    DWORD got = 0;
    if (!::ReadFile(f.get(), out.data(), static_cast<DWORD>(out.size()), &got, nullptr)) return "<unreadable>";
    out.resize(got);
    return out;
}

bool WriteAnsiNew(const char* path, const std::string& bytes) {
    unique_hfile f(::CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    DWORD written = 0;
    return f && ::WriteFile(f.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

TPackagerCalls TAnsiPackager::Calls() {
    TPackagerCalls c;
    c.GetFileType = [this](const TLibraryText& p) {
        texts.push_back(p.Ansi());
        return ReadAnsi(p.Ansi()) == "<missing>" ? -2 : nType;
    };
    c.GetFileHeader = [this](const TLibraryText& p) -> std::wstring {
        texts.push_back(p.Ansi());
        return L"F;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;K";
    };
    c.DoExtract = [this](const TLibraryText&, const TLibraryText&, const TLibraryText& s, const TLibraryText& t) {
        texts.push_back(s.Ansi());
        texts.push_back(t.Ansi());
        if (duringExtract) duringExtract();
        const std::string document = ReadAnsi(s.Ansi());
        if (document == "<missing>") return 1003;
        if (bWrite && !WriteAnsiNew(t.Ansi(), "plain:" + document)) return 1004;
        return nExtract;
    };
    c.SetOverWriteFlag = [](int) {};
    c.HasExtract = [] { return true; };
    return c;
}
