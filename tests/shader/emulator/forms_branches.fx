// Flattened if/else blocks, comparisons and float locals on the CPU target.
[VERTEXFORMAT]
XYZ DIFFUSE
[DEFINES]
MATRIX WORLD;
VECTOR limits;
CONST halves = 0.5,0.5,0.5,0.5;
CONST two = 2.0,2.0,2.0,2.0;
CONST zero = 0.0,0.0,0.0,0.0;
[TECHNIQUE]
[POSITION]
p = iPos *4 WORLD;
acc = halves;
if (p.x > limits.x)
{
    p.y = limits.y;
}
else
{
    p.y = zero.y;
}
if (p.x <= limits.x)
{
    acc = two;
}
p.w = p.w + acc.w;
oPos = p;
[DIFFUSE]
oDiffuse = iDiffuse * acc;
