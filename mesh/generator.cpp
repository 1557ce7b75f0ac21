#include "mesh/generator.h"

CGenerator *GT = nullptr;

void CGenerator::Add(CObject3D *mesh) {
    for (int i = 0; i < mesh->nVertices; i++) {
        const CVertex &s = mesh->Vertices[i];
        CVertex &d = Vertices[nVertices + i];
        d.Stok = s.Stok;
        d.Norm = s.Norm;
        d.Map = s.Map;
        d.Map2 = s.Map2;
        d.Diffuse = s.Diffuse;
        for (int w = 0; w < 4; w++) {
            d.Bones[w] = s.Bones[w];
            d.Weights[w] = s.Weights[w];
        }
    }
    for (int f = 0; f < mesh->nFaces; f++) {
        const CFace &s = mesh->Faces[f];
        CFace &d = Faces[nFaces + f];
        d.Init(s.i0 + nVertices, s.i1 + nVertices, s.i2 + nVertices);
        d.Norm = s.Norm;
        d.Tag = s.Tag;
        d.nT = s.nT;
        d.nT2 = s.nT2;
        d.Ref = s.Ref;
        d.nL = s.nL;
        d.Aux = s.Aux;
        d.Flags8b = s.Flags8b;
        d.Diffuse = s.Diffuse;
        for (int k = 0; k < 3; k++) d.MapCorner[k] = s.MapCorner[k];
    }
    nVertices += mesh->nVertices;
    nFaces += mesh->nFaces;
}

CObject3D *CGenerator::pResObjet() {
    CObject3D *o = new CObject3D;
    o->Init(nVertices, nFaces);
    for (int i = 0; i < nVertices; i++) o->Vertices[i] = Vertices[i];
    for (int f = 0; f < nFaces; f++) o->Faces[f] = Faces[f];
    o->SetFaces();
    return o;
}
