// The pair of cache files behind a cursor's rows once they outgrow memory:
// a data file (header, column layout, the rows' cells one after the other)
// and an index file with the data-file offset of every row, so that any
// range of rows is one lookup and one seek away.
//
// All numbers are little-endian 4-byte fields but the index's offsets, of
// 8 bytes (the data file grows past 4 GiB for large values). Rows are encoded in memory
// and written, or read and then decoded, in whole blocks through the
// streams' descriptors at explicit offsets (the streams' buffers and
// positions are not used, so callers must not write through them either):
// an append is three writes, a range of rows a few reads. Each routine
// returns non-zero on success and 0 on any failure (I/O, an unknown bind
// type, a row outside the file, no memory); a failure leaves the files as
// far as they were written.
#pragma once
#include <cstdint>
#include <cstdio>

struct DATASET;

constexpr int ROWIO_WRITE = 0;
constexpr int ROWIO_READ = 1;

// Mode ROWIO_WRITE starts the files from a dataset (at least one column and
// one row); mode ROWIO_READ re-creates ds from rows [first, first + count) of
// the files (count 0 or less: to the end), cut at the last stored row.
int rowio_ReadRange(int mode, FILE* data, FILE* index, DATASET* ds, int32_t first, int32_t count);
// Appends every row of ds to files that ROWIO_WRITE started. A dataset
// without rows succeeds without touching the files.
int rowio_Append(FILE* data, FILE* index, DATASET* ds);
// Rows stored in the files (the header's count), or -1 when it cannot be
// read; the tests check the header with it.
int32_t rowio_StoredRows(FILE* data);
