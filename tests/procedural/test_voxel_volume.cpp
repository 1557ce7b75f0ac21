// Voxel volumes: the trilinear potential, closed and inward-wound meshes of
// voxel blobs and spheres, refused runs; the volume file in both entry
// layouts with its refusals; the smoothing kernel; and the volume built-ins
// run from scripts (through the scriptrun tool, and in this process where
// the scene's files are needed).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/prog.h"
#include "procedural/volum.h"
#include "procedural/volume_file.h"
#include "scene/wox.h"
#include "builtins/builtins_volumes.h"
#include "builtins/translate.h"
#include "script/script_diag.h"
#include "script/script_load.h"
#include "tests/procedural/iso_checks.h"

namespace {

// Fills an n x n x n byte volume with 255 strictly within r of the centre and 0 elsewhere. Index x
// + n * (y + n * z) runs x fastest and z slowest, the order CVolum and the file reader use too;
// the size_t casts keep the products out of int.
std::vector<unsigned char> Ball(int n, float cx, float cy, float cz, float r) {
    std::vector<unsigned char> v((size_t)n * n * n, 0);
    for (int z = 0; z < n; z++)
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++) {
                const float dx = x - cx, dy = y - cy, dz = z - cz;
                if (dx * dx + dy * dy + dz * dz < r * r) v[(size_t)x + n * (y + (size_t)n * z)] = 255;
            }
    return v;
}

// Runs one whole polygonization: volume, level, step, then Init before Calculate. V keeps its
// volume and mesh afterwards, so callers can read V.Object and V.Failure, run it again on the same
// V, and call Free once at the end.
IsoTriangles Polygonize(CVolum &V, const std::vector<unsigned char> &bytes, int n, float level, float step) {
    V.SetVolum(bytes.data(), n);
    V.SetEquipotentielle(level, 1e-4f);
    V.Step = step;
    V.Init();
    V.Calculate();
    return FromMesh(V.Object);
}

TEST(VoxelVolume, TrilinearPotential) {
    // 3 x 3 x 3 bytes with distinct values: v = x + 3y + 9z (times 9).
    std::vector<unsigned char> b(27);
    // The largest byte is 9 x 26 = 234, so none wraps. One voxel along x, y or z is worth 9, 27 or
    // 81, so swapped axes would show: half a voxel gives 4.5 along x, 13.5 along y and 40.5 along
    // z.
    for (int i = 0; i < 27; i++) b[(size_t)i] = (unsigned char)(9 * i);
    CVolum V;
    V.SetVolum(b.data(), 3);
    struct Case {
        float x, y, z, want;
    } cases[] = {
        {0, 0, 0, 0},          {1, 1, 1, 9 * 13},        {2, 2, 2, 9 * 26},      {0.5f, 0, 0, 4.5f},
        {0, 0.5f, 0, 13.5f},   {0, 0, 0.5f, 40.5f},      {0.25f, 0.5f, 0.75f, 9 * (0.25f + 1.5f + 6.75f)},
        {1.5f, 1.5f, 1.5f, 9 * (1.5f + 4.5f + 13.5f)},
    };
    for (const Case &c : cases) EXPECT_NEAR(V.Potentiel(MakeVector(c.x, c.y, c.z)), c.want, 1e-3f) << c.x << c.y << c.z;
    // Halfway between 0 and 255 along x.
    std::vector<unsigned char> h(8, 0);
    // In a side of 2 the odd indices are the voxels with x = 1, so the potential varies along x
    // alone and the y and z of the probes below make no difference.
    h[1] = h[3] = h[5] = h[7] = 255;
    V.SetVolum(h.data(), 2);
    EXPECT_FLOAT_EQ(V.Potentiel(MakeVector(0.5f, 0.3f, 0.9f)), 127.5f);
    // Outside the volume the point is clamped to it.
    EXPECT_FLOAT_EQ(V.Potentiel(MakeVector(-4, 0, 0)), 0.0f);
    // x = 9 is brought back to the last voxel, x = 1, which holds 255; the probe at -4 above falls
    // back to x = 0, which holds 0.
    EXPECT_FLOAT_EQ(V.Potentiel(MakeVector(9, 0, 0)), 255.0f);
    V.Free();
}

TEST(VoxelVolume, BlobIsClosedAndWoundIntoTheSolid) {
    const int n = 16;
    std::vector<unsigned char> b((size_t)n * n * n, 0);
    // The list mixes voxels sharing a face, voxels touching only across an edge or corner, and a
    // last pair two columns away from the rest, so the surface has several shapes to close around.
    const int blob[][3] = {{6, 6, 6}, {7, 6, 6}, {8, 6, 6}, {7, 7, 6}, {7, 7, 7}, {7, 8, 7}, {6, 7, 8}, {9, 9, 9}, {9, 9, 8}};
    for (auto &p : blob) b[(size_t)p[0] + n * (p[1] + (size_t)n * p[2])] = 255;
    CVolum V;
    // Level 15.1 lies close to the empty side: between a 255 voxel and an empty neighbour the
    // potential crosses it at 1 - 15.1 / 255, about 0.94 of the way out. The pair at x = 9
    // therefore stays separate from the voxel at x = 7.
    IsoTriangles t = Polygonize(V, b, n, 15.1f, 1.0f);
    ASSERT_GT(t.f.size(), 20u);
    EXPECT_EQ(V.Failure, 0);
    EXPECT_STREQ(V.Object.Name, "Volum");
    const IsoTriangles w = Welded(t);
    EXPECT_EQ(OpenEdges(w), 0);
    // A negative signed volume is the sign of faces wound into the solid; the sphere test negates
    // the same measure to get a positive volume.
    EXPECT_LT(SignedVolume(w), 0.0);
    for (const CVector &p : t.v) {
        EXPECT_GE(p.x, 0.0f);
        EXPECT_LE(p.x, (float)(n - 2));
    }
    V.Free();
    EXPECT_EQ(V.N, 0);
    EXPECT_EQ(V.volume, nullptr);
}

