// Componentwise functions on the CPU target: rounding, roots, exponentials,
// logarithms, trigonometry and vector constructors.
[VERTEXFORMAT]
XYZ NORMAL DIFFUSE TEX0
[DEFINES]
MATRIX WORLD;
VECTOR light;
CONST one = 1.0,1.0,1.0,1.0;
CONST halves = 0.5,0.5,0.5,0.5;
[TECHNIQUE]
[POSITION]
p = iPos *4 WORLD;
fl = floor(p);
fr = frac(p);
ab = abs(p);
sq = sqrt(ab);
rs = rsq(ab + one);
ex = exp2(fr) + log2(ab + one);
tg = sin(p) + cos(p);
dg = degrees(fr) * 0.01 + radians(fr);
v4 = vec4(fr.x, ab.y, 2.0, 1.0);
oPos = fl + fr * 2.0 + sq + rs + ex + tg + dg + v4;
[DIFFUSE]
oDiffuse = sin(iDiffuse) * 0.5 + halves;
