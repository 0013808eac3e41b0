// Column descriptions and column-attribute lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "agent/agent_conninfo.h"
#include "agent/agent_err.h"
#include "agent/agentrec.h"
#include "agent/xid.h"
#include "drv_jdbc/stmt/j-exec.h"
#include "rowset/coldesc.h"
#include "rowset/dataset.h"
#include "util/uthash.h"

namespace {

TEST(ColDesc, AllocAndFree)
{
    // A count of 0 still yields one cleared description, and it is freed with the same count of 0.
    COLDESC* one = ColDescAlloc(0);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->cd_name[0], '\0');
    EXPECT_EQ(one->cd_table, nullptr);
    ColDescFree(one, 0);

    COLDESC* cd = ColDescAlloc(3);
    ASSERT_NE(cd, nullptr);
    for (int i = 0; i < 3; ++i) {
        cd[i].cd_catalog = strdup("cat");
        cd[i].cd_schema = strdup("sch");
        cd[i].cd_table = strdup("tab");
        cd[i].cd_label = strdup("lbl");
    }
    cd[1].cd_schema[0] = 'S';
    ColDescFree(cd, 3);  // all twelve texts and the array; LeakSanitizer checks
    ColDescFree(nullptr, 5);

    // A negative count is refused, and so is 65536, the first count that no longer fits 16 bits.
    EXPECT_EQ(ColDescAlloc(-1), nullptr);
    EXPECT_EQ(ColDescAlloc(65536), nullptr);
}

// A block laid out again for the next fetch: the same layout keeps its
// buffers with every cell as new (a shorter text or a NULL of the next
// block must not show the previous block's bytes to readers that compare
// or store whole cells); another layout, a long column or another capacity
// is laid out anew, its long values freed.
TEST(ColDesc, ReusedBlocksKeepNothingOfThePreviousBlock)
{
    COLDESC cd[3]{};
    cd[0].cd_bindtype = BT_INTEGER;
    cd[0].cd_buflen = 4;
    cd[1].cd_bindtype = BT_CSTRING;
    cd[1].cd_buflen = 20;
    cd[2].cd_bindtype = BT_TIMESTAMP;
    cd[2].cd_buflen = 16;
    DATASET ds{};
    // The zeroed dataset has no layout to keep, so this first call has to build one.
    ASSERT_EQ(DS_ReuseFromColDesc(cd, 3, 4, &ds), ER_NONE);   // empty: laid out
    ASSERT_EQ(ds.ds_ncols, 3);
    ASSERT_EQ(ds.ds_capacity, 4);
    for (int c = 0; c < 3; ++c) {
        // The fill covers every cell and one byte more, since each buffer is a byte longer than
        // its rows: 4 * 4 + 1 = 17 bytes for the integer column. The reuse must clear that last
        // byte too.
        memset(ds.ds_cols[c].dc_data, 0xAB, 4 * ds.ds_cols[c].dc_width + 1);
        for (int r = 0; r < 4; ++r) ds.ds_cols[c].dc_ind[r] = IND_VALUE;
    }
    ds.ds_nrows = 4;
    const uint8_t* text = ds.ds_cols[1].dc_data;
    ASSERT_EQ(DS_ReuseFromColDesc(cd, 3, 4, &ds), ER_NONE);
    EXPECT_EQ(ds.ds_cols[1].dc_data, text) << "the same layout keeps its buffers";
    // The capacity stays but the block holds no rows until the next fetch sets the count.
    EXPECT_EQ(ds.ds_nrows, 0);
    for (int c = 0; c < 3; ++c) {
        const DSCOL& col = ds.ds_cols[c];
        for (uint32_t b = 0; b < 4 * col.dc_width + 1; ++b) ASSERT_EQ(col.dc_data[b], 0) << "column " << c << " byte " << b;
        for (int r = 0; r < 4; ++r) EXPECT_EQ(col.dc_ind[r], IND_NULL);
    }

    // Other rows, another width, a long column: laid out anew.
    struct Case {
        const char* name;
        int32_t rows;
        int32_t buflen;
        uint32_t type;
    } const cases[] = {
        {"another capacity", 2, 20, BT_CSTRING},
        {"another width", 4, 30, BT_CSTRING},
        {"a long column", 4, 16, BT_LONGCHAR},
    };
    // The dataset carries over from case to case, so each layout is compared with the one before:
    // the second case goes from 2 rows back to 4 as well as to a wider text. The long column comes
    // last because the code after the loop stores a long value in it.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        cd[1].cd_bindtype = static_cast<int32_t>(k.type);
        cd[1].cd_buflen = k.buflen;
        ASSERT_EQ(DS_ReuseFromColDesc(cd, 3, k.rows, &ds), ER_NONE);
        EXPECT_EQ(ds.ds_capacity, k.rows);
        EXPECT_EQ(ds.ds_cols[1].dc_type, k.type);
        // The width is not simply the declared length: a BT_CSTRING cell has one byte more for its
        // terminator, so 30 gives 31.
        EXPECT_EQ(ds.ds_cols[1].dc_width, DS_TypeWidth(k.type, static_cast<uint32_t>(k.buflen)));
        EXPECT_EQ(ds.ds_cols[1].dc_ind[0], IND_NULL);
    }
    // A long value in the block goes with it (LeakSanitizer checks).
    LongDataCell ld{5, strdup("hello")};
    // The cell holds only the length and the pointer; from here on the block belongs to the
    // dataset, and the test does not free it.
    memcpy(ds.ds_cols[1].dc_data, &ld, sizeof ld);
    ds.ds_cols[1].dc_ind[0] = IND_VALUE;
    ds.ds_nrows = 1;
    // Rows, types and widths are the same as in the last case, so only the long column forces the
    // new layout. The null pointer afterwards shows that the old cell was not carried over.
    ASSERT_EQ(DS_ReuseFromColDesc(cd, 3, 4, &ds), ER_NONE);
    LongDataCell after;
    memcpy(&after, ds.ds_cols[1].dc_data, sizeof after);
    EXPECT_EQ(after.ld_data, nullptr);
    EXPECT_EQ(ds.ds_cols[1].dc_ind[0], IND_NULL);
    EXPECT_EQ(DS_ReuseFromColDesc(cd, 3, -1, &ds), ER_GENERAL);
    DS_Free(&ds);
}

