// Row versions: the digests that tell a changed row, and their text form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "rowset/dataset.h"
#include "scrs/cursor/scs_rvc.h"

namespace {

// One row of two counted text cells; a null pointer makes a NULL cell.
void row(DATASET* ds, const char* a, const char* b)
{
    ASSERT_EQ(DS_Init(ds, 2), 0);
    ds->ds_ncols = 2;
    for (int c = 0; c < 2; ++c) {
        ds->ds_cols[c].dc_type = BT_CHAR4;
        ds->ds_cols[c].dc_width = 12;
    }
    ASSERT_EQ(DS_AllocRows(ds, 1), 0);
    ds->ds_nrows = 1;
    const char* v[2] = {a, b};
    for (int c = 0; c < 2; ++c) {
        if (!v[c]) continue;
        const uint32_t n = static_cast<uint32_t>(strlen(v[c]));
        memcpy(ds->ds_cols[c].dc_data, &n, 4);
        memcpy(ds->ds_cols[c].dc_data + 4, v[c], n);
        ds->ds_cols[c].dc_ind[0] = IND_VALUE;
    }
}

std::string digest(const char* a, const char* b)
{
    DATASET ds{};
    row(&ds, a, b);
    uint8_t d[16];
    rvc_RowDigest(&ds, 0, 0, 2, d);
    DS_Free(&ds);
    char hex[33];
    rvc_Hex(d, 16, hex, sizeof hex, nullptr);
    return hex;
}

// Values that run together the same way, or an empty value and a NULL,
// are different rows.
TEST(RowVersions, DigestsTellValuesApartThatRunTogether)
{
    EXPECT_NE(digest("ab", "c"), digest("a", "bc"));
    EXPECT_NE(digest("", "x"), digest(nullptr, "x"));
    EXPECT_EQ(digest("ab", "c"), digest("ab", "c"));
    EXPECT_EQ(digest("ab", "c").size(), 32u);
}

TEST(RowVersions, HexTextKeepsToItsBuffer)
{
    const uint8_t bytes[16] = {0x00, 0x2A, 0xFF, 0x10};
    char text[33];
    uint32_t len = 0;
    rvc_Hex(bytes, 16, text, sizeof text, &len);
    EXPECT_EQ(len, 32u);
    EXPECT_EQ(std::string(text, 8), "002AFF10");
    char small[10];
    rvc_Hex(bytes, 16, small, sizeof small, &len);
    EXPECT_STREQ(small, "002AFF10");
    EXPECT_EQ(len, 8u);
}

}  // namespace
