// Macros expanded in place.
[VERTEXFORMAT]
XYZ NORMAL
[DEFINES]
MATRIX WORLD;
VECTOR light;
[MACROS]
transform(v,m)
{
    t = v * m;
    t
}
halfsum(a,b)
{
    h = a + b;
    h = h * 0.5;
    h
}
[TECHNIQUE]
[POSITION]
p = transform(iPos, WORLD);
q = halfsum(p, light);
oPos = p + q * 0.0;
[DIFFUSE]
oDiffuse = halfsum(light, iPos);
