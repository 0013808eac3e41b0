// Results of large values through unixODBC, both builds on PostgreSQL and
// H2: every value comes whole, byte for byte, whatever the result's total
// size, on every cursor type, in pieces and into bound buffers, and when the
// rest of the result is set aside for another statement; what the driver
// holds of them at once follows the size of a value, not the number of rows.
#include "e2e/large_values.h"

namespace {

using namespace zdx_large;

// Values of 1 KiB to 16 MiB, in results of a few rows and in results past
// what the driver keeps in memory, text and bytes, on every cursor type,
// read in pieces (text as 8-bit and as UTF-16), into bound buffers and set
// aside for another statement: every row comes, every byte as it was, and
// the driver's heap holds a few values and its bounded blocks, not the
// result (a static cursor kept 1,000 rows of 64 KiB in memory).
TEST_P(LargeResults, EveryCursorReadsEveryValueWhole)
{
    struct Way {
        Cursor cursor;
        Read read;
        bool wide;   // text read as SQL_C_WCHAR
    };
    const std::vector<Way> everyCursor = {{Cursor::Forward, Read::Pieces, false}, {Cursor::Static, Read::Pieces, true},
                                          {Cursor::Keyset, Read::Pieces, false},  {Cursor::Dynamic, Read::Pieces, false},
                                          {Cursor::Mixed, Read::Pieces, true},    {Cursor::Forward, Read::Bound, true},
                                          {Cursor::Static, Read::Bound, false},   {Cursor::Keyset, Read::Bound, false},
                                          {Cursor::Forward, Read::Aside, false},  {Cursor::Static, Read::Aside, false}};
    const std::vector<Way> someCursors = {{Cursor::Forward, Read::Pieces, false}, {Cursor::Static, Read::Bound, false},
                                          {Cursor::Keyset, Read::Pieces, false}, {Cursor::Mixed, Read::Pieces, true},
                                          {Cursor::Forward, Read::Aside, false}};
    const std::vector<Way> streamed = {{Cursor::Forward, Read::Pieces, false}, {Cursor::Forward, Read::Aside, true},
                                       {Cursor::Static, Read::Pieces, false}, {Cursor::Forward, Read::Bound, false}};
    struct Data {
        size_t n;
        int rows;
        const std::vector<Way>* ways;
    };
    const Data data[] = {
        {kKiB, 300, &everyCursor},      {kMiB, 5, &everyCursor},       {16 * kMiB, 2, &someCursors},
        {kKiB, 20000, &streamed},       {64 * kKiB, 2000, &streamed},
    };
    for (const Kind kind : {Kind::Text, Kind::Bytes}) {
        for (const Data& d : data) {
            Fill(kind, d.n, d.rows);
            for (const Way& w : *d.ways) {
                const SQLSMALLINT cType = kind == Kind::Bytes ? SQL_C_BINARY : w.wide ? SQL_C_WCHAR : SQL_C_CHAR;
                SCOPED_TRACE(std::string(kind == Kind::Bytes ? "bytes" : "text") + ", " + std::to_string(d.rows) +
                             " rows of " + std::to_string(d.n) + " bytes, " + CursorName(w.cursor) + ", " +
                             ReadName(w.read) + (cType == SQL_C_WCHAR ? " as UTF-16" : ""));
                // A few values, the rows read ahead and the VM's own arenas:
                // 128 MB of values of 64 KiB take no more than that.
                EXPECT_LT(ReadsEveryRow(kind, d.n, d.rows, w.cursor, w.read, cType), 6 * d.n + kBesideValues);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, LargeResults, ::testing::ValuesIn(zdx_e2e::AllTargets()), zdx_e2e::TargetName);

}  // namespace
