// Drawing of particle systems: a static system as its vertex buffer through
// its sprite effect, a dynamic one as one depth quad per particle in the
// renderer's quad batch; the per-system draw of scripts and the particle
// passes of the frame.
#include "procedural/particles.h"

#include "anim/animation_time.h"
#include "procedural/lightning.h"
#include "procedural/screen_point.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/frame_state.h"
#include "scene/identity_matrix.h"
#include "scene/wox.h"

namespace {

// Row vector (x, y, z, 1) times M, all four results.
void Transform(const CVector &p, const CMatrix &M, float out[4]) {
    const float *m = MatrixElements(M);
    out[0] = p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12];
    out[1] = p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13];
    out[2] = p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14];
    out[3] = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
}

float SceneFar() { return ActualScene ? ActualScene->ZFar : 10000.0f; }

}  // namespace

void particules::draw(float width, float height, float far) {
    // Particles[0] is read further down to choose the mode, so an empty system has to leave here.
    if (nParticles <= 0 || !Particles) return;
    C3DAPI *r = static_cast<C3DAPI *>(Renderer ? Renderer : &Render);

    if (SpriteVB) {
        r->SetParams(RS_SUBPASSES, SUBPASSES_ALL);
        // textureTranslate is held at 0 for this branch and put back before its return; an exit
        // added in between would leave it at 0 for later drawing.
        const int translate = r->textureTranslate;
        r->textureTranslate = 0;
        r->SetParams(RS_DEPTH, DEPTH_ON);
        if (AlphaTested) {
            r->SetParams(RS_ALPHA_TEST, STATE_ENABLE);
            r->SetParams(RS_ALPHA_TEST, 128);
        } else {
            r->SetParams(RS_DEPTH, DEPTH_WRITEOFF);
        }
        // The inverse view matrix holds the camera's axes in world space, and its third row is the
        // viewing direction. Negated, dir points back at the viewer, and the two Base vectors span
        // the plane in which the effect spreads each quad.
        CMatrix inv = r->viewMatrix.Inverse4x4();
        CVector dir = MakeVector(-inv.m[8], -inv.m[9], -inv.m[10]);
        dir.Normalise();
        CVector tangent, binormal;
        tangent.Base(dir, 1);
        binormal.Base(dir, 0);
        CVertexBuffer *fx = SpriteEffect;
        if (fx) {
            r->SetEffect(fx);
            fx->setVector("tangent", tangent);
            fx->setVector("binormal", binormal);
            fx->setMatrixWorld("WORLD");
            fx->setMatrixViewProj("VIEWPROJ");
            fx->setVector("scale", MakeVector(0.625f, 0.625f, 0.625f));
            r->SetVertexBuffer(SpriteVB);
            r->DrawVertexBuffer();
            r->SetEffect(nullptr);
        }
        r->SetParams(RS_ALPHA_TEST, STATE_DISABLE);
        r->SetParams(RS_DEPTH, DEPTH_WRITEOFF);
        r->textureTranslate = translate;
        r->Flush();
        return;
    }

    // The primary surface uses a fixed reference height of 1080 and no width correction; another
    // target uses its own height and shape.
    const bool window = r->IsPrimarySurface();
    const float H = window ? 1080.0f : (float)r->GetHeight();
    const float factor =
        VALUE_PARTICULES_SCALE * r->renderScale * (height * 1.5f * r->focal * SCALING_PARTICLES_OFFSCREEN) / H;
    const float aspect = window ? 1.0f : (float)r->GetWidth() / (float)(r->GetHeight() > 0 ? r->GetHeight() : 1);
    BoundsMin.Init(10000, 10000, 10000);
    BoundsMax.Init(-10000, -10000, -10000);
    const CMatrix WV = r->worldMatrix * r->viewMatrix;
    // The first particle's kind settles the mode for the whole system: 0 for sparks and grass, 6
    // for kinds 6 to 9, 1 for the rest. In mode 1 the first particle's texture also serves all the
    // others.
    const int first = Particles[0].Kind;
    const int mode = (first == 0 || first == 4) ? 0 : (first >= 6 && first <= 9) ? 6 : 1;
    const float cx = 0.5f * width, cy = 0.5f * height;
    if (mode == 0) r->SetParams(RS_BLEND, BLEND_ON);
    if (mode == 1) {
        r->SetParams(RS_BLEND, BLEND_HIGH);
        r->SetTexture(Particles[0].Texture);
    }
    int previousKind = -1;
    for (int i = 0; i < nParticles; i++) {
        const particule &p = Particles[i];
        const CVector &P = p.Position;
        WidenBox(BoundsMin, BoundsMax, P);
        float v[4];
        Transform(P, WV, v);
        if (v[3] == 0.0f) continue;
        const float z = v[2] / v[3];
        // Comparisons with NaN are false, so the negated form drops a NaN depth as well.
        if (!(z > r->nearPlane && z < far)) continue;
        ScreenPoint sp, sd;
        if (!ProjectViewPoint(*r, v[0] / v[3], v[1] / v[3], z, &sp)) continue;
        // The quad lies 0.25 nearer the viewer than the particle.
        if (!ProjectViewPoint(*r, v[0] / v[3], v[1] / v[3], z - 0.25f, &sd)) continue;
        const float x = cx + (sp.x - cx) * SCALING_PARTICLES_OFFSCREEN;
        const float y = cy + (sp.y - cy) * SCALING_PARTICLES_OFFSCREEN;
        // Size shrinks with distance: with a factor of 1.5, a particle of size 2 at z 10 gets s =
        // 0.3 and so a quad 0.6 high.
        const float s = p.Size * factor / z;
        const float depth = sd.depth;
        if (mode != 1) r->SetTexture(p.Texture);
        if (mode == 6 && p.Kind != previousKind) r->SetParams(RS_BLEND, p.Kind == 8 ? BLEND_ON : BLEND_HIGH);
        previousKind = p.Kind;
        // A blade stands on its position and is half as wide as other quads: with s = 10 and
        // aspect 1 at (100, 200) it covers 95 to 105 across and 180 to 200 down, where another
        // kind covers 90 to 110 and 190 to 210.
        if (mode == 0 && p.Kind == PARTICLE_GRASS) {
            r->QuadZ(depth, 0.0f, x - 0.5f * s * aspect, y - 2.0f * s, s * aspect, 2.0f * s, 0, 0, 1, 1,
                     p.Colour[0], p.Colour[1], p.Colour[2], 1.0f);
        } else {
            r->QuadZ(depth, 0.0f, x - s * aspect, y - s, 2.0f * s * aspect, 2.0f * s, (float)(1 - p.FlipU),
                     (float)(1 - p.FlipV), (float)p.FlipU, (float)p.FlipV, p.Colour[0], p.Colour[1], p.Colour[2],
                     0.3f);
        }
    }
    r->Flush();
}

