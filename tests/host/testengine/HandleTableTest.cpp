/*
 * Checks that HandleTable takes ownership of values passed as unique_ptr and gives each a non-zero
 * handle that is not reused after removal. Find returns null for removed or zero handles, Remove
 * reports whether the handle existed, and Size counts live entries: two after three adds and one
 * removal.
 */
#include "testengine/HandleTable.h"

#include <gtest/gtest.h>

namespace {

TEST(HandleTable, HandlesAreNonZeroUniqueAndNeverReused) {
    testengine::HandleTable<int> table;
    uint32_t first = table.Add(std::make_unique<int>(1));
    uint32_t second = table.Add(std::make_unique<int>(2));
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, 0u);
    EXPECT_NE(first, second);
    EXPECT_EQ(*table.Find(second), 2);

    EXPECT_TRUE(table.Remove(first));
    EXPECT_EQ(table.Find(first), nullptr);
    EXPECT_FALSE(table.Remove(first));
    uint32_t third = table.Add(std::make_unique<int>(3));
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);
    EXPECT_EQ(table.Find(0), nullptr);
    EXPECT_EQ(table.Size(), 2u);
}

}  // namespace
