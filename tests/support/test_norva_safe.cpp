/*
 * Checks that the handle from GuardObject owns the object it stores in dest and frees it once,
 * when the last copy goes, even while an exception unwinds. TCounted counts destructor runs in an
 * int the test owns.
 */
#include "support/Norva.Obj.h"
#include "support/Norva.Safe.h"

#include <gtest/gtest.h>

namespace {

struct TCounted : TNvObject {
    explicit TCounted(int& frees) : frees_(frees) {}
    ~TCounted() override { ++frees_; }
    int& frees_;
};

TEST(GuardObject, NoObjectMakesNoGuardAndLeavesDest) {
    // An arbitrary address, compared but never dereferenced, so an overwritten dest would show.
    TCounted* before = reinterpret_cast<TCounted*>(0x1234);
    TCounted* dest = before;
    ISafeObject guard = GuardObject<TCounted>(dest, nullptr);
    EXPECT_EQ(guard, nullptr);
    EXPECT_EQ(dest, before);
}

TEST(GuardObject, LastCopyFreesExactlyOnce) {
    int frees = 0;
    TCounted* dest = nullptr;
    ISafeObject a = GuardObject(dest, new TCounted(frees));
    ASSERT_NE(dest, nullptr);
    EXPECT_EQ(dest->LastError(), 0);
    ISafeObject b = a, c = a;
    a.reset();
    c.reset();
    EXPECT_EQ(frees, 0);
    b.reset();
    EXPECT_EQ(frees, 1);
}

TEST(GuardObject, FreesOnTheWayOutOfAScopeLeftByAnException) {
    int frees = 0;
    try {
        TCounted* obj = nullptr;
        ISafeObject guard = GuardObject(obj, new TCounted(frees));
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(frees, 1);
}

}  // namespace