TEST(VoxelVolume, SphereVolumeWithinOneVoxelLayer) {
    const int n = 40;
    const float r = 12.0f;
    // The ball spans about 7.1 to 31.6 on the axes, well inside indices 0 to 39, so its surface
    // never meets the border of the volume and can close. The fractional centre keeps it from
    // being symmetric about the lattice.
    const std::vector<unsigned char> b = Ball(n, 19.3f, 19.6f, 19.1f, r);
    CVolum V;
    for (float step : {1.0f, 2.0f}) {
        const IsoTriangles w = Welded(Polygonize(V, b, n, 127.5f, step));
        EXPECT_EQ(OpenEdges(w), 0) << step;
        const double volume = -SignedVolume(w), exact = 4.0 / 3.0 * M_PI * r * r * r;
        // The tolerance is the sphere's area times half a step: 4 pi x 144 x 0.5 is about 905 at
        // step 1 and twice that at step 2, against an exact volume of about 7238.
        EXPECT_NEAR(volume, exact, 4.0 * M_PI * r * r * 0.5 * step) << step;
    }
    V.Free();
}

TEST(VoxelVolume, UniformOrRefusedRunsGiveEmptyMeshes) {
    const int n = 8;
    std::vector<unsigned char> b((size_t)n * n * n, 100);
    CVolum V;
    // The levels lie on, below and above the uniform value 100. None gives a surface, yet Failure
    // stays 0: an empty result is not a refusal, which the cases below report as 2.
    for (float level : {100.0f, 99.0f, 101.0f}) {
        Polygonize(V, b, n, level, 1.0f);
        EXPECT_EQ(V.Object.nFaces, 0);
        EXPECT_EQ(V.Failure, 0);
    }
    const std::vector<unsigned char> ball = Ball(n, 3.5f, 3.5f, 3.5f, 2.0f);
    // Steps that are not positive numbers, or give more rows than the
    // sharing table holds, are refused with an empty mesh.
    for (float step : {0.0f, -1.0f, NAN, INFINITY, 1e-3f}) {
        Polygonize(V, ball, n, 127.5f, step);
        EXPECT_EQ(V.Object.nFaces, 0) << step;
        EXPECT_EQ(V.Failure, 2) << step;
    }
    // The same object works again after five refusals, so a refused run leaves no lasting failure.
    // This also puts faces in the mesh, which the run without a volume below has to empty.
    Polygonize(V, ball, n, 127.5f, 1.0f);
    EXPECT_GT(V.Object.nFaces, 0);
    V.SetVolum(nullptr, 0);
    V.Calculate();
    EXPECT_EQ(V.Failure, 2);
    EXPECT_EQ(V.Object.nFaces, 0);
    V.Free();
}

// --- Volume files ------------------------------------------------------------

struct Row {
    std::vector<uint16_t> z;
};

// Writes the low 16 bits of v, low byte first. Put32 and PutF are built on it, so the files come
// out little-endian whatever the host's own order.
void Put16(std::vector<unsigned char> &f, uint32_t v) {
    f.push_back((unsigned char)(v & 0xff));
    f.push_back((unsigned char)(v >> 8));
}
void Put32(std::vector<unsigned char> &f, uint32_t v) {
    Put16(f, v & 0xffff);
    Put16(f, v >> 16);
}
void PutF(std::vector<unsigned char> &f, float v) {
    // The float's bits are copied into an integer, so the box values reach the file exactly and
    // can be compared with EXPECT_EQ after reading.
    uint32_t u;
    memcpy(&u, &v, 4);
    Put32(f, u);
}

// A volume file of side r whose row (x, y) is rows(x, y), in the 4-byte
// entry layout (exact magic) or the 2-byte one.
template <class F>
std::vector<unsigned char> VolumeFile(int r, bool exact, F rows, const float box[6]) {
    // The header takes 13 bytes of magic, 4 of side and 24 of box, so the side starts at byte 13
    // and the first row's count at byte 41; tests below patch both places. Rows follow with y
    // running fastest inside x.
    std::vector<unsigned char> f;
    const char *magic = exact ? VOLUME_FILE_MAGIC : "QVTv0.9(c)XXX";
    f.insert(f.end(), magic, magic + 13);
    Put32(f, (uint32_t)r);
    for (int a = 0; a < 6; a++) PutF(f, box[a]);
    for (int x = 0; x < r; x++)
        for (int y = 0; y < r; y++) {
            const std::vector<uint16_t> z = rows(x, y);
            // The count covers single entries, not pairs, and has 16 bits, so a row can announce
            // at most 65535 of them.
            Put16(f, (uint32_t)z.size());
            for (size_t e = 0; e < z.size(); e++) {
                Put16(f, z[e]);
                if (exact) {
                    // In the 4-byte layout two more bytes follow each entry, and one further byte
                    // follows the first entry of a row. A row of 4 entries takes 2 + 4 x 4 + 1 =
                    // 19 bytes here and 2 + 4 x 2 = 10 in the other layout. The fillers are
                    // non-zero, so a reader that took them for entries or counts would go wrong
                    // visibly.
                    Put16(f, 0xbeef);
                    if (e == 0) f.push_back(0x5a);
                }
            }
        }
    return f;
}

