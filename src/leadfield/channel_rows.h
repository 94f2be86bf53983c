// The weights over node potentials of MEG channels: for channel c and node
// nd, mu0 times the sum over the channel's points of w n . H_nd(point), H
// the secondary field matrix of magnetic/magnetic.h (over the sources and
// with the kernel of magnetic/secondary_field.h). Flat
// triangles integrate over the smooth surface through their nodes, the
// curved elements of mesh/curved_edges.h with the potential linear over
// each, unless told to integrate over themselves, as that matrix does.
//
// The field is contracted with each channel's weights and normals as it is
// integrated, so the field matrix of the coil points (nodes x 3 points) is
// never formed; each coil point's term is the field matrix's kernel with
// the point's weight, the node weights applied to the sum of a channel's
// points, so over the elements themselves the rows equal those of the
// field matrix to rounding.
// Threads take chunks of channels, and each row sums its terms in the order
// of the elements, so the rows do not depend on the number of threads; the
// kernel runs along each chunk's coil points in vectors as wide as the
// processor has (SSE2, AVX2 or AVX-512).
//
// Borrows the mesh, the rule and the channels.
#ifndef SURFCOEF_LEADFIELD_CHANNEL_ROWS_H
#define SURFCOEF_LEADFIELD_CHANNEL_ROWS_H

#include <vector>

#include "engine/far_field_block.h"
#include "integration/gausspoint.h"
#include "leadfield/input_files.h"
#include "mesh/bemmesh.h"

// Adds the rows, numNodes() values per channel in channel order, into rows,
// with the loops on the given vector path, which must run (every path gives
// the same bits).
void addChannelRows(BEMesh& mesh, const GPStore& rule, const std::vector<CoilChannel>& channels,
                    bool flatTriangles, double* rows, VectorPath path = widestVectorPath());

#endif
