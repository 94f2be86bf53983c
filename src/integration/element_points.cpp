/*
 * Holds the node-count check, so element_points.h needs no assertion header.
 */
#include "integration/element_points.h"

#include "assert/always_assert.h"

// When forElementType's default case calls this, the condition is already false.
void requireShapeFunctions(int nodes) { ALWAYS_ASSERT(nodes==3 || nodes==6 || nodes==10); }