const float kBox[6] = {-2.0f, -1.0f, 0.5f, 3.0f, 4.0f, 5.5f};

// Entries pair up as start and end, with the end left out. Both are limited to side - 1 before
// filling, so at side 8 the pair (0, 8) becomes (0, 7) and leaves z = 7 empty. An entry without a
// partner is dropped.
std::vector<uint16_t> Pattern(int x, int y) {
    if (x == 1 && y == 2) return {2, 5, 7, 7};        // z 2..4; (7, 7) nothing
    if (x == 3 && y == 3) return {0, 8, 4};           // end clamped to 7 (z 0..6); odd 4 ignored
    if (x == 0 && y == 0) return {5, 5};              // nothing
    if (x == 2 && y == 5) return {6, 65535};          // z 6 only
    return {};
}

unsigned Voxel(const VolumeFileContent &c, int x, int y, int z) {
    return c.voxels[(size_t)x + (size_t)c.rez * (y + (size_t)c.rez * z)];
}

TEST(VolumeFile, BothLayoutsFillTheRunsAndKeepTheBox) {
    for (bool exact : {true, false}) {
        const std::vector<unsigned char> f = VolumeFile(8, exact, Pattern, kBox);
        VolumeFileContent c;
        // Passing -1 accepts whatever side the file states; a side of 0 or more must match it, as
        // the OTHER_SIDE case in the next test shows. On success the caller owns c.voxels and
        // releases it with free.
        ASSERT_EQ(ReadVolumeFile(f.data(), f.size(), -1, &c), VOLUME_FILE_OK) << exact;
        ASSERT_EQ(c.rez, 8);
        for (int a = 0; a < 3; a++) {
            EXPECT_EQ(c.mini[a], kBox[a]);
            EXPECT_EQ(c.maxi[a], kBox[3 + a]);
        }
        // Expected voxels are keyed by linear index x + 8 * (y + 8 * z): 3 + 7 + 1 = 11 of the
        // 512. Walking all 512 also catches a stray voxel, such as one written by an empty pair.
        std::map<int, unsigned> want;  // filled voxels
        for (int z = 2; z < 5; z++) want[1 + 8 * (2 + 8 * z)] = 255;
        for (int z = 0; z < 7; z++) want[3 + 8 * (3 + 8 * z)] = 255;
        want[2 + 8 * (5 + 8 * 6)] = 255;
        int filled = 0;
        for (int i = 0; i < 512; i++) {
            const unsigned v = c.voxels[i];
            filled += v != 0;
            EXPECT_EQ(v, want.count(i) ? 255u : 0u) << exact << " voxel " << i;
        }
        EXPECT_EQ(filled, (int)want.size());
        EXPECT_EQ(Voxel(c, 3, 3, 7), 0u);
        free(c.voxels);
    }
}

TEST(VolumeFile, TruncatedOddAndOtherSidesAreRefused) {
    for (bool exact : {true, false}) {
        const std::vector<unsigned char> f = VolumeFile(6, exact, [](int x, int y) { return Pattern(x, y); }, kBox);
        // Every cut of the file is refused (some row or the header is short).
        for (size_t cut = 0; cut < f.size(); cut++) {
            VolumeFileContent c;
            EXPECT_EQ(ReadVolumeFile(f.data(), cut, -1, &c), VOLUME_FILE_SHORT) << cut;
            EXPECT_EQ(c.voxels, nullptr);
        }
        VolumeFileContent c;
        EXPECT_EQ(ReadVolumeFile(f.data(), f.size(), 7, &c), VOLUME_FILE_OTHER_SIDE);
        EXPECT_EQ(ReadVolumeFile(f.data(), f.size(), 6, &c), VOLUME_FILE_OK);
        free(c.voxels);
    }
    // Sides without voxels, or whose square no int holds, are refused; a
    // large side whose rows the bytes cannot hold is short; both before
    // anything is allocated. A side of 1 reads its one row.
    struct SideCase {
        int32_t side;
        VolumeFileStatus status;
    } sides[] = {{-1, VOLUME_FILE_BAD_SIDE},      {-5, VOLUME_FILE_BAD_SIDE},
                 {0, VOLUME_FILE_BAD_SIDE},       {46341, VOLUME_FILE_BAD_SIDE},
                 {0x7fffffff, VOLUME_FILE_BAD_SIDE}, {(int32_t)0x80000000, VOLUME_FILE_BAD_SIDE},
                 {513, VOLUME_FILE_SHORT},        {1291, VOLUME_FILE_SHORT},
                 {1, VOLUME_FILE_OK}};
    // 46341 squared is 2147488281, just past the largest int, so that side is bad in itself. 1291
    // is the first side whose cube passes an int (2151685171) while its square still fits, and it
    // is merely short: the limit is on the number of rows, not of voxels.
    for (const SideCase &k : sides) {
        std::vector<unsigned char> f = VolumeFile(2, true, Pattern, kBox);
        const uint32_t u = (uint32_t)k.side;
        // Overwrites only the side, low byte first, and leaves the rows of a side 2 file in place.
        // With side 1 just the first row is needed, and the bytes left after it are no error.
        for (int b = 0; b < 4; b++) f[13 + b] = (unsigned char)(u >> (8 * b));
        VolumeFileContent c;
        EXPECT_EQ(ReadVolumeFile(f.data(), f.size(), -1, &c), k.status) << k.side;
        if (k.status == VOLUME_FILE_OK) {
            EXPECT_EQ(c.rez, 1);
        }
        // A refused read leaves voxels null, and free does nothing with null, so this line serves
        // both outcomes.
        free(c.voxels);
    }
    // A side past 512 whose rows are all there is read.
    {
        const int big = 600;
        std::vector<unsigned char> f = VolumeFile(2, false, [](int, int) { return std::vector<uint16_t>{}; }, kBox);
        // Each row needs at least its two-byte count, so 600 x 600 zero counts after the 41-byte
        // header make a complete file of 720041 bytes with no filled voxel. Reading it still
        // yields 216,000,000 voxels.
        f.resize(41 + 2 * (size_t)big * big, 0);
        for (int b = 0; b < 4; b++) f[13 + b] = (unsigned char)((uint32_t)big >> (8 * b));
        VolumeFileContent c;
        EXPECT_EQ(ReadVolumeFile(f.data(), f.size(), -1, &c), VOLUME_FILE_OK);
        EXPECT_EQ(c.rez, big);
        free(c.voxels);
    }
    // A row announcing far more entries than the file holds.
    std::vector<unsigned char> f = VolumeFile(2, false, [](int, int) { return std::vector<uint16_t>{}; }, kBox);
    // The first row now announces 65535 entries, while only the 6 bytes of the other three counts
    // follow it.
    f[41] = 0xff, f[42] = 0xff;
    VolumeFileContent c;
    EXPECT_EQ(ReadVolumeFile(f.data(), f.size(), -1, &c), VOLUME_FILE_SHORT);
}

