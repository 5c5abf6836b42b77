#include "tests/kit/SharedResident.h"

#include <memory>
#include <optional>

#include "support/Norva.Files.h"
#include "tests/kit/Documents.h"
#include "tests/kit/Environment.h"

namespace {

struct TShared {
    TSharedSetup setup;
    std::unique_ptr<TStage> stage;
    std::unique_ptr<TResident> resident;
    int cases = 0;
};

TShared& Shared() {
    static TShared shared;
    return shared;
}

void StartResident(TShared& s) {
    std::vector<std::unique_ptr<TScopedEnv>> environment;
    for (const auto& [name, value] : s.setup.environment) environment.push_back(std::make_unique<TScopedEnv>(name, value));
    if (s.setup.callLog) environment.push_back(std::make_unique<TScopedEnv>(L"DVK_STANDIN_LOG", *s.stage / L"calls.log"));
    s.resident.reset();
    s.resident = std::make_unique<TResident>(*s.stage, s.setup.resident);
}

// The owner goes: the resident must end with 99, as every owner's resident does.
void EndShared() {
    TShared& s = Shared();
    if (s.resident && s.resident->Running()) {
        s.resident->CloseMutex();
        EXPECT_EQ(s.resident->WaitExit(10000), std::optional<DWORD>(99)) << "the shared resident outlived its owner";
    }
    s.resident.reset();
    s.stage.reset();
}

// Ends the last shared resident once every suite has run.
class TSharedEnd : public ::testing::Environment {
public:
    void TearDown() override { EndShared(); }
};

[[maybe_unused]] ::testing::Environment* const SharedEnd = ::testing::AddGlobalTestEnvironment(new TSharedEnd);

}  // namespace

void TSharedResidentTest::UseSharedResident(const TSharedSetup& setup) {
    TShared& s = Shared();
    if (s.stage && s.setup == setup) return;
    EndShared();
    s.setup = setup;
    s.stage = std::make_unique<TStage>(setup.stage);
    StartResident(s);
}

void TSharedResidentTest::SetUp() {
    TShared& s = Shared();
    ASSERT_TRUE(s.stage) << "no shared stage: the suite's set-up failed";
    if (!s.resident || !s.resident->Running()) StartResident(s);
    ASSERT_TRUE(s.resident->Ready()) << "the shared resident has no request window";
    caseDir_ = s.stage->MakeFolder(L"case-" + std::to_wstring(++s.cases));
    (void)s.resident->NewLines();
}

TStage& TSharedResidentTest::Stage() { return *Shared().stage; }

TResident& TSharedResidentTest::Resident() { return *Shared().resident; }

std::wstring TSharedResidentTest::Doc(const std::wstring& name, std::string_view plain,
                                      const std::vector<std::wstring>& options) const {
    const std::wstring path = CasePath(name);
    MakeDocument(path, plain, options);
    return path;
}
