#include <gtest/gtest.h>

#include "peers/temp_folder.h"
#include "platform/folder_lock.h"

using namespace quorrel;
using quorrel::peers::TempFolder;

TEST(FolderLock, OneHolderAtATime) {
    TempFolder tmp;
    auto first = try_lock_folder(tmp.path());
    ASSERT_TRUE(first) << first.error();
    ASSERT_NE(*first, nullptr);
    // Another open of the folder, as another process would make: refused while the first holds it.
    auto second = try_lock_folder(tmp.path());
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(*second, nullptr);
    first->reset();
    auto third = try_lock_folder(tmp.path());
    ASSERT_TRUE(third) << third.error();
    EXPECT_NE(*third, nullptr);
}

TEST(FolderLock, AMissingFolderIsAnError) {
    TempFolder tmp;
    auto lock = try_lock_folder(tmp / "missing");
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error(), "No such file or directory");
}