TEST(VolumeFile, LongRowsAreReadWhole) {
    // 3,000 entries in one row (more than 2,048): pairs (2k, 2k + 1) of a
    // 4-voxel side fill z 0 and 2 (the rest clamp to (3, 3), empty).
    auto rows = [](int x, int y) {
        std::vector<uint16_t> z;
        if (x == 1 && y == 1)
            for (int e = 0; e < 3000; e++) z.push_back((uint16_t)(e < 4 ? e : 3000));
        return z;
    };
    // The long row is followed by ten more rows. If reading stopped partway through it, the
    // entries left over would be taken for the counts of those rows.
    const std::vector<unsigned char> f = VolumeFile(4, true, rows, kBox);
    VolumeFileContent c;
    ASSERT_EQ(ReadVolumeFile(f.data(), f.size(), -1, &c), VOLUME_FILE_OK);
    EXPECT_EQ(Voxel(c, 1, 1, 0), 255u);
    EXPECT_EQ(Voxel(c, 1, 1, 1), 0u);
    EXPECT_EQ(Voxel(c, 1, 1, 2), 255u);
    EXPECT_EQ(Voxel(c, 1, 1, 3), 0u);
    free(c.voxels);
}

TEST(VolumeSmoothing, KernelAndSingleVoxel) {
    // The kernel is 7 x 7 x 7 with its centre at (3, 3, 3). A weight is sqrt(1 - d / 3) at
    // distance d and 0 from distance 3 on, except for the centre, which weighs 5. The neighbours
    // add up to about 47.55, which gives 52.55 in all.
    EXPECT_NEAR(VolumeSmoothWeightSum(), 52.55f, 0.01f);
    const float *w = VolumeSmoothWeights();
    EXPECT_EQ(w[3 + 7 * 3 + 49 * 3], 5.0f);
    EXPECT_EQ(w[0], 0.0f);                             // the corner, distance > 3
    EXPECT_EQ(w[6 + 7 * 3 + 49 * 3], 0.0f);            // distance 3
    EXPECT_FLOAT_EQ(w[4 + 7 * 3 + 49 * 3], std::sqrt(1.0f - 1.0f / 3.0f));
    const int n = 11;
    std::vector<unsigned char> b((size_t)n * n * n, 0);
    b[5 + n * (5 + n * 5)] = 255;
    unsigned char *s = VolumeSmooth(b.data(), n);
    ASSERT_NE(s, nullptr);
    // The result is cut, not rounded. The centre is 255 x 5 / 52.55 = 24.26, stored as 24; a
    // direct neighbour is 255 x 0.816 / 52.55 = 3.96, stored as 3 where rounding would give 4.
    EXPECT_EQ(s[5 + n * (5 + n * 5)], (unsigned char)(int)(255.0f * 5.0f / VolumeSmoothWeightSum()));
    EXPECT_EQ(s[5 + n * (5 + n * 5)], 24);
    EXPECT_EQ(s[6 + n * (5 + n * 5)], (unsigned char)(int)(255.0f * std::sqrt(2.0f / 3.0f) / VolumeSmoothWeightSum()));
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[8 + n * (5 + n * 5)], 0);  // distance 3
    free(s);
    // A full volume comes out darker at its faces than inside.
    std::vector<unsigned char> full((size_t)n * n * n, 255);
    s = VolumeSmooth(full.data(), n);
    // At the middle the kernel spans 2 to 8 and lies wholly inside the volume; 254 is allowed
    // because the cut can lose one. At the corner only the part of the kernel inside the volume
    // contributes, but the sum is still divided by the full 52.55, which gives about 82.
    EXPECT_GE(s[5 + n * (5 + n * 5)], 254);
    EXPECT_LT(s[0], 100);
    free(s);
}

// --- Built-ins from scripts ------------------------------------------------

