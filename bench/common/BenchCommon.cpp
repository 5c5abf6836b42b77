#include "bench/common/BenchCommon.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "support/Norva.Strings.h"
#include "tools/fasoo-standin/StandinDocument.h"

namespace bench {

double NowMs() {
    static const double frequency = [] {
        LARGE_INTEGER f{};
        ::QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1000.0 / frequency;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double MedianRatio(const std::vector<double>& measured, const std::vector<double>& reference) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < measured.size() && i < reference.size(); ++i)
        if (reference[i] > 0) ratios.push_back(measured[i] / reference[i]);
    return Median(ratios);
}

void WriteDocument(const std::wstring& path, std::size_t plainBytes) {
    std::string plain(plainBytes, '\0');
    for (std::size_t i = 0; i < plainBytes; ++i) plain[i] = static_cast<char>((i * 7 + 1) % 251);
    standin::TDocumentOptions options;
    options.key = Utf8ToWide(kCpid);
    std::wstring complaint;
    if (standin::WriteDocument(path, plain, options, &complaint) != standin::TWriteDocument::Written)
        Fail("cannot write " + WideToUtf8(path) + ": " + WideToUtf8(complaint));
}

TDirectLibrary::TDirectLibrary(const std::wstring& path) : library_(path) {
    if (!library_.module) Fail("cannot load " + WideToUtf8(path));
    if (!library_.WorkPackager_new || !library_.GetFileType_r || !library_.GetFileHeader_r || !library_.DoExtract_r)
        Fail("the library lacks an export");
    handle_ = library_.WorkPackager_new();
    if (handle_ == 0) Fail("WorkPackager_new gave no handle");
}

int TDirectLibrary::Decrypt(const std::string& fsDir, const std::string& source, const std::string& target) const {
    const int type = library_.GetFileType_r(source.c_str());
    if (type != 26 && type != 103 && type != 105 && type != 106) return -1;
    const char* header = library_.GetFileHeader_r(handle_, source.c_str());
    if (!header) return -1;
    // Field 17, counting from 0, of the ';'-separated header.
    std::string_view rest(header);
    for (int field = 0; field < 17; ++field) {
        const std::size_t semicolon = rest.find(';');
        if (semicolon == std::string_view::npos) return -1;
        rest.remove_prefix(semicolon + 1);
    }
    const std::string cpid(rest.substr(0, rest.find(';')));
    return library_.DoExtract_r(handle_, fsDir.c_str(), cpid.c_str(), source.c_str(), target.c_str());
}

void Figure(const std::string& label, double measured, double reference, const std::string& unit, double ratio,
            double goal, const std::string& referenceName) {
    std::printf("%-44s %12.4f %-6s %s %12.4f %-6s ratio %6.3f (goal <= %.2f%s)\n", label.c_str(), measured,
                unit.c_str(), referenceName.c_str(), reference, unit.c_str(), ratio, goal,
                ratio <= goal ? "" : ", MISSED");
    std::printf("RESULT|%s|%.4f|%.4f|%s|%.3f|%.2f|%s\n", label.c_str(), measured, reference, unit.c_str(), ratio, goal,
                referenceName.c_str());
    std::fflush(stdout);
}

void Note(const std::string& text) {
    std::printf("  %s\n", text.c_str());
    std::fflush(stdout);
}

void Fail(const std::string& what) {
    // Thrown, not exited: the destructors end the child processes and remove
    // the work folder on the way out.
    throw std::runtime_error(what);
}

long ArgValue(int argc, char** argv, const char* name, long fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::strtol(argv[i + 1], nullptr, 10);
    return fallback;
}

int Main(int (*body)(int, char**), int argc, char** argv) {
    try {
        return body(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
}

}  // namespace bench
