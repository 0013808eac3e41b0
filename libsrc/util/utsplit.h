// A list in one text, its items between separators (a class path, a list of
// jars): the items in order, empty ones left out.
#pragma once
#include <string>
#include <string_view>
#include <vector>

std::vector<std::string> s_split(std::string_view text, char separator);