// Builds an integer row. Column and attribute are narrowed to 16 bits, so callers must stay within
// that range.
COLATTR ival(int col, int attr, int32_t v)
{
    COLATTR a{};
    a.ca_col = static_cast<int16_t>(col);
    a.ca_attr = static_cast<int16_t>(attr);
    a.ca_kind = CA_KIND_INT;
    a.ca_value.ival = v;
    return a;
}

// Builds a string row around the caller's pointer without copying it. Several rows can therefore
// share one string, and who frees it depends on the copy mode used later.
COLATTR sval(int col, int attr, char* s)
{
    COLATTR a{};
    a.ca_col = static_cast<int16_t>(col);
    a.ca_attr = static_cast<int16_t>(attr);
    a.ca_kind = CA_KIND_STRING;
    a.ca_value.str = s;
    return a;
}

// The statement's table: one heap row per packed row.
HASHTAB* table_of(const COLATTR* rows, int32_t n)
{
    HASHTAB* tab = hash_create(101, 4);
    for (int32_t i = 0; i < n; ++i) {
        // Each row gets its own allocation because free_table releases them one at a time. The
        // plain struct copy also carries over any string pointer, so the packed array is
        // afterwards freed without clearing its rows.
        auto* row = static_cast<COLATTR*>(std::malloc(sizeof(COLATTR)));
        *row = rows[i];
        // The key must be built from attribute and column just as the lookup builds it, or the row
        // is not found.
        uint32_t key = ColAttrKey(row->ca_attr, row->ca_col);
        hash_put(tab, &key, reinterpret_cast<uintptr_t>(row));
    }
    return tab;
}

void free_table(HASHTAB* tab)
{
    // The rows go first, while the table can still reach them; then the table itself.
    hash_walk(tab, ColAttrFree, nullptr);
    hash_free(tab);
}

