# Writes the kinds of value of the block reader (rowset/readkinds.inc) as a
# Java class, so that RowBlockReader numbers and lays them out as the fetch
# does.
#   cmake -DLIST=<readkinds.inc> -DOUT=<ReadKind.java> -P read_kinds_java.cmake
file(STRINGS "${LIST}" rows REGEX "^READ_KIND\\(")
set(code 0)
set(constants "")
set(ints "")
set(longs "")
set(held "")
foreach(row ${rows})
  if(NOT row MATCHES "^READ_KIND\\(([A-Z_]+), *([0-9]+), *([0-9]+), *([01])\\)")
    message(FATAL_ERROR "${LIST}: a row of another form: ${row}")
  endif()
  string(APPEND constants "    public static final int ${CMAKE_MATCH_1} = ${code};\n")
  list(APPEND ints ${CMAKE_MATCH_2})
  list(APPEND longs ${CMAKE_MATCH_3})
  if(CMAKE_MATCH_4)
    list(APPEND held true)
  else()
    list(APPEND held false)
  endif()
  math(EXPR code "${code} + 1")
endforeach()
if(code EQUAL 0)
  message(FATAL_ERROR "${LIST}: no kinds")
endif()
string(REPLACE ";" ", " ints "${ints}")
string(REPLACE ";" ", " longs "${longs}")
string(REPLACE ";" ", " held "${held}")
file(WRITE "${OUT}.tmp" "// Generated from libsrc/rowset/readkinds.inc when the driver is built; do not edit.
package zandorix.support;

/** The kinds of value RowBlockReader hands over, numbered as the driver's fetch numbers them. */
public final class ReadKind {
${constants}    public static final int COUNT = ${code};

    private static final byte[] INT_SLOTS = {${ints}};
    private static final byte[] LONG_SLOTS = {${longs}};
    private static final boolean[] HELD = {${held}};

    private ReadKind() {
    }

    private static int known(int kind) {
        if (kind < 0 || kind >= COUNT) throw new IllegalArgumentException(\"unknown column kind \" + kind);
        return kind;
    }

    /** Int slots a value of the kind takes. */
    public static int intSlots(int kind) {
        return INT_SLOTS[known(kind)];
    }

    /** Long slots a value of the kind takes. */
    public static int longSlots(int kind) {
        return LONG_SLOTS[known(kind)];
    }

    /** A long column's kind, whose values may stay in the reader. */
    public static boolean isHeld(int kind) {
        return HELD[known(kind)];
    }
}
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
