// The scene's built-in effect set and its slots: creation by shadows method,
// numbering, backup and restore around script replacements, the shadow
// parameters, destruction, the 64 script-shader slots and the sharing of the
// slots with secondary scenes. Main thread only (the OpenGL context's).
#include "scene/effect_set.h"

#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/effect_texts.h"
#include "scene/secondary_scene.h"
#include "scene/wox.h"
#include "scene/wox_lookups.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Builds the effects listed in SceneEffectTable and controls which effect each slot of a scene
// holds. shaders_init creates the groups the shadows method needs, backs the slots up, points the
// role slots at their basic effects and sends the shadow constants. EffectRegistry holds slot
// addresses, EffectBackup what the slots held at the last backup, and EffectMade the effects this
// scene created. Script shaders are swapped in through the registry and undone from the backup, so
// creation or RegisterShaders has to run before any swap.
CVector VECTOR_MULTI = {0.0f, 20.0f, 0.0f};
const float VAL_MULTI = 0.0025f;
int SceneEffectTranslationErrors = 0;

void effect_set::SET(const char *name) {
    if (LOGING && name) C3DAPIBASE::LIB3DLog(name);
}

namespace {

// Binds the samplers of a row: "name stage" pairs in order.
void BindSamplers(CVertexBuffer *e, const char *list) {
    // Earlier bindings are dropped first, so the list is the complete set of samplers afterwards.
    e->resetAssignation();
    const char *p = list;
    while (*p) {
        char name[32];
        int stage = 0, used = 0;
        // The %n count is not part of sscanf's result, so 2 means a full pair. With "Tex 0 Bump 1"
        // the first scan sets used to 5, and the next starts at "Bump". A malformed pair ends the
        // loop but keeps the pairs bound before it.
        if (sscanf(p, "%31s %d%n", name, &stage, &used) != 2) break;
        e->setTextureAssociation(name, stage);
        p += used;
        while (*p == ' ') p++;
    }
}

// Creates the effect of one row unless its slot holds one.
void CreateEffect(WOX *w, const SceneEffectRow &r) {
    // The slot is a reference, so assigning it below fills the scene's own member. Skipping a
    // filled slot lets shaders_init run again after ShadowsMethod is raised and add just the
    // effects still absent.
    CVertexBuffer *&slot = w->*(r.slot);
    if (slot) return;
    effect_set::SET(r.name);
    CVertexBuffer *e = new CVertexBuffer();
    slot = e;
    e->BasicEffect();
    // The effect stays in its slot whatever the translator answers; a
    // failure is reported here with the effect's name.
    ComposeEffectTexts();
    // A null report means success; otherwise it is heap text that has to be freed here.
    char *report = e->SetVertexProgram(*r.text);
    if (report) {
        SceneEffectTranslationErrors++;
        fprintf(stderr, "built-in effect %s: %s\n", r.name, report);
        free(report);
    }
    // A text that places its vertices through the mirror of the view starts
    // with the identity: outside mirrored drawing nothing is reflected.
    if (strstr(*r.text, "MATRIX REFLEC;")) {
        CMatrix id;
        id.Id();
        e->setMatrix("REFLEC", id);
    }
    e->effectKind = r.number;  // the effect number (EffectId)
    // The registry keeps the slot's address, so a write through it changes what the slot holds,
    // while EffectMade keeps the effect itself and can still find it once a script shader has
    // taken the slot. The row's number indexes both arrays and must stay below WOX_EFFECT_NUMBERS.
    w->EffectRegistry[r.number] = &slot;
    w->EffectMade[r.number] = e;
    if (r.samplers[0]) BindSamplers(e, r.samplers);
}

void CreateGroup(WOX *w, int group) {
    for (const SceneEffectRow &r : SceneEffectTable)
        if (r.group == group) CreateEffect(w, r);
}

// The effect a script shader slot holds, null outside 0 to 63.
CVertexBuffer *ScriptShader(WOX *w, int shd) {
    // An out-of-range number and an empty slot both give null, so a caller that must tell them
    // apart checks the range itself, as SetShaderReference does.
    return shd >= 0 && shd < WOX_MAX_SCRIPT_SHADERS ? w->ScriptShaders[shd] : nullptr;
}

}  // namespace

