// Handle tables: slot reuse, growth, tag checks and the 65535 limit.
#include <gtest/gtest.h>

#include <vector>

#include "agent/errcodes.h"
#include "odbc/handles/hndltab.h"

namespace {

struct Table {
    HandleTable t{};
    explicit Table(int32_t tag) { EXPECT_EQ(HndlTableInit(&t, tag), 0); HndlTableEnableLock(&t); }
    ~Table() { HndlTableDestroy(&t); }
};

TEST(HandleTable, SlotsAreHandedOutAndReusedLowestFirst)
{
    Table tab(0x0DBC0002);
    int objs[7];
    HandleId ids[7];
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(HndlAlloc(&tab.t, &ids[i], &objs[i]), 0);
        EXPECT_EQ(ids[i], 0x00020000u + i);
    }
    EXPECT_EQ(tab.t.capacity, 5);
    ASSERT_EQ(HndlAlloc(&tab.t, &ids[5], &objs[5]), 0);
    EXPECT_EQ(ids[5], 0x00020005u);
    EXPECT_GE(tab.t.capacity, 6);

    HndlFree(&tab.t, ids[2]);
    EXPECT_EQ(HndlLookup(&tab.t, ids[2]), nullptr);
    ASSERT_EQ(HndlAlloc(&tab.t, &ids[6], &objs[6]), 0);
    EXPECT_EQ(ids[6] & 0xFFFFF, ids[2]);   // the same slot and tag...
    EXPECT_NE(ids[6], ids[2]);             // ...in its next generation
    EXPECT_EQ(HndlLookup(&tab.t, ids[6]), &objs[6]);
}

// A freed id stays invalid: it never reaches the object that takes its slot
// next, and freeing it again frees nothing.
TEST(HandleTable, StaleIdsNameNothing)
{
    Table tab(0x0DBC0003);
    int a, b, c;
    HandleId first, second, third;
    ASSERT_EQ(HndlAlloc(&tab.t, &first, &a), 0);
    EXPECT_EQ(first, 0x00030000u);
    HndlFree(&tab.t, first);
    ASSERT_EQ(HndlAlloc(&tab.t, &second, &b), 0);
    EXPECT_EQ(HndlLookup(&tab.t, first), nullptr);
    EXPECT_EQ(HndlLookup(&tab.t, second), &b);
    HndlFree(&tab.t, first);
    EXPECT_EQ(HndlLookup(&tab.t, second), &b);
    HndlFree(&tab.t, second);
    ASSERT_EQ(HndlAlloc(&tab.t, &third, &c), 0);
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);
    EXPECT_EQ(HndlLookup(&tab.t, second), nullptr);
    EXPECT_EQ(HndlIdAt(&tab.t, 0), third);
    EXPECT_EQ(HndlIdAt(&tab.t, 1), 0u);

    // An id of another table, whatever its generation, names nothing here.
    Table other(0x0DBC0001);
    HandleId o;
    ASSERT_EQ(HndlAlloc(&other.t, &o, &a), 0);
    EXPECT_EQ(HndlLookup(&tab.t, o), nullptr);
    EXPECT_EQ(HndlLookup(&other.t, third), nullptr);

    // The agent's tables keep their full tags and plain ids.
    Table agent(0x0DBCBBBB);
    ASSERT_EQ(HndlAlloc(&agent.t, &o, &a), 0);
    HndlFree(&agent.t, o);
    ASSERT_EQ(HndlAlloc(&agent.t, &o, &b), 0);
    EXPECT_EQ(o, 0xBBBB0000u);
    EXPECT_EQ(HndlIdAt(&agent.t, 0), o);
}

TEST(HandleTable, LookupChecksTagAndRange)
{
    Table conns(0x0DBC0002);
    int obj;
    HandleId id;
    ASSERT_EQ(HndlAlloc(&conns.t, &id, &obj), 0);
    EXPECT_EQ(HndlLookup(&conns.t, 0x00020000), &obj);
    EXPECT_EQ(HndlLookup(&conns.t, 0x00030000), nullptr);
    EXPECT_EQ(HndlLookup(&conns.t, 0x00020000u | conns.t.capacity), nullptr);
    EXPECT_EQ(HndlLookup(&conns.t, 0x00020001), nullptr);  // free slot
    EXPECT_EQ(HndlLookup(nullptr, 0x00020000), nullptr);
    HndlFree(&conns.t, 0x00030000);  // wrong tag: nothing happens
    HndlFree(&conns.t, 0x0002FFFF);  // beyond the table: nothing happens
    EXPECT_EQ(HndlLookup(&conns.t, 0x00020000), &obj);
}

TEST(HandleTable, ZeroTagIsStoredAsMinusOne)
{
    Table t(0);
    EXPECT_EQ(t.t.tag, -1);
    int obj;
    HandleId id;
    ASSERT_EQ(HndlAlloc(&t.t, &id, &obj), 0);
    EXPECT_EQ(id, 0xFFFF0000u);
    EXPECT_EQ(HndlLookup(&t.t, id), &obj);
}

TEST(HandleTable, RefusesThe65536thObject)
{
    Table t(0x0DBCAAAA);
    int obj;
    HandleId id = 0;
    for (int i = 0; i < 65535; ++i) ASSERT_EQ(HndlAlloc(&t.t, &id, &obj), 0) << i;
    EXPECT_EQ(id, 0xAAAAFFFEu);
    EXPECT_EQ(HndlAlloc(&t.t, &id, &obj), ER_TOO_MANY_HANDLES);
    EXPECT_EQ(id, 0u);
    HndlFree(&t.t, 0xAAAA0007);
    EXPECT_EQ(HndlAlloc(&t.t, &id, &obj), 0);
    EXPECT_EQ(id, 0xAAAA0007u);
    HndlFree(&t.t, 0xAAAA0100);
    HndlFree(&t.t, 0xAAAA0009);
    EXPECT_EQ(HndlAlloc(&t.t, &id, &obj), 0);
    EXPECT_EQ(id, 0xAAAA0009u);  // the lowest free slot wins, whatever the order of frees
    EXPECT_EQ(HndlAlloc(&t.t, &id, &obj), 0);
    EXPECT_EQ(id, 0xAAAA0100u);
}

}  // namespace
