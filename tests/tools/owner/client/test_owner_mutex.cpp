// The owner mutex: it exists while any handle to it is open.
#include "tools/owner/client/OwnerMutex.h"

#include <gtest/gtest.h>

namespace {

using namespace owner;

bool MutexOpens(const std::wstring& name) {
    return static_cast<bool>(unique_handle(::OpenMutexW(SYNCHRONIZE, FALSE, name.c_str())));
}

TEST(OwnerMutex, ExistsWhileAnyHandleIsOpen) {
    const std::wstring name = MakeUniqueMutexName();
    EXPECT_NE(name, MakeUniqueMutexName());
    ASSERT_FALSE(MutexOpens(name));
    {
        TOwnerMutex mutex(name);
        EXPECT_EQ(mutex.Name(), name);
        EXPECT_TRUE(MutexOpens(name));
        // Giving up ownership keeps the mutex: the resident process stays.
        EXPECT_TRUE(mutex.Release());
        EXPECT_FALSE(mutex.Release());
        EXPECT_TRUE(MutexOpens(name));
        mutex.Close();
        EXPECT_FALSE(mutex.IsOpen());
        EXPECT_FALSE(MutexOpens(name));
    }
    {
        TOwnerMutex mutex(name);
    }
    EXPECT_FALSE(MutexOpens(name)) << "the destructor closes the handle";
}

}  // namespace
