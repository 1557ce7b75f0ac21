// The height image of a mesh seen along y: the top of a box reads 255,
// edge-on faces cover nothing, the higher of two faces decides, and meshes
// without extent draw without dividing by zero.
#include "frame/bump_from_mesh.h"
#include "mesh/object3d.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace {

// A mesh of the given triangles (three corners each), one vertex per corner.
CObject3D *BumpMeshOf(const std::vector<CVector> &corners) {
    CObject3D *o = new CObject3D;
    const int n = (int)corners.size();
    o->Init(n, n / 3);
    for (int i = 0; i < n; i++) o->Vertices[i].Stok = corners[i];
    for (int f = 0; f < n / 3; f++) o->Faces[f].Init(3 * f, 3 * f + 1, 3 * f + 2);
    o->SetFaces();
    return o;
}

void BumpFree(CObject3D *o) {
    o->Free();
    delete o;
}

std::vector<unsigned char> BumpImage(CObject3D *o, int w, int h) {
    unsigned char *img = CreateBumpMapFromObject(o, w, h);
    EXPECT_NE(img, nullptr);
    std::vector<unsigned char> v(img, img + (size_t)w * h);
    free(img);
    return v;
}

// Two triangles covering the square x, z in [x0, x1] at height y.
void BumpSquare(std::vector<CVector> &c, float x0, float x1, float y) {
    c.push_back(MakeVector(x0, y, x0));
    c.push_back(MakeVector(x1, y, x0));
    c.push_back(MakeVector(x1, y, x1));
    c.push_back(MakeVector(x0, y, x0));
    c.push_back(MakeVector(x1, y, x1));
    c.push_back(MakeVector(x0, y, x1));
}

}  // namespace

TEST(BumpFromMesh, TopOfABoxReadsFullWhite) {
    CObject3D box;
    box.Cube(2, 2, 2);
    const std::vector<unsigned char> img = BumpImage(&box, 16, 16);
    // The last row and column are the bottom and right ends of the faces,
    // which the rasteriser never draws.
    for (int r = 0; r < 15; r++)
        for (int c = 0; c < 15; c++) EXPECT_EQ(img[(size_t)r * 16 + c], 255) << c << "," << r;
    box.Free();
}

TEST(BumpFromMesh, EdgeOnFacesCoverNothingAndTheHigherFaceDecides) {
    std::vector<CVector> flat;
    BumpSquare(flat, 0, 4, 1.0f);  // the lower surface (larger y)
    // A triangle shrunk to the point (8, 0, 8): it widens the box to 8 x 8
    // and to y = 0 and covers nothing.
    for (int k = 0; k < 3; k++) flat.push_back(MakeVector(8, 0, 8));
    std::vector<CVector> withWall = flat;
    // A wall in the plane x = 2: seen edge-on along y.
    withWall.push_back(MakeVector(2, 0, 0));
    withWall.push_back(MakeVector(2, 1, 4));
    withWall.push_back(MakeVector(2, 0, 4));
    CObject3D *a = BumpMeshOf(flat), *b = BumpMeshOf(withWall);
    const std::vector<unsigned char> ia = BumpImage(a, 32, 32), ib = BumpImage(b, 32, 32);
    EXPECT_EQ(ia, ib);
    EXPECT_EQ(ia[(size_t)10 * 32 + 10], 0);   // depth 2: the lowest surface
    EXPECT_EQ(ia[(size_t)31 * 32 + 31], 14);  // not covered: the clear depth's low byte
    BumpFree(a);
    BumpFree(b);

    // Two squares over the same pixels: the one at the smaller y wins,
    // whichever comes first.
    for (int order = 0; order < 2; order++) {
        std::vector<CVector> two;
        BumpSquare(two, 0, 4, order ? 0.0f : 2.0f);
        BumpSquare(two, 0, 4, order ? 2.0f : 0.0f);
        CObject3D *o = BumpMeshOf(two);
        const std::vector<unsigned char> img = BumpImage(o, 16, 16);
        EXPECT_EQ(img[(size_t)5 * 16 + 5], 255) << order;
        EXPECT_EQ(img[(size_t)12 * 16 + 3], 255) << order;
        BumpFree(o);
    }
}

TEST(BumpFromMesh, MeshesWithoutExtent) {
    EXPECT_EQ(CreateBumpMapFromObject(nullptr, 8, 8), nullptr);
    // Flat in y: the surface lies at the top depth.
    std::vector<CVector> flat;
    BumpSquare(flat, 0, 4, 3.0f);
    CObject3D *o = BumpMeshOf(flat);
    EXPECT_EQ(CreateBumpMapFromObject(o, 0, 8), nullptr);
    std::vector<unsigned char> img = BumpImage(o, 8, 8);
    EXPECT_EQ(img[(size_t)2 * 8 + 2], 255);
    BumpFree(o);
    // No extent across the image (a wall alone), and no vertex at all:
    // nothing covered.
    std::vector<CVector> wall = {MakeVector(2, 0, 0), MakeVector(2, 1, 4), MakeVector(2, 0, 4)};
    o = BumpMeshOf(wall);
    img = BumpImage(o, 8, 8);
    for (unsigned char v : img) EXPECT_EQ(v, 14);
    BumpFree(o);
    CObject3D empty;
    img = BumpImage(&empty, 4, 4);
    for (unsigned char v : img) EXPECT_EQ(v, 14);
}
