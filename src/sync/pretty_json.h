// Indented JSON for the console: two blanks per level, one member or element per line.
#pragma once

#include <string>

#include "json/writer.h"

namespace tav::sync {

// Scalars and keys in the program's compact forms; "[]" and "{}" for empty containers.
std::string pretty_json(const json::Value& v);
void write_pretty(json::Writer& w, const json::Value& v);

}  // namespace tav::sync
