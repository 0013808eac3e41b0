// Registry stand-in: string values read from an INI file whose sections are
// "HIVE\key\path" (matched without regard to case). The file is named by
// ZDX_REGISTRY, else /etc/zandorix/registry.ini.
#pragma once
#include <string>

constexpr const char* PLAT_HKLM = "HKEY_LOCAL_MACHINE";
constexpr const char* PLAT_HKCU = "HKEY_CURRENT_USER";
constexpr const char* PLAT_HKCR = "HKEY_CLASSES_ROOT";

// Path of the file the registry is read from.
std::string plat_reg_file();

// Reads value `name` of key `key` below `hive`. False when the file, the key
// or the value does not exist.
bool plat_reg_get(const char* hive, const char* key, const char* name, std::string* out);