// Runs a script with scriptrun and returns its globals by name.
std::map<std::string, std::string> RunScript(const std::string &body, const std::string &globals) {
    // mkdtemp writes the final name into this array, so it has to be a writable copy and not a
    // pointer to a literal.
    char dir[] = "/tmp/voxelXXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/s.txt";
    FILE *f = fopen(path.c_str(), "w");
    fprintf(f, "{\n%s\nvoid OPEN()\n{\n%s\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n", globals.c_str(), body.c_str());
    fclose(f);
    // Error output is merged into the pipe, so a message from the tool arrives as a line without "
    // = " and fails the test with its text.
    const std::string cmd = std::string(ENGINE_BINARY_DIR) + "/tools/scriptrun " + path + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    std::map<std::string, std::string> out;
    char line[4096];
    while (p && fgets(line, sizeof line, p)) {
        std::string s(line);
        const size_t eq = s.find(" = ");
        if (eq == std::string::npos) {
            ADD_FAILURE() << "scriptrun: " << s;
            continue;
        }
        // The length is last - (eq + 3) + 1, where last is the final character before the line
        // end. For "r = 0" eq is 1 and last is 4, so one character, "0", is kept.
        out[s.substr(0, eq)] = s.substr(eq + 3, s.find_last_not_of("\r\n") - eq - 2);
    }
    EXPECT_EQ(p ? pclose(p) : -1, 0);
    // The script goes first, since rmdir only removes an empty directory.
    remove(path.c_str());
    rmdir(dir);
    return out;
}

// One scriptrun process runs both scripts (in that order); the tests read
// its globals.
class VolumeBuiltins : public ::testing::Test {
  protected:
    // Filled once for the suite and read by its tests. Looking up a name that was not printed
    // yields an empty string, so the comparison fails with the name in view.
    static std::map<std::string, std::string> g;
    static void SetUpTestSuite() {
        const std::string globals =
        "int r;\nint bad;\nint cubeIn;\nint cubeEdge;\nint cubeNone;\nint lineA;\nint lineEnd;\nint lineNone;\n"
        "int ballIn;\nint ballOut;\nint ballNone;\nint add;\nint sub;\nint adds;\nint subs;\nint subsKept;\n"
        "int smooth;\nint smoothNear;\nint rez;\nint peekOut;\nvector a;\nvector b;\nvector m;\nfloat mx;\nfloat Mz;\nint farLo;\nint farHi;\nint diag;\nint offDiag;\nint huge;\n"
        "int e1;\nint e2;\nint e3;\nint e4;\nint e5;\nint e6;\nint e7;\nint e8;\nint e9;\nint e10;\nint e11;\n"
        "int s0;\nint s255;\nint sEq;\nint t0;\nint up;\nint up2;\nint d1;\nint d2;\nint d3;\nint d4;\n"
        "int revStart;\nint revMid;\nint revEnd;\nint revFarLo;\nint revFarHi;\n"
        "int made;\nint madeRez;\nfloat madeMin;\nfloat madeMax;\nint upEmpty;\nint countEmpty;\n"
        "int bigNew;\nint bigMade;\nint bigRez;\n";
        // The steps share state, so their order matters. The first half works on volumes 0 to 3 of
        // side 16, and each boolean starts from what the previous one left in volume 3. The second
        // volumInit opens the error cases and blends on side 8. The volumFree before the end lets
        // volumes of side 600 follow.
        const std::string body = R"(
r=volumInit();
r=r+volumNew(0,16);
r=r+volumNew(1,16);
r=r+volumNew(2,16);
r=r+volumNew(3,16);
a.x=2; a.y=2; a.z=2; b.x=5; b.y=6; b.z=7;
r=r+volumCube(0,a,b,300);
cubeIn=volumPeek(0,4,5,6);
cubeEdge=volumPeek(0,5,5,6);
b.x=2; b.y=2; b.z=2;
volumCube(1,a,b,255);
cubeNone=volumPeek(1,2,2,2);
a.x=10; a.y=1; a.z=1; b.x=14; b.y=1; b.z=1;
volumLine(1,a,b,200);
lineA=volumPeek(1,10,1,1);
lineEnd=volumPeek(1,14,1,1);
volumLine(1,a,a,77);
lineNone=volumPeek(1,10,1,1);
a.x=8; a.y=8; a.z=8;
volumSphere(2,a,3,255);
ballIn=volumPeek(2,10,8,8);
ballOut=volumPeek(2,11,8,8);
volumSphere(3,a,0,255);
ballNone=volumPeek(3,8,8,8);
volumPoke(3,1,1,1,200);
volumPoke(2,1,1,1,100);
volumBoolAdd(3,2,2);
add=volumPeek(3,8,8,8);
volumPoke(3,1,1,1,200);
volumPoke(2,1,1,1,100);
volumBoolSub(3,3,2);
sub=volumPeek(3,1,1,1);
volumBoolAddStrict(3,2,1);
adds=volumPeek(3,8,8,8);
volumPoke(1,8,8,8,9);
volumBoolSubStrict(3,2,1);
subs=volumPeek(3,8,8,8);
subsKept=volumPeek(3,9,8,8);
volumClear(3);
volumPoke(3,8,8,8,255);
volumSmooth(3);
smooth=volumPeek(3,8,8,8);
smoothNear=volumPeek(3,9,8,8);
rez=volumGetDimension(3);
peekOut=volumPeek(3,16,0,0);
volumSetMin(2,-3,-4,-5);
volumSetMax(2,6,7,8);
volumGetMin(2,m);
mx=m.x;
volumGetMax(2,m);
Mz=m.z;
a.x=-100000; a.y=12; a.z=12; b.x=100000; b.y=12; b.z=12;
volumLine(0,a,b,99);
farLo=volumPeek(0,0,12,12);
farHi=volumPeek(0,15,12,12);
a.x=-100000; a.y=-100000; a.z=13; b.x=100000; b.y=100000; b.z=13;
volumLine(0,a,b,98);
diag=volumPeek(0,7,7,13);
offDiag=volumPeek(0,7,8,13);
a.x=-2000000000; a.y=3; a.z=3; b.x=2000000000; b.y=3; b.z=3;
volumLine(0,a,b,97);
huge=volumPeek(0,9,3,3);
a.x=14; a.y=3; a.z=1; b.x=10; b.y=3; b.z=1;
volumLine(1,a,b,150);
revStart=volumPeek(1,14,3,1);
revMid=volumPeek(1,11,3,1);
revEnd=volumPeek(1,10,3,1);
a.x=100000; a.y=5; a.z=9; b.x=-100000; b.y=5; b.z=9;
volumLine(0,a,b,96);
revFarHi=volumPeek(0,15,5,9);
revFarLo=volumPeek(0,0,5,9);
a.x=-1; a.y=-2; a.z=-3; b.x=4; b.y=5; b.z=6;
made=volumCreate(3,8,a,b);
madeRez=volumGetDimension(3);
volumGetMin(3,m);
madeMin=m.z;
volumGetMax(3,m);
madeMax=m.y;
bad=0;


volumInit();
e1=volumDraw(0);
upEmpty=volumUploadAdded(0,0);
countEmpty=nbWOADD();
e3=volumPeek(5,0,0,0);
e4=volumPoke(40,0,0,0,1);
e5=volumNew(-1,8);
volumNew(0,8);
volumNew(1,8);
e6=volumNew(2,9);
e7=volumInterpol(0,0,5,1.0,0);
e8=volumBoolAdd(0,1,7);
e9=volumLoad(0,"missing.qvt");
e10=volumCreate(3,100000,a,b);
e11=volumIncrementDecrementOne(0,0,33,1.0,0);
a.x=2; a.y=2; a.z=2; b.x=6; b.y=6; b.z=6;
volumCube(1,a,b,255);
sEq=volumIncrementDecrementOne(0,0,0,1.0,0);
s0=volumIncrementDecrementOne(0,0,1,1.0,0);
d1=volumIncrementDecrementOne(100,0,1,1.0,0);
d2=volumIncrementDecrementOne(100,0,1,1.0,0);
d3=volumIncrementDecrementOne(100,0,1,1.0,0);
d4=volumIncrementDecrementOne(100,0,1,1.0,0);
s255=volumIncrementDecrementOne(255,0,1,1.0,0);
t0=volumInterpol(128,0,1,1.0,0);
up=volumUploadAdded(3,4);
up2=volumUploadAdded(3,4);
volumFree();
bigNew=volumNew(5,600);
bigMade=volumCreate(6,600,a,b);
bigRez=volumGetDimension(6);
volumFree();
)";
        g = RunScript(body, globals);
    }
};
std::map<std::string, std::string> VolumeBuiltins::g;

