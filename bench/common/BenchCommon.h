// Pieces every benchmark shares. Figures are printed, never judged here:
// each line names Dvardek's figure, the floor measured in the same run and
// their ratio, and a machine-readable "RESULT|" line repeats them for
// scripts/bench.sh.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

#include "tests/kit/Resident.h"
#include "tests/kit/Stage.h"
#include "tests/kit/Standin.h"

namespace bench {

// Milliseconds from a monotonic clock of sub-microsecond resolution.
[[nodiscard]] double NowMs();
[[nodiscard]] double Median(std::vector<double> values);
// The median of measured[i] / reference[i]: rounds that ran in the same busy
// or quiet spell of the machine are compared with each other.
[[nodiscard]] double MedianRatio(const std::vector<double>& measured, const std::vector<double>& reference);

// The work folder of a benchmark is the test kit's stage (tests/kit/Stage.h):
// copies of Dvardek.exe and the stand-in library, the packager folder
// "fsdinitg"; a resident Dvardek in it is the kit's TResident without a
// trace log.

// A stand-in document (type 26, the default 18-field header, key kCpid)
// whose plain body is plainBytes bytes, made by the stand-in's writer. Throws
// when it cannot be written.
inline constexpr char kCpid[] = "STANDIN-CPID";
void WriteDocument(const std::wstring& path, std::size_t plainBytes);

// The stand-in library loaded into this process and called directly: the
// least work a decryption can cost.
class TDirectLibrary {
public:
    explicit TDirectLibrary(const std::wstring& path);  // throws when it cannot be bound
    // Type query, header, field 17 of the header, extract. The extract's
    // result, or -1 when the type or the header is not a document's.
    int Decrypt(const std::string& fsDir, const std::string& source, const std::string& target) const;

private:
    TStandin library_;
    int handle_ = 0;
};

// "label: measured unit, floor unit, ratio r (goal <= g)" and its RESULT line;
// referenceName replaces "floor" where the reference is another measure.
void Figure(const std::string& label, double measured, double reference, const std::string& unit, double ratio,
            double goal, const std::string& referenceName = "floor");
// A line of detail that is no figure of its own.
void Note(const std::string& text);

// Stops the benchmark: throws, to be reported by Main.
[[noreturn]] void Fail(const std::string& what);
// Runs body; a failure is one line on stderr and exit code 1.
int Main(int (*body)(int, char**), int argc, char** argv);

// The value after "--name" among the arguments, or fallback.
long ArgValue(int argc, char** argv, const char* name, long fallback);

}  // namespace bench
