// The waypoint-graph built-ins: nearest point, the next point of the
// shortest trail against a brute-force shortest path, subdivision, and a
// script driving them through the built-in table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "builtins/builtins_hosts.h"
#include "builtins/services_pathfinding.h"
#include "builtins/translate.h"
#include "script/script_diag.h"
#include "script/script_load.h"
#include "script/script_types.h"
#include "tests/script/script_test_util.h"

namespace {

struct Graph {
    std::vector<CVector> points;
    std::vector<AstarLink> links;
};

void Install(const Graph &g) {
    Variable p[SCRIPT_MAX_PARAMS];
    script_Astar_clearpoints(p);
    script_Astar_clearlinks(p);
    for (const CVector &v : g.points) {
        p[0].float_value = v.x;
        p[1].float_value = v.y;
        p[2].float_value = v.z;
        script_Astar_registerpoint(p);
    }
    for (const AstarLink &l : g.links) {
        p[0].int_value = l.a;
        p[1].int_value = l.b;
        script_Astar_registerlink(p);
    }
}

int Solve(CVector from, CVector to) {
    Variable p[SCRIPT_MAX_PARAMS];
    float a[3] = {from.x, from.y, from.z}, b[3] = {to.x, to.y, to.z};
    p[0].float_storage = a;
    p[1].float_storage = b;
    return script_Astar_solve(p);
}

// Shortest distances to t by relaxing every link until nothing changes.
std::vector<double> DistancesTo(const Graph &g, int t) {
    std::vector<double> d(g.points.size(), 1e30);
    d[t] = 0;
    for (size_t round = 0; round <= g.points.size(); round++)
        for (const AstarLink &l : g.links) {
            double len = (g.points[l.a] - g.points[l.b]).Norme();
            if (d[l.b] + len < d[l.a]) d[l.a] = d[l.b] + len;
            if (d[l.a] + len < d[l.b]) d[l.b] = d[l.a] + len;
        }
    return d;
}

}  // namespace

TEST(Pathfinding, SmallCases) {
    Graph chain = {{MakeVector(0, 0, 0), MakeVector(1, 0, 0), MakeVector(2, 0, 0)}, {{0, 1}, {1, 2}}};
    Install(chain);
    EXPECT_EQ(Solve(MakeVector(-0.2f, 0.1f, 0), MakeVector(2.3f, 0, 0)), 1);
    EXPECT_EQ(Solve(MakeVector(2.3f, 0, 0), MakeVector(-0.2f, 0.1f, 0)), 1);
    EXPECT_EQ(Solve(MakeVector(0.1f, 0, 0), MakeVector(-0.1f, 0, 0)), -1);  // same nearest point
    EXPECT_EQ(Solve(MakeVector(2e6f, 0, 0), MakeVector(0, 0, 0)), -1);      // nothing within 1e6

    // Two equally long routes 0-1-3 and 0-2-3: the first registered link wins.
    Graph square = {{MakeVector(0, 0, 0), MakeVector(1, 0, 0), MakeVector(0, 1, 0), MakeVector(1, 1, 0)},
                    {{0, 2}, {0, 1}, {1, 3}, {2, 3}}};
    Install(square);
    EXPECT_EQ(Solve(MakeVector(0, 0, 0), MakeVector(1, 1, 0)), 2);
    // A self link leads back to its point at no cost and is used up: taken
    // first, it ties with the direct way and its earlier place wins.
    Graph split = {{MakeVector(0, 0, 0), MakeVector(1, 0, 0), MakeVector(5, 0, 0), MakeVector(6, 0, 0)},
                   {{0, 0}, {0, 1}, {2, 3}}};
    Install(split);
    EXPECT_EQ(Solve(MakeVector(0, 0, 0), MakeVector(1, 0, 0)), 0);
    EXPECT_EQ(Solve(MakeVector(0, 0, 0), MakeVector(6, 0, 0)), -1);
    Install({split.points, {{0, 1}, {0, 0}}});
    EXPECT_EQ(Solve(MakeVector(0, 0, 0), MakeVector(1, 0, 0)), 1);
    // Links naming unregistered points are left out, not read.
    Graph bad = {{MakeVector(0, 0, 0), MakeVector(1, 0, 0)}, {{0, 4000}, {-3, 1}, {0, 1}}};
    Install(bad);
    EXPECT_EQ(Solve(MakeVector(0, 0, 0), MakeVector(1, 0, 0)), 1);

    // Nearest point: ties go to the lower number.
    Graph two = {{MakeVector(-1, 0, 0), MakeVector(1, 0, 0)}, {}};
    Install(two);
    EXPECT_EQ(AstarClosestPoint(MakeVector(0, 0, 0)), 0);
    EXPECT_EQ(AstarClosestPoint(MakeVector(0.5f, 0, 0)), 1);
}