void WOX::RegisterShaders() {
    // Fills in addresses without creating effects, so a registered slot may still be empty. The
    // addresses point into this scene and are of no use to another one.
    for (const SceneEffectRow &r : SceneEffectTable) EffectRegistry[r.number] = &(this->*(r.slot));
}

// What each slot holds, a script shader included: releasing the script
// shaders puts the built-in effects back first (PutBuiltInEffectsBack).
void WOX::BackupShaders() {
    // Numbers without a registered slot keep their earlier backup. The references are cleared
    // because whatever the slots hold now becomes the state to return to.
    for (int n = 0; n < WOX_EFFECT_NUMBERS; n++)
        if (EffectRegistry[n]) EffectBackup[n] = *EffectRegistry[n];
    EffectReferences.reset();
}

// Replaces script shaders in slots and backups while their pointers can still be compared. The
// replacement is the effect this scene made, else its backup if that is no script shader, else the
// main scene's effect. Slots that hold something else, null included, are left alone.
void WOX::PutBuiltInEffectsBack() {
    // Retired shaders count as well, since a slot or backup may still point at one until
    // clean_shaders deletes it.
    auto script = [this](const CVertexBuffer *e) {
        if (!e) return false;
        for (const CVertexBuffer *s : ScriptShaders)
            if (s == e) return true;
        for (const CVertexBuffer *s : RetiredScriptShaders)
            if (s == e) return true;
        return false;
    };
    for (int n = 0; n < WOX_EFFECT_NUMBERS; n++) {
        // A secondary scene made no effect: its slots hold the main scene's,
        // which its backup keeps unless a script shader took its place.
        CVertexBuffer *made = EffectMade[n];
        if (!made && !script(EffectBackup[n])) made = EffectBackup[n];
        if (!made) made = Scene.EffectMade[n];
        if (EffectRegistry[n] && script(*EffectRegistry[n])) *EffectRegistry[n] = made;
        if (script(EffectBackup[n])) EffectBackup[n] = made;
    }
}

// Undoes every replacement at once and forgets the references, whereas RestoreShaderReference
// handles one slot and leaves its reference in place.
void WOX::RestoreShaders() {
    for (int n = 0; n < WOX_EFFECT_NUMBERS; n++)
        if (EffectRegistry[n]) *EffectRegistry[n] = EffectBackup[n];
    EffectReferences.reset();
}

void WOX::shaders_kill() {
    // Built-in effects back first, so that no script shader is released
    // here (ScriptShaders owns those) and every effect the set made is.
    RestoreShaders();
    // The backup may itself hold a script shader, so the effects this scene made are written over
    // what was just restored.
    for (int n = 0; n < WOX_EFFECT_NUMBERS; n++)
        if (EffectRegistry[n] && EffectMade[n]) *EffectRegistry[n] = EffectMade[n];
#define WOX_KILL_SLOT(name)                                                                        \
    if (name) {                                                                                    \
        name->Release();                                                                           \
        delete name;                                                                               \
        name = nullptr;                                                                            \
    }
    // Each effect is released before it is deleted, and its slot is then nulled. The role slots
    // only copy pointers held in other slots, as shaders_init shows, so they are emptied without a
    // delete that would free an effect twice.
    WOX_BUILTIN_EFFECT_SLOTS(WOX_KILL_SLOT)
    WOX_SPOT_VARIANT_EFFECT_SLOTS(WOX_KILL_SLOT)
#undef WOX_KILL_SLOT
#define WOX_EMPTY_SLOT(name) name = nullptr;
    WOX_ROLE_EFFECT_SLOTS(WOX_EMPTY_SLOT)
#undef WOX_EMPTY_SLOT
    FullEffectSetBuilt = 0;
    C3DAPIBASE *api = API ? API : TheClass3DAPI;
    if (api) api->ReleaseLightmaps();
    // With the addresses gone too, SetShaderReference and RestoreShaderReference return 0 until
    // the slots are registered again.
    for (int n = 0; n < WOX_EFFECT_NUMBERS; n++) {
        EffectRegistry[n] = nullptr;
        EffectBackup[n] = nullptr;
        EffectMade[n] = nullptr;
    }
    EffectReferences.reset();
}