void drawParticles(int n) {
    C3DAPI *r = &Render;
    r->LoadWorldMatrix(Identity());
    r->SetParams(RS_BLEND, BLEND_ON);
    r->SetParams(RS_DEPTH, DEPTH_ON);
    r->SetParams(RS_DEPTH, DEPTH_WRITEOFF);
    r->SetParams(RS_CULL, CULL_FRONT_CW);
    // The states above are set even when the slot turns out empty. The slot's drawing switch is
    // not consulted here, only Visible.
    particules *p = ParticleSystem(n);
    if (!p) return;
    if (p->Visible) {
        if (p->Additive) {
            r->SetParams(RS_DEPTH, DEPTH_ON);
            r->SetParams(RS_BLEND, BLEND_HIGH);
        }
        p->draw((float)r->GetWidth(), (float)r->GetHeight(), SceneFar());
    }
    r->Flush();
}

void DrawParticlePasses(float width, float height, float far) {
    C3DAPI *r = &Render;
    r->LoadWorldMatrix(Identity());
    r->SetParams(RS_BLEND, BLEND_ON);
    r->SetParams(RS_DEPTH, DEPTH_ON);
    r->SetParams(RS_DEPTH, DEPTH_WRITEOFF);
    r->SetParams(RS_CULL, CULL_FRONT_CW);
    for (int pass = 0; pass < 2; pass++) {
        if (pass == 1) {
            r->SetParams(RS_DEPTH, DEPTH_ON);
            r->SetParams(RS_BLEND, BLEND_HIGH);
        }
        // With ANIM other than 1 no system is drawn, yet the second pass still sets its states, so
        // additive blending is selected before the bolts in either case.
        if (ANIM != 1) continue;
        for (int n = 0; n < PARTICLE_SYSTEMS; n++) {
            particules *p = pParticules[n];
            if (!toggle_draw_particle[n] || !p || !p->Visible) continue;
            // Both sides are reduced to true or false, so any non-zero Additive value falls in the
            // second pass.
            if ((p->Additive != 0) != (pass == 1)) continue;
            p->draw(width, height, far);
        }
        r->Flush();
    }
    AffThunderBolts();
}

void DrawParticlePasses(float far) {
    DrawParticlePasses((float)Render.GetWidth(), (float)Render.GetHeight(), far);
}