TEST_F(VolumeBuiltins, ShapesBooleansAndSmoothing) {
    EXPECT_EQ(g["r"], "0");
    EXPECT_EQ(g["cubeIn"], "44");   // 300 written as its low byte
    EXPECT_EQ(g["cubeEdge"], "0");  // the box is half-open
    // Equal corners make an empty half-open box, so not even the corner voxel is written. lineNone
    // is the same rule for a line: its voxel keeps the earlier 200 instead of taking 77.
    EXPECT_EQ(g["cubeNone"], "0");
    EXPECT_EQ(g["lineA"], "200");
    EXPECT_EQ(g["lineEnd"], "0");   // the end point is not written
    EXPECT_EQ(g["lineNone"], "200");
    EXPECT_EQ(g["ballIn"], "255");
    // (11, 8, 8) lies exactly 3 from the centre of a ball of radius 3, and the limit is strict.
    // For the same reason radius 0 leaves even the centre empty.
    EXPECT_EQ(g["ballOut"], "0");
    EXPECT_EQ(g["ballNone"], "0");
    EXPECT_EQ(g["add"], "255");     // 255 + 255 capped
    EXPECT_EQ(g["sub"], "100");     // 200 - 100
    EXPECT_EQ(g["adds"], "127");    // (255 + 0) / 2
    EXPECT_EQ(g["subs"], "0");      // b is 9 there
    // The strict subtraction clears a voxel wherever b is non-zero, however small, and keeps a's
    // value where b is 0, as at (9, 8, 8).
    EXPECT_EQ(g["subsKept"], "255");
    EXPECT_EQ(g["smooth"], "24");   // 255 x 5 / 52.55
    EXPECT_EQ(g["smoothNear"], std::to_string((int)(255.0f * std::sqrt(2.0f / 3.0f) / VolumeSmoothWeightSum())));
    EXPECT_EQ(g["rez"], "16");
    // x = 16 is just past a side of 16. A point outside an existing volume reads 0, while a volume
    // that does not exist gives -1, as e3 shows.
    EXPECT_EQ(g["peekOut"], "0");
    EXPECT_EQ(g["mx"], "-3");
    EXPECT_EQ(g["Mz"], "8");
    // Lines reaching far outside the volume write the part inside.
    EXPECT_EQ(g["farLo"], "99");
    EXPECT_EQ(g["farHi"], "99");
    EXPECT_EQ(g["diag"], "98");
    EXPECT_EQ(g["offDiag"], "0");
    // This line runs from x = -2000000000 to 2000000000. The difference, 4000000000, does not fit
    // an int, so the line must be worked out in a wider type to reach x = 9.
    EXPECT_EQ(g["huge"], "97");
    // Lines that run toward lower coordinates, near and far.
    EXPECT_EQ(g["revStart"], "150");
    EXPECT_EQ(g["revMid"], "150");
    // The line runs from x = 14 down to 10, and it is again the end point that stays unwritten, so
    // the rule follows the direction of the line and not the larger coordinate.
    EXPECT_EQ(g["revEnd"], "0");
    EXPECT_EQ(g["revFarHi"], "96");
    EXPECT_EQ(g["revFarLo"], "96");
    // A volume made with its own side and box.
    EXPECT_EQ(g["made"], "0");
    EXPECT_EQ(g["madeRez"], "8");
    EXPECT_EQ(g["madeMin"], "-3");
    EXPECT_EQ(g["madeMax"], "5");
}

