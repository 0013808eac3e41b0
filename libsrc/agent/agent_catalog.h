// The argument record of the agent's catalog operations (slots 25 to 34).
#pragma once
#include <cstdint>

// Strings in the slot's order (NUL-terminated 8-bit text, UTF-8 on wide
// connections; any may be null but the two table names of the foreign-key
// slot), then the 16-bit values of the special-columns slot (identifier
// type, scope, nullable) and the statistics slot (unique, accuracy). The
// caller owns the record; DRV_DDTables upper-cases the table-types string
// (the fourth) in place.
//
// ca_whereFound marks catalog and schema names (bit i for ca_str[i]) that,
// given empty, stand for the catalog or schema where the connection finds
// the object the call names (its own catalog; the schema its search for an
// unqualified name of the table finds it in), not for objects without one:
// on a database where every table has them an empty name matches nothing,
// and an application that passes one means that. Unmarked, an empty name
// matches only objects without one.
struct CatalogArgs {
    char* ca_str[6];
    int16_t ca_num[3];
    uint8_t ca_whereFound;
};
