// The money rules of one invoice line: its total, and its discount given as
// an amount or as a percentage of quantity x price.
#pragma once

#include <cstdint>

#include "engine/base/Currency.h"

namespace belvane {

// Quantity x Price - Discount in 1/10,000, exact (the amounts come in
// already rounded to the unit). Raises the conversion error on overflow.
tarn::TCurrency ItemTotal(std::int64_t quantity, tarn::TCurrency price, tarn::TCurrency discount);

// The discount Percent of Quantity x Price stands for, left unrounded: the
// line keeps 2.997 for 10% of 3 x 9.99 and its total rounds only once.
double DiscountFromPercent(double percent, std::int64_t quantity, double price);

// Discount as a percentage of Quantity x Price; 0 when that product is 0,
// where no percentage means anything.
double PercentOfDiscount(double discount, std::int64_t quantity, double price);

}  // namespace belvane