TEST_F(VolumeBuiltins, ErrorReturnsAndBlends) {
    // Each call asks for something that cannot be had: volumes that do not exist (5, 40, -1, 7,
    // 33), side 9 among volumes of side 8, a file that is not there, or a side of 100000.
    for (const char *k : {"e1", "e3", "e4", "e5", "e6", "e7", "e8", "e9", "e10", "e11"})
        EXPECT_EQ(g[k], "-1") << k;
    // An upload before any blend appends the empty mesh at the count.
    EXPECT_EQ(g["upEmpty"], "0");
    EXPECT_EQ(g["countEmpty"], "1");
    // Sides past 512 are made; the allocation decides.
    EXPECT_EQ(g["bigNew"], "0");
    EXPECT_EQ(g["bigMade"], "0");
    EXPECT_EQ(g["bigRez"], "600");
    EXPECT_EQ(g["sEq"], "1");
    EXPECT_EQ(g["s0"], "1");
    // 0 to 255 in steps of 100: three moves, then one that finds k2 reached.
    EXPECT_EQ(g["d1"], "1");
    EXPECT_EQ(g["d2"], "1");
    EXPECT_EQ(g["d3"], "1");
    EXPECT_EQ(g["d4"], "0");
    EXPECT_EQ(g["s255"], "0");
    EXPECT_EQ(g["t0"], "0");
    // The upload returns the index its mesh was appended at. The empty mesh took 0 and brought the
    // count to 1, so the next two land at 1 and 2.
    EXPECT_EQ(g["up"], "1");
    EXPECT_EQ(g["up2"], "2");
}

TEST_F(VolumeBuiltins, BlendTableAndLoadFromTheScenesFiles) {
    VolumBuildInterpol();
    // The halfway blend is far from a linear 128. The figures agree with squared weights cut to a
    // byte: 255 x (128 / 255)^2 = 64.25 for b and 255 x (127 / 255)^2 = 63.25 for a. At 0 and 255
    // the result must be exactly a or b.
    EXPECT_EQ(VolumBlendByte(128, 0, 255), 64);
    EXPECT_EQ(VolumBlendByte(128, 255, 0), 63);
    for (int a : {0, 17, 200, 255})
        for (int b : {0, 90, 255}) {
            EXPECT_EQ(VolumBlendByte(0, (unsigned char)a, (unsigned char)b), a);
            EXPECT_EQ(VolumBlendByte(255, (unsigned char)a, (unsigned char)b), b);
        }

    // One file among the scene's inside files, one in the scene folder
    // under the same name (the inside file wins), one of another side.
    char dir[] = "/tmp/voxelXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // File names in the script resolve against this global folder, so it points at the temporary
    // directory for the run and is emptied at the end of the test.
    snprintf(str_directory_wox, sizeof str_directory_wox, "%s", dir);
    // The two versions of a.qvt differ in their one filled voxel, (4, 4, 4) inside and (2, 2, 2)
    // on disk. These are about 3.46 apart, beyond the smoothing kernel, so the 24 read at (4, 4,
    // 4) can only come from the inside file.
    auto inside = VolumeFile(8, true, [](int x, int y) { return x == 4 && y == 4 ? std::vector<uint16_t>{4, 5} : std::vector<uint16_t>{}; }, kBox);
    auto disk = VolumeFile(8, false, [](int x, int y) { return x == 2 && y == 2 ? std::vector<uint16_t>{2, 3} : std::vector<uint16_t>{}; }, kBox);
    auto other = VolumeFile(10, false, Pattern, kBox);
    auto write = [&](const char *name, const std::vector<unsigned char> &bytes) {
        FILE *f = fopen((std::string(dir) + "/" + name).c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    };
    write("a.qvt", disk);
    write("b.qvt", disk);
    write("c.qvt", other);
    Scene.SavingInsideFile("a.qvt", (const char *)inside.data(), (int)inside.size());

    const std::string text = R"({
int r1;
int r2;
int r3;
int r4;
int r5;
int c1;
int c2;
vector m;
float mz;
void OPEN()
{
volumInit();
r1=volumLoad(0,"a.qvt");
c1=volumPeek(0,4,4,4);
r2=volumLoad(1,"b.qvt");
c2=volumPeek(1,2,2,2);
r3=volumLoad(2,"c.qvt");
r4=volumLoad(2,"../c.qvt");
volumGetMax(0,m);
mz=m.z;
r5=volumInterpol(0,0,1,2.0,0);
}
void LOOP()
{
}
void CLOSE()
{
}
})";
    // Messages are global to the process, so they are cleared before the script runs; the count
    // checked below then belongs to this script alone.
    CleanDebug();
    Program *p = new Program();
    ASSERT_TRUE(ScriptLoadText(p, text.c_str(), Translate, Class));
    p->open->intExecute(nullptr, nullptr);
    auto global = [&](const char *name) -> Variable * {
        for (int i = 0; i < p->nglobals; i++)
            if (p->globals[i].name && strcmp(p->globals[i].name, name) == 0) return &p->globals[i];
        return nullptr;
    };
    EXPECT_EQ(global("r1")->int_value, 0);
    EXPECT_EQ(global("c1")->int_value, 24);  // smoothed single voxel, from the inside file
    EXPECT_EQ(global("r2")->int_value, 0);
    EXPECT_EQ(global("c2")->int_value, 24);
    EXPECT_EQ(global("r3")->int_value, -1);  // another side than the first load
    EXPECT_EQ(global("r4")->int_value, -1);  // a name that leaves the folder, refused in words
    EXPECT_EQ(global("mz")->float_value, kBox[5]);
    EXPECT_EQ(global("r5")->int_value, 0);
    // The first successful load fixes the common side at 8, which is why the side 10 file was
    // refused. VolumFreeAll puts it back to -1.
    EXPECT_EQ(volum_start, 8);
    // Only the name with ".." leaves a message. The file of another side is refused through its
    // return value alone.
    ASSERT_EQ(DebugCount(), 1);
    EXPECT_NE(strstr(DebugText(0), "../c.qvt"), nullptr) << DebugText(0);
    CleanDebug();
    p->Release();
    delete p;
    VolumFreeAll();
    EXPECT_EQ(volum_start, -1);
    EXPECT_EQ(qvts[0].bytes, nullptr);
    EXPECT_EQ(qvts[0].rez, 8);  // a slot keeps its side and box
    Scene.DeleteAllInsideFiles();
    for (const char *n : {"a.qvt", "b.qvt", "c.qvt"}) remove((std::string(dir) + "/" + n).c_str());
    rmdir(dir);
    str_directory_wox[0] = 0;
}

