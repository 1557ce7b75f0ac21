// The one-shot scene render: the scene in use drawn once into whatever
// render target is current, from Camera towards Target. Scripts ask for it
// ("renderDrawScene", "renderDrawSceneShadows"), and the environment probes,
// reflection textures and real-time probes draw each of their views with it.
#pragma once

// Set by the probe and reflection-texture renders for the time of their
// scene draws: fog, the environment sphere and the light halos are then
// drawn as while the animation runs.
extern bool tagprobe;

// Draws ActualScene once: the fog backdrop, the environment sphere, the
// mirror and the direct view with the script's draw hooks, the plant
// shadows and lightmap overlay, the dynamic lights, the light halos, the
// fog layers, the particles and the lightning. It clears nothing and draws
// no editor aid. full false draws the glow image: the glow copy of the
// environment map, no mirror and no before-draw hook, the glow far
// distance, half the scene ambient and no fog layers.
void RenderScene(bool full);
