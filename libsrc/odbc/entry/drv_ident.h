// Identity of the build: the two libraries differ in their description text.
#pragma once

// The driver's description as the installer shows it.
const char* drv_description();
// 1 in the Unicode build, 0 in the ANSI build.
int drv_is_wide();
// The file name of the library the driver was loaded from
// ("libqorvadrvu.so", "libqorvadrv.so").
const char* drv_file_name();
