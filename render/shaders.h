// The renderer's shader programs, written once within GLSL ES 3.00 and
// given the version line of the target when assembled: "#version 330 core"
// for desktop GL 3.3 core, "#version 300 es" plus default precisions for
// GLES 3. Attribute locations are fixed in the sources (layout(location)),
// sampler units and uniform blocks are bound from code, since GLSL ES 3.00
// has no binding qualifier.
#pragma once

#include <string>
#include <vector>

namespace rh::render {

enum class ShaderTarget { Desktop330, Es300 };
enum class ShaderStage { Vertex, Fragment };

struct ProgramSource {
    std::string name;
    std::string vertex; // body without the version line
    std::string fragment;
};

// Every program the renderer builds, in a fixed order.
const std::vector<ProgramSource>& programSources();
const ProgramSource* findProgramSource(const std::string& name);

// The complete source for one stage and target.
std::string assembleShader(const std::string& body, ShaderTarget target, ShaderStage stage);

// Fixed vertex attribute locations shared by the sources and the device.
namespace attrib {
constexpr unsigned kPosition = 0;
constexpr unsigned kNormal = 1;
constexpr unsigned kColor = 2;
constexpr unsigned kUv = 3;
constexpr unsigned kModel0 = 4; // 4..7: per-instance model matrix columns
constexpr unsigned kTint = 8;   // per-instance colour
// UI layout
constexpr unsigned kUiBorder = 4;
constexpr unsigned kUiLocal = 5;
constexpr unsigned kUiHalf = 6;
constexpr unsigned kUiParams = 7;
constexpr unsigned kUiShadow = 8;
} // namespace attrib

} // namespace rh::render
