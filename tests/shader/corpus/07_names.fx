// Names that hold keywords or function names: Diffuse, maximum, cosTheta,
// elsewhere, format, sample_count, iffy.
[VERTEXFORMAT]
XYZ NORMAL DIFFUSE
[DEFINES]
MATRIX WORLD;
VECTOR light;
[TECHNIQUE]
[POSITION]
maximum = iPos * WORLD;
cosTheta = dot(iNorm, light);
elsewhere = maximum * cosTheta;
format = elsewhere + light;
iffy = format - maximum;
oPos = iffy;
[DIFFUSE]
minimal = iDiffuse;
oDiffuse = minimal;
[SHADER]
Difference = Diffuse;
forward = Difference * 0.5;
Out = forward + Diffuse;
