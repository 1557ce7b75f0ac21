// Near and far distances that the frame draw gives the renderer at the
// start of every frame ("setFrontBackValues"); 0.01 and 6666.0 at start,
// kept across scene loads and script starts.
#pragma once

extern float FRONT, BACK;