TEST(Pathfinding, NextPointLiesOnABruteForceShortestPath) {
    // Small random graphs on a grid: the answer must be a neighbour of s
    // through which the shortest distance to t is reached.
    unsigned seed = 12345;
    auto next = [&seed]() { seed = seed * 1103515245u + 12345u; return (seed >> 16) & 0x7fff; };
    int paths = 0, unreachable = 0;
    for (int trial = 0; trial < 40; trial++) {
        Graph g;
        int n = 4 + (int)(next() % 4);
        for (int i = 0; i < n; i++)
            g.points.push_back(MakeVector((float)(next() % 10), (float)(next() % 10), 0.0f));
        int m = n + (int)(next() % 5);
        for (int i = 0; i < m; i++) g.links.push_back({(int)(next() % n), (int)(next() % n)});
        Install(g);
        int s = 0, t = n - 1;
        if (AstarClosestPoint(g.points[s]) != s || AstarClosestPoint(g.points[t]) != t) continue;
        std::vector<double> d = DistancesTo(g, t);
        int answer = AstarSolvePoints(s, t);
        SCOPED_TRACE(trial);
        if (s == t || d[s] > 1e29) {
            EXPECT_EQ(answer, -1);
            unreachable++;
            continue;
        }
        ASSERT_GE(answer, 0);
        paths++;
        bool on_shortest = false;
        for (const AstarLink &l : g.links) {
            int other = l.a == s ? l.b : (l.b == s ? l.a : -1);
            if (other != answer) continue;
            double len = (g.points[l.a] - g.points[l.b]).Norme();
            if (std::fabs(len + d[other] - d[s]) < 1e-3) on_shortest = true;
        }
        EXPECT_TRUE(on_shortest);
    }
    // Trials whose ends are not their own nearest points are dropped: enough
    // of both kinds must remain for the check to mean something.
    EXPECT_GE(paths, 25);
    EXPECT_GE(unreachable, 2);
}

TEST(Pathfinding, Subdivision) {
    struct Case { std::vector<float> lengths; int coef; bool plain; int points, links; };
    const Case cases[] = {
        {{10}, 0, true, 3, 2},     {{2, 7}, 0, true, 4 + 1 + 6, 9},
        {{}, 0, true, 0, 0},       {{2, 7}, 0, false, 4 + 1 + 6, 9},
        {{2, 7}, -1, false, 4 + 2, 1 + 3}, {{2, 7}, -2, false, 4, 2},
    };
    for (const Case &c : cases) {
        Graph g;
        float x = 0;
        for (float l : c.lengths) {
            int a = (int)g.points.size();
            g.points.push_back(MakeVector(x, 0, 0));
            g.points.push_back(MakeVector(x + l, 0, 0));
            g.links.push_back({a, a + 1});
            x += 100;
        }
        Install(g);
        AstarSubdivide(c.coef, c.plain);
        EXPECT_EQ(Astar_npoints, c.points);
        EXPECT_EQ(Astar_nlinks, c.links);
    }
    // A link of length 10 gets its middle point and a chain through it.
    Install({{MakeVector(0, 0, 0), MakeVector(10, 0, 0)}, {{0, 1}}});
    AstarSubdivide(0, true);
    EXPECT_FLOAT_EQ(Astar_points[2].x, 5.0f);
    EXPECT_EQ(Astar_links[0].a, 0);
    EXPECT_EQ(Astar_links[0].b, 2);
    EXPECT_EQ(Astar_links[1].a, 2);
    EXPECT_EQ(Astar_links[1].b, 1);
    // A zero-length link makes every division infinite: nothing is split.
    Install({{MakeVector(0, 0, 0), MakeVector(0, 0, 0), MakeVector(5, 0, 0)}, {{0, 1}, {1, 2}}});
    AstarSubdivide(0, true);
    EXPECT_EQ(Astar_npoints, 3);
    EXPECT_EQ(Astar_nlinks, 2);
}

TEST(Pathfinding, ScriptThroughTheTable) {
    const char script[] =
        "{\n"
        "vector p;\n"
        "vector q;\n"
        "int next;\n"
        "int np;\n"
        "int nl;\n"
        "int close;\n"
        "int la;\n"
        "int lb;\n"
        "int finer;\n"
        "int none;\n"
        "void OPEN()\n{\n}\n"
        "void LOOP()\n"
        "{\n"
        "  AstarClearPoints();\n"
        "  AstarClearLinks();\n"
        "  AstarRegisterPoint(0.0,0.0,0.0);\n"
        "  AstarRegisterPoint(4.0,0.0,0.0);\n"
        "  p.x = 8.0;\n"
        "  p.y = 0.0;\n"
        "  p.z = 0.0;\n"
        "  AstarRegisterPointV(p);\n"
        "  AstarRegisterLink(0,1);\n"
        "  AstarRegisterLink(1,2);\n"
        "  AstarNormalize();\n"
        "  np = AstarNbPoints();\n"
        "  nl = AstarNbLinks();\n"
        "  q.x = 0.5;\n"
        "  q.y = 0.0;\n"
        "  q.z = 0.0;\n"
        "  next = AstarSolve(q,p);\n"
        "  AstarGetPoint(next,q);\n"
        "  close = AstarClosest(p);\n"
        "  la = AstarLinkA(3);\n"
        "  lb = AstarLinkB(3);\n"
        "  AstarNormalizeCoef(0);\n"
        "  finer = AstarNbLinks();\n"
        "  AstarNormalizeCoef(-2);\n"
        "  none = AstarNbLinks() + 100 * AstarNbPoints();\n"
        "}\n"
        "void CLOSE()\n{\n}\n"
        "}\n";
    Program *program = LoadWithTableAndLoop(script);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(DebugCount(), 0);
    auto global = [program](const char *name) { return ProgramGlobal(program, name); };
    EXPECT_EQ(global("np")->int_value, 5);
    EXPECT_EQ(global("nl")->int_value, 4);
    EXPECT_EQ(global("next")->int_value, 3);  // the new point at x = 2
    EXPECT_FLOAT_EQ(global("q")->float_storage[0], 2.0f);
    EXPECT_EQ(global("close")->int_value, 2);
    // The chain that replaced link {1, 2}: {1, 4} then {4, 2}.
    EXPECT_EQ(global("la")->int_value, 4);
    EXPECT_EQ(global("lb")->int_value, 2);
    // Coefficient 0 halves every link of length 2 again; -2 splits nothing.
    EXPECT_EQ(global("finer")->int_value, 8);
    EXPECT_EQ(global("none")->int_value, 8 + 100 * 9);
    program->Release();
    delete program;
    CleanDebug();
}
