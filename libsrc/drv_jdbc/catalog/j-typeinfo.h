// The type-information result, read whole as soon as it is asked for: Java
// orders its rows by the Java type, and the mapping to ODBC types moves
// some of them, so the rows are put in the ODBC order (by DATA_TYPE, then
// by how closely the data source's type is that ODBC type: the type itself,
// a kindred type, a type merely carried as it; and for the types that take
// a length, one whose maximum length is known first) and filtered by the
// type the application sees before DRV_Fetch hands them out. Whoever takes
// the first row of a type thus gets the data source's own type for it.
#pragma once
#include <cstdint>
#include <vector>

// On a statement just set up with the type-information result (its row
// fix-up and js_typeFilter set): reads every row, maps, orders and filters
// them and keeps them as the statement's held rows, which DRV_Fetch hands
// out. closeness, when given, receives a CatalogCloseness per held row.
// 0 or the failing fetch's code (its message on the statement).
int JdbcHoldTypeRows(int32_t stmt, std::vector<uint8_t>* closeness);
