// Recompression of a low-rank product A = U V^T (U: k columns of m
// values, V: k columns of n values), as cross approximation leaves it with
// more columns than the tolerance needs: U and V orthogonalized
// (A = Qu Ru Rv^T Qv^T), the small core Ru Rv^T split by its singular
// values, and the smallest of them dropped while what they hold stays
// below the tolerance relative to the whole (Frobenius norms).
#ifndef SURFCOEF_COMPRESSION_RECOMPRESSION_H
#define SURFCOEF_COMPRESSION_RECOMPRESSION_H

#include <vector>

using Columns = std::vector<std::vector<double>>;

// Replaces u and v by a product of as few columns as the tolerance allows;
// their product then differs from the old one by at most tolerance times
// its norm (up to rounding).
void recompress(Columns& u, Columns& v, double tolerance);

#endif
