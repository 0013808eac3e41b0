// Build-time generator: reads the upper halves of the single-byte code pages
// from the C library's converters and writes them as C++ tables, so the driver
// never depends on the host's locale or converter files at run time.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iconv.h>

struct Page { const char* iconvName; const char* javaName; const char* alias; };

static const Page kPages[] = {
    {"WINDOWS-1250", "windows-1250", "cp1250"}, {"WINDOWS-1251", "windows-1251", "cp1251"},
    {"WINDOWS-1252", "windows-1252", "cp1252"}, {"WINDOWS-1253", "windows-1253", "cp1253"},
    {"WINDOWS-1254", "windows-1254", "cp1254"}, {"WINDOWS-1255", "windows-1255", "cp1255"},
    {"WINDOWS-1256", "windows-1256", "cp1256"}, {"WINDOWS-1257", "windows-1257", "cp1257"},
    {"WINDOWS-1258", "windows-1258", "cp1258"},
    {"ISO-8859-1", "ISO-8859-1", "latin1"},     {"ISO-8859-2", "ISO-8859-2", "latin2"},
    {"ISO-8859-5", "ISO-8859-5", "cyrillic"},   {"ISO-8859-7", "ISO-8859-7", "greek"},
    {"ISO-8859-9", "ISO-8859-9", "latin5"},     {"ISO-8859-15", "ISO-8859-15", "latin9"},
    {"KOI8-R", "KOI8-R", "koi8r"},              {"KOI8-U", "KOI8-U", "koi8u"},
    {"CP437", "IBM437", "cp437"},               {"CP850", "IBM850", "cp850"},
    {"CP866", "IBM866", "cp866"},
};

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    FILE* out = fopen(argv[1], "w");
    if (!out) return 1;
    fprintf(out, "// Generated at build time; do not edit.\n");
    fprintf(out, "static const PlatCodePage kCodePages[] = {\n");
    for (const Page& p : kPages) {
        iconv_t cd = iconv_open("UTF-16LE", p.iconvName);
        if (cd == (iconv_t)-1) {
            fprintf(stderr, "no converter for %s\n", p.iconvName);
            return 1;
        }
        fprintf(out, "  {\"%s\", \"%s\", {", p.javaName, p.alias);
        for (int b = 0x80; b <= 0xFF; ++b) {
            char in = static_cast<char>(b);
            unsigned char u[8] = {0};
            char* ip = &in;
            char* op = reinterpret_cast<char*>(u);
            size_t il = 1, ol = sizeof u;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            uint16_t unit = static_cast<uint16_t>(b);  // undefined bytes map to the C1 range
            // Pages with combining marks (1255, 1258) hold a letter back until
            // the converter is flushed.
            if (iconv(cd, &ip, &il, &op, &ol) != (size_t)-1 && iconv(cd, nullptr, nullptr, &op, &ol) != (size_t)-1 &&
                ol == sizeof u - 2)
                unit = static_cast<uint16_t>(u[0] | (u[1] << 8));
            fprintf(out, "%s0x%04X", (b & 7) ? "," : (b == 0x80 ? "\n    " : ",\n    "), unit);
        }
        fprintf(out, "}},\n");
        iconv_close(cd);
    }
    fprintf(out, "};\n");
    return fclose(out) == 0 ? 0 : 1;
}
