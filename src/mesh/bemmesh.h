// The boundary mesh: nested closed surfaces (boundaries), each separating an
// inner from an outer region, with a table of 20 region conductivities.
//
// BEMesh owns its boundary records, coordinates, element rows and node
// bitmask. BESubMesh presents consecutive boundaries of a parent mesh as a
// mesh of its own: it owns its node maps, boundary records and bitmask, and
// borrows the parent's element rows and coordinates (the parent must outlive
// it). Indices are 0-based in memory and 1-based in the mesh files.
#ifndef SURFCOEF_BEMMESH_H
#define SURFCOEF_BEMMESH_H

#include <cstdint>
#include <cstdio>

#include "assert/always_assert.h"

// Size of the region conductivity table; region numbers are 0..19.
constexpr int kNumRegions = 20;
// Bits 0..30 of a node's bitmask entry carry the boundaries.
constexpr int kMaxBoundaries = 31;
// The conductivity (S/m) of every region but 0 until an argument sets it:
// what the programs construct their mesh with.
constexpr double kDefaultConductivity = 0.2;

struct BEBoundary {
  int32_t first_elem;
  int32_t num_elem;
  int32_t inner_region;
  int32_t outer_region;
};

class BEMesh {
 public:
  int32_t m_bnum;
  int32_t m_enum;
  int32_t m_cnum;
  int32_t m_node_per_elem;
  double m_sigma[kNumRegions];
  BEBoundary* m_bndlist;
  double* m_coord;
  int** m_elem;
  int32_t* m_bndinfo;

  explicit BEMesh(double sig);
  virtual ~BEMesh();
  BEMesh(const BEMesh&) = delete;
  BEMesh& operator=(const BEMesh&) = delete;

  virtual int load(const char* name);
  virtual void getNodeCoord(int n, double& x, double& y, double& z);
  virtual void getElemCoord(int e, double* x, double* y, double* z);
  virtual int elemNode(int el, int nd);

  int numNodes() const { return m_cnum; }
  int numElements() const { return m_enum; }
  int nodesPerElem() const { return m_node_per_elem; }
  int numBoundaries() const { return m_bnum; }

  int** getBndElem(int b);
  int numBndElem(int b);
  int numBndNodes(int b);
  int getBndNode(int& st, int b);
  double outerSigBnd(int b);
  double innerSigBnd(int b);
  int setOuterSigBnd(int b, double sig);
  int setInnerSigBnd(int b, double sig);
  double outerSigNode(int nd);
  double innerSigNode(int nd);
  double averageSigNode(int nd);
  double outerSigElem(int el);
  double innerSigElem(int el);

  int save(const char* name);

  // Used inside the mesh subsystem and by its tests.
  int findSigmaRegion(double sig);
  void markBndNode(int n, int b);
  int readInfo(FILE* f);
  int readElements(FILE* f);
  int readCoords(FILE* f);
  int writeInfo(FILE* f);
  int writeElements(FILE* f);
  int writeCoords(FILE* f);
  static FILE* openInput(const char* name, const char* ext);
  static FILE* openOutput(const char* name, const char* ext);
  static char* nextDataLine(FILE* f);
};

class BESubMesh : public BEMesh {
 public:
  BEMesh& m_parent;
  int* m_fmap;
  int* m_imap;
  int32_t m_inum;

  BESubMesh(BEMesh& mesh, int first, int last);
  ~BESubMesh() override;

  int load(const char* name) override;
  void getNodeCoord(int n, double& x, double& y, double& z) override;
  void getElemCoord(int e, double* x, double* y, double* z) override;
  int elemNode(int el, int nd) override;

  int getForwardMapping(int n) {
    ALWAYS_ASSERT(n>=0 && n<m_cnum);
    return m_fmap[n];
  }
};

#endif
