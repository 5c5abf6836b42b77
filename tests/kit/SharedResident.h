// One stage and one resident Dvardek that the cases of a test program share:
// a Wine process start costs seconds in the emulated PC, a request a few
// milliseconds. A suite's fixture derives from TSharedResidentTest; cases
// that need the same set-up share one resident across suites, and the
// resident changes only where a suite asks for another set-up (in its own
// SetUpTestSuite). Each case gets a folder of its own in the stage and sees
// only the log lines written since it began; a case that ended the resident
// (its owner's mutex closed, a fault that ends the process) leaves the next
// case a fresh one. Once no case needs it, the owner's mutex goes and the
// resident must exit with 99: every shared resident shows the watchdog too.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/kit/Resident.h"
#include "tests/kit/Stage.h"

struct TSharedSetup {
    TStageSetup stage{};
    TResidentSetup resident{};
    // Set while the resident starts, so that its library reads them; name
    // and value.
    std::vector<std::pair<std::wstring, std::wstring>> environment{};
    // The stand-in's call log at CallLog() (DVK_STANDIN_LOG).
    bool callLog = false;

    bool operator==(const TSharedSetup&) const = default;
};

class TSharedResidentTest : public ::testing::Test {
public:
    // The default set-up: the stand-in beside Dvardek.exe, "fsdinitg", the
    // trace log, no token. A suite that needs another hides this with its own
    // that calls UseSharedResident.
    static void SetUpTestSuite() { UseSharedResident({}); }
    // Keeps the resident of the set-up, or ends it (exit 99 checked) and
    // starts one of this set-up.
    static void UseSharedResident(const TSharedSetup& setup);

protected:
    // A resident that is gone is started again; the case's folder is made;
    // log lines of earlier cases are passed over.
    void SetUp() override;

    [[nodiscard]] static TStage& Stage();
    [[nodiscard]] static TResident& Resident();
    // The stand-in's call log of a set-up with callLog, in the stage.
    [[nodiscard]] static std::wstring CallLog() { return Stage() / L"calls.log"; }
    // The case's own folder in the stage, with its separator.
    [[nodiscard]] const std::wstring& CaseDir() const { return caseDir_; }
    [[nodiscard]] std::wstring CasePath(const std::wstring& name) const { return caseDir_ + name; }
    // A protected document of the plain bytes in the case's folder,
    // fsdpack's options as given; its path.
    std::wstring Doc(const std::wstring& name, std::string_view plain,
                     const std::vector<std::wstring>& options = {}) const;

private:
    std::wstring caseDir_;
};
