// Condition blocks, loops and the fragment controls.
[VERTEXFORMAT]
XYZ DIFFUSE
[DEFINES]
MATRIX WORLD;
VECTOR limits;
TEXTURE base;
[TECHNIQUE]
[POSITION]
p = iPos *4 WORLD;
acc = 0.0;
if (p.x > limits.x)
{
    p.y = limits.y;
}
else
{
    p.y = 0.0;
}
rep(4);
    acc = acc + 0.25;
    rep(2);
        p.z = p.z * 0.5;
    endrep;
endrep;
k = 0.0;
while (k < 3.0);
    k = k + 1.0;
    if (k >= 2.0) break;
    if (k <= 0.5) continue;
endwhile;
p.w = p.w + acc * 0.0 + k * 0.0;
oPos = p;
[DIFFUSE]
oDiffuse = iDiffuse;
[SHADER]
c = Diffuse;
if (c.a < 0.1) discard;
if (c.r >= 0.5)
{
    c.g = 1.0;
}
Out = c;
