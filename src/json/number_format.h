// The program's one way of writing a real number: shortest round-trip digits, always a real.
#pragma once

#include <string>

namespace tav::json {

// 10 -> "10.0", 1e16 -> "1e16", 1e-6 -> "1e-6", 0.001234 -> "0.001234", -0 -> "-0.0".
// Non-finite values have no JSON form; callers write null instead.
void append_f64(std::string& out, double v);
std::string format_f64(double v);

}  // namespace tav::json