void WOX::init_shaders() {
    // Nulls the slots without releasing anything, so it suits slots that own nothing yet;
    // clean_shaders is the call that frees loaded ones.
    for (CVertexBuffer *&s : ScriptShaders) s = nullptr;
    nScriptShaders = 0;
}

void WOX::clean_shaders() {
    // A built-in slot or backup still holding a script shader gets its
    // built-in effect back before the script shaders are released.
    PutBuiltInEffectsBack();
    // The slots own their effects: each is released and deleted.
    for (CVertexBuffer *&s : ScriptShaders)
        if (s) {
            s->Release();
            delete s;
            s = nullptr;
        }
    // These are released without a null check, so the list must hold real effects only.
    for (CVertexBuffer *e : RetiredScriptShaders) {
        e->Release();
        delete e;
    }
    RetiredScriptShaders.clear();
    nScriptShaders = 0;
}

void WOX::InitEffects() { shaders_init(); }

void WOX::shaders_init() {
    // Method 0 creates group 2 alone, method 1 groups 1 and 2, method 2 adds 3 and 5, and method 3
    // adds 4. The flag is set only at method 3, so lower methods come through here on each call
    // and rely on CreateEffect to skip filled slots.
    if (!FullEffectSetBuilt) {
        VECTOR_MULTI.x = VAL_MULTI;
        VECTOR_MULTI.z = 0.00025f;
        if (ShadowsMethod >= 1) CreateGroup(this, 1);
        CreateGroup(this, 2);
        if (ShadowsMethod >= 2) CreateGroup(this, 3);
        if (ShadowsMethod >= 3) {
            CreateGroup(this, 4);
            FullEffectSetBuilt = 1;
        }
        if (ShadowsMethod >= 2) CreateGroup(this, 5);
    }
    // The backup has to follow creation, or the new effects would be missing from it and a later
    // restore would empty their slots.
    BackupShaders();
    EFFECT_SCRIPT_WATER = EFFECT_SCRIPT_WATER_BASIC;
    EFFECT_SCRIPT_BUMP2 = EFFECT_SCRIPT_BUMP2_BASIC;
    EFFECT_SCRIPT_BUMPWO = EFFECT_SCRIPT_BUMPWO_BASIC;
    EFFECT_SCRIPT_BUMPWO_A = EFFECT_SCRIPT_BUMPWO_A_BASIC;
    EFFECT_SCRIPT_BUMPWO_MORPH = EFFECT_SCRIPT_BUMPWO_MORPH_BASIC;
    EFFECT_SCRIPT_BUMPWO_A_MORPH = EFFECT_SCRIPT_BUMPWO_A_MORPH_BASIC;
    EFFECT_SCRIPT_BUMPWO_D = EFFECT_SCRIPT_BUMPWO_D_BASIC;
    // The MIX roles start on the same effects as the plain D roles, so a parameter set through one
    // shows through the other.
    EFFECT_SCRIPT_BUMPWO_D_MIX = EFFECT_SCRIPT_BUMPWO_D_BASIC;
    EFFECT_SCRIPT_BUMPWO_D_MORPH = EFFECT_SCRIPT_BUMPWO_D_MORPH_BASIC;
    EFFECT_SCRIPT_BUMPWO_D_MIX_MORPH = EFFECT_SCRIPT_BUMPWO_D_MORPH_BASIC;
    EFFECT_SCRIPT_BUMP_ENVMAP = EFFECT_SCRIPT_BUMP_ENVMAP_BASIC;
    EFFECT_SCRIPT_BUMP_ENVMAP_MORPH = EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_BASIC;
    EFFECT_SCRIPT_MORPH_EMPTY = EFFECT_SCRIPT_MORPH_EMPTY_BASIC;
    EFFECT_SCRIPT_MORPH_PLAIN = EFFECT_SCRIPT_MORPH_PLAIN_BASIC;
    MultiShaders();
}