// Column 0 holds an attribute's default, and a row equal to it is dropped. For attribute 10 the
// default is 2: column 1 also has 2 and goes, column 2 has 1 and stays. The negative attribute's
// three rows are skipped, so six rows become two.
TEST(ColAttr, DefaultsDropEqualRows)
{
    std::vector<COLATTR> raw = {ival(0, 10, 2), ival(1, 10, 2), ival(2, 10, 1),
                                ival(0, 13, -1), ival(1, 13, 5), ival(2, 13, 7)};
    for (int i = 3; i < 6; ++i)
        raw[i].ca_attr = -13;  // attribute 13 is not available
    int32_t count = -1;
    COLATTR* packed = nullptr;
    ASSERT_EQ(ColAttrPack(static_cast<int32_t>(raw.size()), raw.data(), &count, &packed, 0), ER_NONE);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(packed[0].ca_col, 0);
    EXPECT_EQ(packed[0].ca_value.ival, 2);
    EXPECT_EQ(packed[1].ca_col, 2);
    EXPECT_EQ(packed[1].ca_value.ival, 1);

    HASHTAB* tab = table_of(packed, count);
    std::free(packed);
    int32_t v = 0;
    EXPECT_EQ(ColAttrGet(tab, 10, 1, &v, nullptr, nullptr), 1);  // through the default
    EXPECT_EQ(v, 2);
    EXPECT_EQ(ColAttrGet(tab, 10, 2, &v, nullptr, nullptr), 1);
    EXPECT_EQ(v, 1);
    // No row was ever given for column 40, yet the default answers: the lookup does not know how
    // many columns exist.
    EXPECT_EQ(ColAttrGet(tab, 10, 40, &v, nullptr, nullptr), 1);
    EXPECT_EQ(ColAttrGet(tab, 13, 1, &v, nullptr, nullptr), 0);
    EXPECT_EQ(ColAttrGet(tab, 10, 1, nullptr, nullptr, nullptr), 0);  // no out of its kind
    EXPECT_EQ(ColAttrGet(tab, 10, 70000, &v, nullptr, nullptr), 0);  // not wrapped to column 4464
    EXPECT_EQ(ColAttrGet(nullptr, 10, 1, &v, nullptr, nullptr), 0);
    free_table(tab);
}

// The key alone is not trusted: the row filed under attribute 10 says attribute 11, so the lookup
// reports nothing instead of returning 4.
TEST(ColAttr, LookupChecksTheRowFound)
{
    COLATTR rows[] = {ival(1, 11, 4)};
    HASHTAB* tab = hash_create(101, 4);
    auto* row = static_cast<COLATTR*>(std::malloc(sizeof(COLATTR)));
    *row = rows[0];
    uint32_t key = ColAttrKey(10, 1);  // filed under another attribute
    hash_put(tab, &key, reinterpret_cast<uintptr_t>(row));
    int32_t v = 0;
    EXPECT_EQ(ColAttrGet(tab, 10, 1, &v, nullptr, nullptr), 0);
    free_table(tab);
}

TEST(ColAttr, StringsAndDoubles)
{
    char* shared = strdup("dbo");
    char* own = strdup("other");
    // Same text as the default but at another address, to show that column 3's row is kept.
    char* same_text = strdup("dbo");
    std::vector<COLATTR> raw = {sval(0, 16, shared), sval(1, 16, shared), sval(2, 16, own),
                                sval(3, 16, same_text)};
    COLATTR d0{}, d1{};
    // The column stays 0 from the initializer, which makes this row the default. The copy for
    // column 1 has the same value and is dropped.
    d0.ca_attr = 20;
    d0.ca_kind = CA_KIND_DOUBLE;
    d0.ca_value.dval = 1.5;
    d1 = d0;
    d1.ca_col = 1;
    raw.push_back(d0);
    raw.push_back(d1);

    // Duplicating mode: both lists own their strings.
    int32_t count = 0;
    COLATTR* packed = nullptr;
    ASSERT_EQ(ColAttrPack(static_cast<int32_t>(raw.size()), raw.data(), &count, &packed, CA_COPY_DUP), ER_NONE);
    // Strings are compared by address: only column 1's very pointer is dropped.
    ASSERT_EQ(count, 4);
    EXPECT_NE(packed[0].ca_value.str, shared);
    EXPECT_STREQ(packed[0].ca_value.str, "dbo");
    EXPECT_EQ(packed[2].ca_col, 3);
    EXPECT_EQ(packed[3].ca_kind, CA_KIND_DOUBLE);

    // The table now owns the duplicated strings and frees them with its rows. The originals in raw
    // stay valid for the second packing below.
    HASHTAB* tab = table_of(packed, count);
    std::free(packed);
    char* s = nullptr;
    EXPECT_EQ(ColAttrGet(tab, 16, 1, nullptr, &s, nullptr), 1);
    EXPECT_STREQ(s, "dbo");
    EXPECT_EQ(ColAttrGet(tab, 16, 2, nullptr, nullptr, nullptr), 0);  // row exists, no string out
    double d = 0;
    EXPECT_EQ(ColAttrGet(tab, 20, 5, nullptr, nullptr, &d), 1);
    EXPECT_EQ(d, 1.5);
    free_table(tab);

    // Handing-over mode: the packed rows take the strings they copy.
    ASSERT_EQ(ColAttrPack(static_cast<int32_t>(raw.size()), raw.data(), &count, &packed, 0), ER_NONE);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(packed[0].ca_value.str, shared);
    // Each string is freed once. The dropped row of column 1 held the same pointer as the default,
    // so nothing is left over from it, and the double row has nothing to free.
    for (int i = 0; i < count; ++i)
        ColAttrClear(&packed[i]);
    std::free(packed);
}

