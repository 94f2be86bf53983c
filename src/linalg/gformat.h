// The text that the "%g" conversion of printf gives a double (six
// significant digits, plain or exponent notation, trailing zeros removed,
// "nan", "-nan", "inf", "-inf", "-0"), written without printf.
#ifndef SURFCOEF_GFORMAT_H
#define SURFCOEF_GFORMAT_H

// The longest text formatG writes: "-1.23457e-308".
constexpr int kFormatGMaxLength = 13;

// The room formatG needs at out: it writes whole words, and the bytes past
// the text's end are scratch that the caller may overwrite.
constexpr int kFormatGRoom = 16;

// Writes the "%g" text of value at out (no terminating null; room for
// kFormatGRoom characters) and returns its end.
char* formatG(double value, char* out);

#endif