// Raises the method to 3 for the call, so that every group is created and MultiShaders also
// reaches the soft effects, then puts the scene's own method back. Sharing comes last because it
// copies the finished slots.
void WOX::full_shaders_init() {
    int method = ShadowsMethod;
    ShadowsMethod = 3;
    shaders_init();
    ShadowsMethod = method;
    ShareShaders();
}

// Copies pointers, not effects, so the secondary scenes use the main scene's objects and do not
// follow later slot changes until this runs again.
void WOX::ShareShaders() {
    if (IsSecondaryScene) return;
    for (CElement<SecondaryScene *> *e = SecondaryScenes.First; e; e = e->next) {
        WOX *other = e->data ? e->data->scene : nullptr;
        if (!other || other == this) continue;
        // The ambient environment-mapped effects stay the other scene's own.
        CVertexBuffer *amb = other->EFFECT_SCRIPT_BUMP_ENVMAP_AMB;
        CVertexBuffer *ambMorph = other->EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_AMB;
#define WOX_SHARE_SLOT(name) other->name = name;
        WOX_BUILTIN_EFFECT_SLOTS(WOX_SHARE_SLOT)
        WOX_ROLE_EFFECT_SLOTS(WOX_SHARE_SLOT)
        WOX_SPOT_VARIANT_EFFECT_SLOTS(WOX_SHARE_SLOT)
#undef WOX_SHARE_SLOT
        other->EFFECT_SCRIPT_BUMP_ENVMAP_AMB = amb;
        other->EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_AMB = ambMorph;
    }
    SecondaryScenes.Current = nullptr;
}