TEST(ColAttr, NothingToPack)
{
    COLATTR raw[] = {ival(0, 3, 1), ival(1, 3, 1)};
    raw[0].ca_attr = raw[1].ca_attr = -3;
    // Count and pointer start with values that are not empty, so the checks prove that both are
    // overwritten.
    int32_t count = 9;
    COLATTR* packed = raw;
    ASSERT_EQ(ColAttrPack(2, raw, &count, &packed, 0), ER_NONE);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(packed, nullptr);
    ASSERT_EQ(ColAttrPack(0, raw, &count, &packed, 0), ER_NONE);
    EXPECT_EQ(packed, nullptr);
    // A null list counts as empty whatever its length says, while a missing output argument is an
    // error.
    ASSERT_EQ(ColAttrPack(2, nullptr, &count, &packed, 0), ER_NONE);
    EXPECT_EQ(ColAttrPack(2, raw, nullptr, &packed, 0), ER_GENERAL);
    EXPECT_EQ(ColAttrPack(2, raw, &count, nullptr, 0), ER_GENERAL);
}

TEST(ColAttr, CompactStopsWhenTheOutputIsFull)
{
    COLATTR raw[] = {ival(0, 1, 0), ival(1, 1, 1), ival(2, 1, 2), ival(3, 1, 3)};
    // Without an output array the call only counts. All four rows remain, since the values 1, 2
    // and 3 differ from the default 0.
    EXPECT_EQ(ColAttrCompact(4, raw, 0, nullptr, 0), 4);  // counting only
    COLATTR out[2] = {};
    EXPECT_EQ(ColAttrCompact(4, raw, 2, out, 0), 2);
    EXPECT_EQ(out[1].ca_col, 1);
    // With an output array a capacity of 0 means full at once, not counting.
    EXPECT_EQ(ColAttrCompact(4, raw, 0, out, 0), 0);
    EXPECT_EQ(ColAttrCompact(-1, raw, 2, out, 0), 0);
}

TEST(ColAttr, LongListsKeepTheirCount)
{
    // More packed rows than a 16-bit count holds.
    std::vector<COLATTR> raw;
    // Each attribute has a default of -1 and 15000 columns with other values, so nothing is
    // dropped: 3 * 15001 = 45003 rows, above the signed 16-bit limit of 32767. Input order is
    // kept, which puts column 15000 of attribute 3 last.
    for (int attr = 1; attr <= 3; ++attr) {
        raw.push_back(ival(0, attr, -1));
        for (int col = 1; col <= 15000; ++col)
            raw.push_back(ival(col, attr, col));
    }
    int32_t count = 0;
    COLATTR* packed = nullptr;
    ASSERT_EQ(ColAttrPack(static_cast<int32_t>(raw.size()), raw.data(), &count, &packed, 0), ER_NONE);
    EXPECT_EQ(count, 45003);
    EXPECT_EQ(packed[45002].ca_col, 15000);
    EXPECT_EQ(packed[45002].ca_attr, 3);
    std::free(packed);
}

