// bench_scene.h: the plug-in's portable frame, set up for the benchmarks and
// the trace tool as Init leaves it, fed with per-frame vis data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/analysis.h"
#include "engine/vis_module.h"
#include "engine/settings.h"

namespace benchScene {

// Reads a file of VisData records (the host's analysis written frame after
// frame); empty when it is missing or holds no whole frame.
std::vector<VisData> readVisFrames(const std::string& path);

// A deterministic stand-in for music: moving spectral peaks over a sloping
// floor, a beat every 15 frames, and two detuned sines as the waveform.
std::vector<VisData> syntheticVisFrames(int count);

// The frames named by CORVELLE_BENCH_VIS, else `count` synthetic ones.
std::vector<VisData> benchVisFrames(int count);

// The settings the benchmarks run with: the defaults (displayMode solid,
// dataSkip 4, dataBlend 4, clouds and tunnel on), at this data skip.
Settings benchSettings(int32_t dataSkip);

// Makes the scene as Init does: the settings record (copied into the one
// the plug-in reads), starting colours, toggles, zeroed histories; the
// oscilloscope on or off. Releases the histories of an earlier start.
void start(const Settings& record, bool scope);

// Makes one module record per frame, with nCh 2, for updateHistory.
std::vector<winampVisModule> modulesFor(const std::vector<VisData>& frames);

// The frame step without the present: update, landscape, scope, tunnel.
void frame(const winampVisModule* module);

// Releases the histories.
void stop();

}  // namespace benchScene
