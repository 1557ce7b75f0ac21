// The entry points of the editor's tools. The interactive editor that calls
// them is not part of the player: each is callable at any time and does
// nothing, except the mapping-panel test.
#include "frame/frame_draw.h"
#include "frame/selection.h"
#include "platform/input.h"
#include "render/3d_api_base.h"

void PoseGreenVegetals() {}
void SelectPaths() {}
void BlendingandTaping() {}
void RotateFree() {}
void CreateFace() {}
void SelectShape() {}
void ToggleSelection() {}
void Spraymania() {}

bool MapperManiaEdition() {
    if (MAPPEREDIT_MANIA == 0) return false;
    const float px = mappereditmania[0], py = mappereditmania[1];
    const float side = 0.5688889f * (float)Render.GetHeight();
    return (int)(px - 32.0f) < xMouse && xMouse < (int)(px + 32.0f + side) && (int)(py - 32.0f) < yMouse &&
           yMouse < (int)(py + 32.0f + side);
}

void Mappermania() {}
void SelectVertex() {}
void SelectFaces() {}
void Animation() {}
void Edition() {}
void Trees() {}
void SelectFaces2() {}
void PoseLights() {}
int SelectLights() { return 0; }
void PoseAdded() {}
void DoubleSelection() {}
void Brushmania() {}
void CleanBrushMania() {}