TEST(ColAttr, EqualCopyClear)
{
    COLATTR a{}, b{};
    a.ca_kind = b.ca_kind = CA_KIND_DOUBLE;
    // Doubles are compared by value, and NaN equals nothing, itself included, so a NaN row is
    // never taken as equal to its default.
    a.ca_value.dval = b.ca_value.dval = NAN;
    EXPECT_EQ(ColAttrEqual(&a, &b), 0);
    a.ca_value.dval = b.ca_value.dval = 2.0;
    EXPECT_EQ(ColAttrEqual(&a, &b), 1);
    // The stored value is untouched; the differing kind alone makes the rows unequal.
    b.ca_kind = CA_KIND_INT;
    EXPECT_EQ(ColAttrEqual(&a, &b), 0);
    EXPECT_EQ(ColAttrEqual(&a, nullptr), 0);

    COLATTR src = sval(1, 2, strdup("text"));
    COLATTR dst{};
    EXPECT_EQ(ColAttrCopy(&dst, &src, CA_COPY_DUP), &dst);
    EXPECT_NE(dst.ca_value.str, src.ca_value.str);
    // Clearing frees only the duplicate and nulls the pointer, so dst can take the next copy while
    // src keeps its own string.
    ColAttrClear(&dst);
    EXPECT_EQ(dst.ca_value.str, nullptr);
    // Both rows now show the same address, but only dst may be cleared; clearing src as well would
    // free the string twice.
    EXPECT_EQ(ColAttrCopy(&dst, &src, 0), &dst);  // ownership passes
    EXPECT_EQ(dst.ca_value.str, src.ca_value.str);
    ColAttrClear(&dst);
    EXPECT_EQ(ColAttrCopy(nullptr, &src, 0), nullptr);
    EXPECT_EQ(ColAttrCopy(&dst, nullptr, 0), nullptr);

    COLATTR num = ival(0, 1, 5);
    ColAttrClear(&num);  // not a string: left alone
    EXPECT_EQ(num.ca_value.ival, 5);
    EXPECT_EQ(ColAttrFree(0, nullptr, nullptr), 0);
}

// ---- Small agent records --------------------------------------------------

TEST(AgentRecords, MsgListFree)
{
    // The record itself is on the stack: the function releases what it points to, returns its
    // argument and keeps the code.
    MSGLIST empty{7, 0, nullptr};
    EXPECT_EQ(MsgListFree(&empty), &empty);
    EXPECT_EQ(empty.code, 7u);
    EXPECT_EQ(MsgListFree(nullptr), nullptr);

    MSGLIST list{2627, 3, static_cast<char**>(std::calloc(3, sizeof(char*)))};
    list.texts[0] = strdup("first");
    list.texts[2] = strdup("third");  // an error without a message leaves a null
    MsgListFree(&list);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.texts, nullptr);
    EXPECT_EQ(list.code, 2627u);
}

// Both functions release the texts and null the pointers, which is why a second call on the same
// record does no harm. Fields that are not texts, such as the timeout, keep their value.
TEST(AgentRecords, TextsAreReleased)
{
    JdbcStmt st{};
    st.js_sql = strdup("select 1");
    st.js_sqlScanned = strdup("select 1");
    EXPECT_EQ(StmtTextFree(&st), &st);
    EXPECT_EQ(st.js_sql, nullptr);
    EXPECT_EQ(st.js_sqlScanned, nullptr);
    StmtTextFree(&st);

    AgentConnectInfo ci{};
    ci.ci_dbhost = strdup("h");
    ci.ci_options = strdup("o");
    ci.ci_svtype = strdup("s");
    ci.ci_dbpath = strdup("p");
    ci.ci_dsn = strdup("d");
    ci.ci_dbopts = strdup("u");
    ci.ci_uid = strdup("user");
    ci.ci_pwd = strdup("secret");
    ci.ci_extra = strdup("x");
    ci.ci_clientName = strdup("prog");
    ci.ci_timeout = 99;
    EXPECT_EQ(AgentConnectInfoFree(&ci), &ci);
    EXPECT_EQ(ci.ci_pwd, nullptr);
    EXPECT_EQ(ci.ci_clientName, nullptr);
    EXPECT_EQ(ci.ci_timeout, 99);
    AgentConnectInfoFree(&ci);
}

// Only the used part of the data is copied: 3 + 2 = 5 bytes. Byte 5 still holds the 0x55 fill, so
// callers must go by the lengths and not compare whole records.
TEST(AgentRecords, XidCopy)
{
    XID src{};
    src.formatID = 0x1234;
    src.gtrid_length = 3;
    src.bqual_length = 2;
    std::memcpy(src.data, "gtrbq", 5);
    XID dst;
    std::memset(&dst, 0x55, sizeof dst);
    EXPECT_EQ(XidCopy(&dst, &src), 1);
    EXPECT_EQ(dst.formatID, 0x1234);
    EXPECT_EQ(dst.gtrid_length, 3);
    EXPECT_EQ(dst.bqual_length, 2);
    EXPECT_EQ(std::memcmp(dst.data, "gtrbq", 5), 0);
    EXPECT_EQ(static_cast<unsigned char>(dst.data[5]), 0x55);

    // Lengths from outside the valid range never copy past the data.
    src.gtrid_length = 1000;
    src.bqual_length = -7;
    EXPECT_EQ(XidCopy(&dst, &src), 1);
    EXPECT_EQ(dst.gtrid_length, 1000);
}

}  // namespace
