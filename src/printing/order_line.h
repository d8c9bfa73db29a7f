// The layout of one order line: name column, prices with two decimals, fixed width.
#pragma once

#include <cstddef>
#include <string>

#include "platform/result.h"
#include "printing/ticket_model.h"

namespace tav::printing {

// `value` rounded to hundredths from its exact binary value, ties to even ("0.12" for 0.125).
std::string two_decimals(double value);

// The main line of an order (UTF-8): the left part cut and padded to the column width, three
// spaces, then price and total. Fails when the column would be 65536 characters or wider.
Result<std::string> order_main_line(const Order& order, size_t max_length);

}  // namespace tav::printing
