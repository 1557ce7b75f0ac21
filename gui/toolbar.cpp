// The toolbar: one strip across the window under the menu bar, one square
// cell per tool, laid out from the tool count every frame.
#include <cmath>

#include "gui/interface.h"
#include "platform/input.h"
#include "render/3d_api_base.h"

int bwGraphicalInterface::DrawToolbar(bwToolbar *bar, float f) {
    // Nothing to lay out without tools: nothing is drawn.
    if (!bar || bar->count <= 0) return -1;
    int n = bar->count > TOOLBAR_MAX_TOOLS ? TOOLBAR_MAX_TOOLS : bar->count;
    Render.SetParams(RS_TARGET, PASS_RENDER);
    Render.SetViewport(0, 0, screenWidth, screenHeight);
    Render.SetParams(RS_BLEND, BLEND_ON);

    const float W = (float)screenWidth;
    const int s = (int)(f * 20);
    const float k = W / (float)((s + 10) * n);
    const int S = (int)(s * k);
    const int C = S + (int)(8 * k);
    const float Y = (float)(GlyphHeight() * menuBarShown) * textScale;

    Render.SetTexture(GI_TEX_SELECTION);
    Render.Quad(0, Y, 8, (float)(S + 8), 0, 0, 0.2f, 1, 1, 1, 1, 1);
    Render.Quad(8, Y, W - 16, (float)(S + 8), 0.2f, 0, 0.8f, 1, 1, 1, 1, 1);
    Render.Quad(W - 8, Y, 8, (float)(S + 8), 0.8f, 0, 1, 1, 1, 1, 1, 1);

    int result = -1;
    float x = 0;
    for (int i = 0; i < n; i++, x += 10 * k + S) {
        bwTool &t = bar->tools[i];
        bool hover = (int)x < xMouse && xMouse < (int)(x + C) && (int)Y < yMouse &&
                     yMouse < (int)(Y + C);
        if (t.pressAnim > 0) {
            t.pressAnim -= 0.1f;
            if (t.pressAnim < 0) t.pressAnim = 0;
        }
        if (t.enabled && t.pressAnim <= 0.001f) {
            float h = hover ? 1.0f : 0.0f;
            Render.SetTexture(GI_TEX_SELECTION);
            if (t.checked == 1)
                Render.Quad(x, Y, (float)C, (float)C, 0, 0, 1, 1, 0.8f, 0.9f - 0.15f * h,
                            1 - 0.15f * h, 1);
            else if (hover)
                Render.Quad(x, Y, (float)C, (float)C, 1, 1, 0, 0, 1, 0.85f, 0.85f, 1);
        }
        Render.SetTexture(t.enabled ? bar->texture : bar->texture + 1);
        if (t.pressAnim > 0.001f) {
            float J = sinf(t.pressAnim * 3.14159265f);
            Render.Quad(x + 3 - 5 * J, Y - 5 * J, S + 10 * J, S + 10 * J, t.u1, t.v1, t.u2, t.v2, 1,
                        1, 1, 1);
        } else if (t.checked == 1) {
            Render.Quad(x + 5, Y + 3, (float)S, (float)S, t.u1, t.v1, t.u2, t.v2, 1, 1, 1, 1);
        } else {
            Render.Quad(x + 3, Y + 3, (float)S, (float)S, t.u1, t.v1, t.u2, t.v2, 0.9f, 0.9f, 0.9f,
                        1);
        }
        // Refused while a drop-down of the menu bar is open, so that a
        // click on one of its entries over the strip does not reach a tool.
        if (t.enabled && hover && !idle && Bouton[0] == 1 && !menuDropDownOpen) {
            Bouton[0] = 0;
            result = t.id;
            if (t.style != 0) t.checked = t.checked ? 0 : 1;
            else t.pressAnim = 1;
        }
    }
    Render.Flush();
    Render.SetParams(RS_BLEND, BLEND_OFF);
    return result;
}
