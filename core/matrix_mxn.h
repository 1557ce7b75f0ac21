// Dense m x n float matrices of the constraint solvers, with the Jacobian
// blocks of the joints and the two solvers (linear system, linear
// complementarity).
//
// Storage is row-major: element (r, c) is data[r * cols + c]. A record starts
// empty (rows = cols = 0, data null) and owns its storage.
//
// Sizing rule: every operation that writes a whole result into the matrix it
// is called on first sizes it to the result's shape (storage kept when the
// element count is unchanged, the shape always set) and zero-fills it; the
// operands are read afterwards, so the result must not be one of them.
#ifndef CORE_MATRIX_MXN_H
#define CORE_MATRIX_MXN_H

#include "core/maths.h"

struct CMatrix_MxN {
  float* data;
  int rows;
  int cols;

  CMatrix_MxN() : data(nullptr), rows(0), cols(0) {}
  ~CMatrix_MxN() { Free(); }
  // A record owns its storage: copy with Duplicate.
  CMatrix_MxN(const CMatrix_MxN&) = delete;
  CMatrix_MxN& operator=(const CMatrix_MxN&) = delete;

  float& at(int r, int c) { return data[r * cols + c]; }
  float at(int r, int c) const { return data[r * cols + c]; }

  // Lifetime and whole-matrix operations.
  // Sizes to r x c by the sizing rule; a negative or overflowing count gives
  // an empty matrix.
  void Init(int r, int c);
  void Free();
  void Id();                 // ones on the diagonal over the present shape
  void Zero();
  void Mul(float k);         // every element times k, in place
  void Swap(int a, int b);   // exchanges rows a and b
  void Duplicate(const CMatrix_MxN* m);
  void Load4x4(const CMatrix* m);
  void Load4x4(const CMatrix& m);

  // Element-wise operations and products (results sized by the rule).
  // Add, Sub and Mul leave the matrix untouched when the shapes do not fit.
  void Add(const CMatrix_MxN* m1, const CMatrix_MxN* m2);
  void Sub(const CMatrix_MxN* m1, const CMatrix_MxN* m2);
  void Neg(const CMatrix_MxN* m);
  void Div(const CMatrix_MxN* m, float k);
  void Mul(const CMatrix_MxN* m1, const CMatrix_MxN* m2);

  // Extraction and unit vectors.
  void Line(const CMatrix_MxN* m, int a);        // 1 x cols: row a of m
  void Column(const CMatrix_MxN* m, int i);      // rows x 1: column i of m
  void LEn(int n, int i, float x);               // 1 x n, element i = x
  void CEn(int n, int i, float x);               // n x 1, element i = x
  // New records that the caller frees and deletes.
  CMatrix_MxN* Transpose() const;
  CMatrix_MxN* TransposeSign() const;            // minus the transpose

  // Block copies into the matrix, no resizing; the block must lie inside
  // both matrices.
  void Patch(int a, int b, const CMatrix_MxN* m);
  void Patch(int a, int b, const CMatrix_MxN* m, int c, int d, int n, int w);

  // Inversion by elimination with partial pivoting. Without argument: a new
  // record (caller deletes), null when not square. A singular matrix gives
  // non-finite elements.
  CMatrix_MxN* Inverse() const;
  // The matrix becomes the inverse of m; untouched when m is not square.
  void Inverse(const CMatrix_MxN* m);
  // Recursive expansion along row 0; 0 when not square, 1 for 0 x 0.
  float Determinant() const;
  // A2 = A with column a replaced by the column vector u (row vector u for
  // the line form, row a replaced); Ainv2 = inverse of A2 updated from
  // Ainv (Sherman-Morrison).
  void InvExchangeColumn(int a, const CMatrix_MxN* A, const CMatrix_MxN* Ainv, const CMatrix_MxN* u,
                         CMatrix_MxN* A2, CMatrix_MxN* Ainv2);
  void InvExchangeLine(int a, const CMatrix_MxN* A, const CMatrix_MxN* Ainv, const CMatrix_MxN* u,
                       CMatrix_MxN* A2, CMatrix_MxN* Ainv2);

  // Constraint Jacobian blocks (sized by the rule). Columns 0-2 pair with a
  // body's angular terms, 3-5 with its linear terms; s is 1 for the first
  // body of a joint and -1 for the second.
  void Jacobian3(const CVector& r, float s);      // 3 x 6, ball joints
  void Jacobian(const CVector& r, float s);       // 4 x 6, rigid joints
  void JacobianPivot(const CVector& r, float s);  // 5 x 6, hinge joints
  void Jacobian2D(float x, float y, float s);     // 2 x 3
  void JacobianContact(const CVector& a, const CVector& b, const CVector& c, float s);  // 1 x 6

  // Solves this x = b (this n x n, b n x 1) by Gaussian elimination with
  // partial pivoting in scratch storage of the calling thread, grown to the
  // largest system that thread has solved. Returns tempmatrixmxn, the
  // thread's view of the solution, valid until its next solve (do not free
  // it), or null when the shapes do not fit, when n exceeds
  // RESOLVE_AXB_MAX_EQUATIONS or when the system is singular (a zero pivot
  // or a solution that is not finite). Threads solve independently; one
  // solve at a time per thread.
  CMatrix_MxN* ResolveAXB(const CMatrix_MxN* b) const;

  // Mixed linear complementarity problem by Lemke's complementary pivoting:
  // finds x, z, w with A x + C z + a = 0, w = D x + B z + b, z >= 0, w >= 0,
  // z_i w_i = 0. A is m x m invertible, C m x n, D n x m, B n x n, a m x 1,
  // b n x 1; x, z, w are written. Does not use the matrix it is called on;
  // the bool has no effect. Returns true when a complementary solution was
  // reached, false when the iteration limit or a failed pivot stopped it (z
  // and w then hold the last basis).
  bool ResolveLCP(const CMatrix_MxN* A, const CMatrix_MxN* C, const CMatrix_MxN* D, const CMatrix_MxN* B,
                  const CMatrix_MxN* a, const CMatrix_MxN* b, CMatrix_MxN* x, CMatrix_MxN* z, CMatrix_MxN* w,
                  bool unused);
};

// The largest system ResolveAXB takes, that of a 2D world at its table
// limits (512 jointed bodies, 512 joints: 3 x 512 + 2 x 512 unknowns); its
// scratch of n (n + 1) floats then takes 26 MB on the solving thread.
enum { RESOLVE_AXB_MAX_EQUATIONS = 2560 };

// The result record of ResolveAXB on the calling thread. It owns the
// solution storage, which it keeps from solve to solve; callers never
// release it.
extern thread_local CMatrix_MxN tempmatrixmxn;

#endif
