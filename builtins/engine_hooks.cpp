/*
 * Points the function pointers that lower engine code calls through at the functions that serve
 * them. The same pointers are listed in a table closed by a null name, which a caller can walk to
 * see which are set or to null them. Installing only assigns, so a second call sets again whatever
 * a clear has nulled.
 */
#include "builtins/engine_hooks.h"

#include "anim/anim.h"
#include "core/keyword_reader.h"
#include "mesh/alpha_tess.h"
#include "mesh/model_import.h"
#include "mesh/object3d.h"
#include "physics/physics_env.h"
#include "procedural/scene_plants.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/scene_hooks.h"
#include "scene/wox.h"
#include "builtins/script_hash.h"
#include "script/script_hooks.h"
#include "script/script_types.h"

namespace {

// The importers' log goes to the renderer's log while logging is on.
void ImportLog(const char *text) {
    if (LOGING) C3DAPIBASE::LIB3DLog(text);
}

bool ReadKeywordProgram(Program *program, VirtualTextFile *file) { return program->ReadProgramFromFile(file); }

}  // namespace

void InstallEngineHooks() {
    // core
    KeywordProgramReader = ReadKeywordProgram;
    // mesh
    ModelImportLog = ImportLog;
    ReleaseVertexBufferHook = FreeVB;
    TextureSlotPixelsHook = SceneTexturePixels;
    // scene
    WOXGrowVegetals = GrowScenePlants;
    WOXReleaseAddedPhysics = PhysicsReleaseAdded;
    WOXMoveAddedPhysics = PhysicsMoveAdded;
    // script
    ScriptHashMapHook = HashMap;
}

// The lambdas capture nothing, so they convert to EngineHook's plain function pointers. A hook
// added to InstallEngineHooks needs its own line here, or the table won't report it.
#define ENGINE_HOOK(name) {#name, [] { return name != nullptr; }, [] { name = nullptr; }}
const EngineHook kEngineHooks[] = {
    ENGINE_HOOK(KeywordProgramReader),
    ENGINE_HOOK(ModelImportLog),
    ENGINE_HOOK(ReleaseVertexBufferHook),
    ENGINE_HOOK(TextureSlotPixelsHook),
    ENGINE_HOOK(WOXGrowVegetals),
    ENGINE_HOOK(WOXReleaseAddedPhysics),
    ENGINE_HOOK(WOXMoveAddedPhysics),
    ENGINE_HOOK(ScriptHashMapHook),
    {nullptr, nullptr, nullptr},
};
#undef ENGINE_HOOK
