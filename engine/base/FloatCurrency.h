// Floats into currency: the one conversion the program's money, the
// dataset values and the fields share, so an amount reads as the same
// number of ten-thousandths wherever it is read.
//
// A double is taken as the decimal it stands for, its shortest form that
// reads back as the same double (2.997, 0.00015, -0.00005), and that
// decimal is rounded to 1/10,000 to the nearest value, halves to the even
// neighbour. Reading the decimal rather than the binary value makes a half
// of a unit round the same whichever side of it the binary value fell, and
// halves to even keep repeated sums of halves from drifting upwards.
#pragma once

#include "engine/base/Currency.h"

namespace tarn {

// Value in currency. False, leaving Result alone, for a value that is not
// finite or that the currency cannot hold.
bool TryFloatToCurr(double value, TCurrency& result);

// Amount x Factor / 10^Shift, exactly, rounded as above (Factor read as its
// decimal, so a rate of 8.25 or 0.1 is the rate it shows). Shift may be
// negative or zero. False for a Factor that is not finite or a result
// outside the currency range.
bool TryCurrTimesFloat(TCurrency amount, double factor, int shift, TCurrency& result);

}  // namespace tarn