// The level, placement and vector voxel built-ins from a script: each row
// a global the script set, or what the call left in the volume state.
TEST(VolumeBuiltinsInProcess, LevelPlacementAndVectorVoxels) {
    const char *text = R"({
int rEq;
int rXYZ;
int rRXYZ;
int rPatch;
int patched;
int patchOut;
int rPokeV;
int pokedV;
int peekV;
int peekVOut;
int peekVNeg;
vector v;
void OPEN()
{
volumInit();
volumNew(0,8);
rEq=volumEqui(40);
rXYZ=volumXYZ(1.5,-2,3);
rRXYZ=volumRXYZ(10,20,30);
rPatch=volumPatch(0,1,2,3,300);
patched=volumPeek(0,1,2,3);
volumPatch(0,8,0,0,9);
patchOut=volumPeek(0,7,0,0);
v.x=2.9; v.y=1.2; v.z=3.7;
rPokeV=volumPokeV(0,v,77);
pokedV=volumPeek(0,2,1,3);
peekV=volumPeekV(0,v);
v.x=8.5;
volumPokeV(0,v,55);
peekVOut=volumPeekV(0,v);
v.x=-0.5;
volumPoke(0,0,1,3,66);
peekVNeg=volumPeekV(0,v);
}
void LOOP()
{
}
void CLOSE()
{
}
})";
    CleanDebug();
    Program *prog = new Program();
    ASSERT_TRUE(ScriptLoadText(prog, text, Translate, Class));
    prog->open->intExecute(nullptr, nullptr);
    // Reads a global after OPEN has run. An unknown name is reported as a failure and gives -999,
    // a value no row expects.
    auto volGlobal = [&](const char *name) {
        for (int i = 0; i < prog->nglobals; i++)
            if (prog->globals[i].name && strcmp(prog->globals[i].name, name) == 0) return prog->globals[i].int_value;
        ADD_FAILURE() << name;
        return -999;
    };
    struct VolRow {
        const char *global;
        int want;
    };
    const VolRow rows[] = {
        {"rEq", 0},     {"rXYZ", 0},     {"rRXYZ", 0},   {"rPatch", 0},
        {"patched", 44},  // the low byte of 300, as volumPoke writes it
        {"patchOut", 0},  // x = 8 lies outside a volume of side 8
        {"rPokeV", 0},  {"pokedV", 77},  // at (trunc 2.9, trunc 1.2, trunc 3.7)
        {"peekV", 77},  {"peekVOut", 0}, {"peekVNeg", 66},  // trunc(-0.5) is 0
    };
    for (const VolRow &r : rows) EXPECT_EQ(volGlobal(r.global), r.want) << r.global;
    // The level is stored a tenth above the number given, so 40 becomes 40.1 and no voxel byte can
    // lie exactly on the surface.
    EXPECT_FLOAT_EQ(VOLUM_EQ, 40.1f);
    EXPECT_EQ(VOLUM_COO.x, 1.5f);
    EXPECT_EQ(VOLUM_COO.y, -2.0f);
    EXPECT_EQ(VOLUM_COO.z, 3.0f);
    // The angles are kept as the script gave them, with no conversion at this point.
    EXPECT_EQ(VOLUM_ROT.x, 10.0f);
    EXPECT_EQ(VOLUM_ROT.z, 30.0f);
    // The writes at x = 8 and x = 8.5 fall outside the volume and are dropped without a message.
    EXPECT_EQ(DebugCount(), 0);
    prog->Release();
    delete prog;
    VolumFreeAll();
    // Level, position and rotation are globals that outlive the volumes, so they are put back for
    // whatever test runs next in this process.
    VOLUM_EQ = 15.1f;
    VOLUM_COO.Init(0, 0, 0);
    VOLUM_ROT.Init(0, 0, 0);
}

}  // namespace