// Sends the constants that the current ShadowsMethod has effects for, leaving early below 2 and
// again below 3. Entries may be null, since SetShaderReference can empty a slot and then calls
// this.
void WOX::MultiShaders() {
    // Starting values: DrawDynamicLighting sends (k, -k, 0) with k = 1 / mapScale for each mapped
    // spot light, so 0.5 matches a mapScale of 2.
    const CVector radius = {0.5f, -0.5f, 0.0f};
    const CVector falloff = {0.042f, 0.042f, 0.042f};
    const CVector &multi = VECTOR_MULTI;
    if (ShadowsMethod >= 2) {
        Vector(EFFECT_SCRIPT_AMBIENT_ONE, "MULTI", multi);
        Vector(EFFECT_SCRIPT_AMBIENT_MORPH_ONE, "MULTI", multi);
        Vector(EFFECT_SCRIPT_AMBIENT_FOURTY, "MULTI", multi);
        Vector(EFFECT_SCRIPT_AMBIENT_MORPH_FOURTY, "MULTI", multi);
    }
    CVertexBuffer *spm[5] = {EFFECT_SCRIPT_BUMP2_SPM, EFFECT_SCRIPT_BUMPWO_SPM, EFFECT_SCRIPT_BUMPWO_MORPH_SPM,
                             EFFECT_SCRIPT_MORPH_EMPTY_SPM, EFFECT_SCRIPT_MORPH_PLAIN_SPM};
    for (CVertexBuffer *e : spm) Vector(e, "Radius", radius);
    if (ShadowsMethod < 2) return;
    CVertexBuffer *one[14] = {EFFECT_SCRIPT_WATER_ONE,          EFFECT_SCRIPT_BUMP2_ONE,
                              EFFECT_SCRIPT_BUMPWO_ONE,         EFFECT_SCRIPT_BUMPWO_MORPH_ONE,
                              EFFECT_SCRIPT_BUMPWO_A_ONE,       EFFECT_SCRIPT_BUMPWO_A_MORPH_ONE,
                              EFFECT_SCRIPT_BUMPWO_D_ONE,       EFFECT_SCRIPT_BUMPWO_D_MORPH_ONE,
                              EFFECT_SCRIPT_BUMPWO_D_MIX_ONE,   EFFECT_SCRIPT_BUMPWO_D_MIX_MORPH_ONE,
                              EFFECT_SCRIPT_BUMP_ENVMAP_ONE,    EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_ONE,
                              EFFECT_SCRIPT_MORPH_EMPTY_ONE,    EFFECT_SCRIPT_MORPH_PLAIN_ONE};
    CVertexBuffer *four[9] = {EFFECT_SCRIPT_BUMP2_FOURTY,         EFFECT_SCRIPT_BUMPWO_FOURTY,
                              EFFECT_SCRIPT_BUMPWO_MORPH_FOURTY,  EFFECT_SCRIPT_BUMPWO_A_FOURTY,
                              EFFECT_SCRIPT_BUMPWO_A_MORPH_FOURTY, EFFECT_SCRIPT_BUMP_ENVMAP_FOURTY,
                              EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_FOURTY, EFFECT_SCRIPT_MORPH_EMPTY_FOURTY,
                              EFFECT_SCRIPT_MORPH_PLAIN_FOURTY};
    CVertexBuffer *spot[5] = {EFFECT_SCRIPT_BUMP2_SPOT, EFFECT_SCRIPT_BUMPWO_SPOT, EFFECT_SCRIPT_BUMPWO_MORPH_SPOT,
                              EFFECT_SCRIPT_MORPH_EMPTY_SPOT, EFFECT_SCRIPT_MORPH_PLAIN_SPOT};
    CVertexBuffer *spotm[5] = {EFFECT_SCRIPT_BUMP2_SPOTM, EFFECT_SCRIPT_BUMPWO_SPOTM, EFFECT_SCRIPT_BUMPWO_MORPH_SPOTM,
                               EFFECT_SCRIPT_MORPH_EMPTY_SPOTM, EFFECT_SCRIPT_MORPH_PLAIN_SPOTM};
    for (CVertexBuffer *e : one) Vector(e, "MULTI", multi);
    for (CVertexBuffer *e : four) Vector(e, "MULTI", multi);
    for (CVertexBuffer *e : spot) Vector(e, "MULTI", multi);
    for (CVertexBuffer *e : spotm) Vector(e, "MULTI", multi);
    for (CVertexBuffer *e : spotm) Vector(e, "Radius", radius);
    if (ShadowsMethod < 3) return;
    CVertexBuffer *oneSoft[14] = {EFFECT_SCRIPT_WATER_ONE_SOFT,        EFFECT_SCRIPT_BUMP2_ONE_SOFT,
                                  EFFECT_SCRIPT_BUMPWO_ONE_SOFT,       EFFECT_SCRIPT_BUMPWO_MORPH_ONE_SOFT,
                                  EFFECT_SCRIPT_BUMPWO_A_ONE_SOFT,     EFFECT_SCRIPT_BUMPWO_A_MORPH_ONE_SOFT,
                                  EFFECT_SCRIPT_BUMPWO_D_ONE_SOFT,     EFFECT_SCRIPT_BUMPWO_D_MORPH_ONE_SOFT,
                                  EFFECT_SCRIPT_BUMPWO_D_MIX_ONE_SOFT, EFFECT_SCRIPT_BUMPWO_D_MIX_MORPH_ONE_SOFT,
                                  EFFECT_SCRIPT_BUMP_ENVMAP_ONE_SOFT,  EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_ONE_SOFT,
                                  EFFECT_SCRIPT_MORPH_EMPTY_ONE_SOFT,  EFFECT_SCRIPT_MORPH_PLAIN_ONE_SOFT};
    CVertexBuffer *fourSoft[9] = {
        EFFECT_SCRIPT_BUMP2_FOURTY_SOFT,       EFFECT_SCRIPT_BUMPWO_FOURTY_SOFT,
        EFFECT_SCRIPT_BUMPWO_MORPH_FOURTY_SOFT, EFFECT_SCRIPT_BUMPWO_A_FOURTY_SOFT,
        EFFECT_SCRIPT_BUMPWO_A_MORPH_FOURTY_SOFT, EFFECT_SCRIPT_BUMP_ENVMAP_FOURTY_SOFT,
        EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_FOURTY_SOFT, EFFECT_SCRIPT_MORPH_EMPTY_FOURTY_SOFT,
        EFFECT_SCRIPT_MORPH_PLAIN_FOURTY_SOFT};
    CVertexBuffer *spotSoft[5] = {EFFECT_SCRIPT_BUMP2_SPOT_SOFT, EFFECT_SCRIPT_BUMPWO_SPOT_SOFT,
                                  EFFECT_SCRIPT_BUMPWO_MORPH_SPOT_SOFT, EFFECT_SCRIPT_MORPH_EMPTY_SPOT_SOFT,
                                  EFFECT_SCRIPT_MORPH_PLAIN_SPOT_SOFT};
    CVertexBuffer *spotmSoft[5] = {EFFECT_SCRIPT_BUMP2_SPOTM_SOFT, EFFECT_SCRIPT_BUMPWO_SPOTM_SOFT,
                                   EFFECT_SCRIPT_BUMPWO_MORPH_SPOTM_SOFT, EFFECT_SCRIPT_MORPH_EMPTY_SPOTM_SOFT,
                                   EFFECT_SCRIPT_MORPH_PLAIN_SPOTM_SOFT};
    for (CVertexBuffer *e : oneSoft) Vector(e, "MULTI", multi);
    for (CVertexBuffer *e : fourSoft) Vector(e, "MULTI", multi);
    // DrawDynamicLighting later sets FALLOFF per light on these, except on the two
    // environment-mapped effects, which are not in its list.
    for (CVertexBuffer *e : fourSoft) Vector(e, "FALLOFF", falloff);
    for (CVertexBuffer *e : spotSoft) {
        Vector(e, "MULTI", multi);
        Vector(e, "FALLOFF", falloff);
    }
    for (CVertexBuffer *e : spotmSoft) {
        Vector(e, "MULTI", multi);
        Vector(e, "FALLOFF", falloff);
        Vector(e, "Radius", radius);
    }
}

// Puts script shader shd into the slot of effect ref and returns 1, or returns 0 and changes
// nothing when a number is out of range or the slot is unregistered. The backup is untouched,
// which is what lets RestoreShaderReference undo the swap.
int WOX::SetShaderReference(int ref, int shd) {
    if (ref < 0 || ref >= WOX_EFFECT_NUMBERS || !EffectRegistry[ref]) return 0;
    if (shd < 0 || shd >= WOX_MAX_SCRIPT_SHADERS) return 0;
    // An empty script slot empties the built-in one.
    *EffectRegistry[ref] = ScriptShader(this, shd);
    EffectReferences[ref] = shd;
    // The shader now in the slot may not have received the shadow constants yet, so they are sent
    // again.
    MultiShaders();
    return 1;
}

int WOX::RestoreShaderReference(int ref) {
    if (ref < 0 || ref >= WOX_EFFECT_NUMBERS || !EffectRegistry[ref]) return 0;
    // The assigned script slot keeps its value.
    *EffectRegistry[ref] = EffectBackup[ref];
    return 1;
}
