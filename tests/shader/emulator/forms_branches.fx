// Flattened if/else blocks, comparisons and float locals on the CPU target.
[VERTEXFORMAT]
XYZ DIFFUSE
[DEFINES]
MATRIX WORLD;
VECTOR limits;
[TECHNIQUE]
[POSITION]
p = iPos * WORLD;
acc = 0.5;
if (p.x > limits.x)
{
    p.y = limits.y;
}
else
{
    p.y = 0.0;
}
if (p.z <= limits.z)
{
    acc = 2.0;
}
p.w = p.w + acc;
oPos = p;
[DIFFUSE]
oDiffuse = iDiffuse * acc;
