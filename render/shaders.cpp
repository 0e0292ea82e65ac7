#include "render/shaders.h"

namespace rh::render {

namespace {

// Sun, ambient, shadow and fog, shared by every lit fragment shader.
const char* kLightingChunk = R"(
uniform vec3 uSunDir;
uniform vec3 uSunColor;
uniform vec3 uAmbientSky;
uniform vec3 uAmbientGround;
uniform vec3 uFogColor;
uniform vec2 uFogRange;
uniform vec3 uCameraPos;
uniform sampler2DShadow uShadowMap;
uniform float uShadowOn;

// shadowPos and shadowNormal come from shadowCoords() in the vertex shader.
// The light's projection is orthographic, so both interpolate exactly and
// the fragment only adds the normal offset and takes one look-up, whose
// linear compare already blends the four nearest texels.
float shadowFactor(vec3 shadowPos, vec3 shadowNormal, float ndl) {
    if (uShadowOn < 0.5)
        return 1.0;
    // Push the look-up off the surface, more where the sun grazes it, against acne.
    vec3 p = shadowPos + shadowNormal * (0.05 + 0.1 * (1.0 - ndl));
    if (p.x <= 0.0 || p.x >= 1.0 || p.y <= 0.0 || p.y >= 1.0 || p.z >= 1.0)
        return 1.0;
    float z = p.z - 0.0015 - 0.002 * (1.0 - ndl);
    return texture(uShadowMap, vec3(p.xy, z));
}

vec3 lighting(vec3 albedo, vec3 n, vec3 shadowPos, vec3 shadowNormal, float receive) {
    float ndl = max(dot(n, uSunDir), 0.0);
    float sh = ndl > 0.0 && receive > 0.0 ? mix(1.0, shadowFactor(shadowPos, shadowNormal, ndl), receive) : 1.0;
    vec3 ambient = mix(uAmbientGround, uAmbientSky, n.y * 0.5 + 0.5);
    return albedo * (ambient + uSunColor * ndl * sh);
}

vec3 applyFog(vec3 c, vec3 worldPos) {
    float d = distance(worldPos, uCameraPos);
    float f = clamp((d - uFogRange.x) / max(uFogRange.y - uFogRange.x, 0.001), 0.0, 1.0);
    return mix(c, uFogColor, f * f * (3.0 - 2.0 * f));
}
)";

// Shadow-map coordinates of a world point and of a world direction, in 0..1.
const char* kShadowCoordsChunk = R"(
uniform mat4 uLightViewProj;
void shadowCoords(vec3 worldPos, vec3 normal, out vec3 shadowPos, out vec3 shadowNormal) {
    shadowPos = (uLightViewProj * vec4(worldPos, 1.0)).xyz * 0.5 + 0.5;
    shadowNormal = mat3(uLightViewProj) * normal * 0.5;
}
// The whole look-up of shadowFactor() ready for texture() in xyz, pushed off
// the surface and biased, and in w how much of it to take: 0 with shadows
// off, and fading to 0 toward the map's edges so the shadows end softly
// there (a per-vertex flag would smear across the triangles crossing it).
uniform float uShadowOn;
vec4 shadowTap(vec3 shadowPos, vec3 shadowNormal, float ndl) {
    vec3 p = shadowPos + shadowNormal * (0.05 + 0.1 * (1.0 - ndl));
    vec2 edge = min(p.xy, 1.0 - p.xy);
    float inside = clamp(min(min(edge.x, edge.y), 1.0 - p.z) * 40.0, 0.0, 1.0);
    return vec4(p.xy, p.z - 0.0015 - 0.002 * (1.0 - ndl), inside * uShadowOn);
}
)";

// applyFog()'s amount of fog at a world point, for vertex shaders.
const char* kFogChunk = R"(
uniform vec3 uCameraPos;
uniform vec2 uFogRange;
float fogAmount(vec3 worldPos) {
    float d = distance(worldPos, uCameraPos);
    float f = clamp((d - uFogRange.x) / max(uFogRange.y - uFogRange.x, 0.001), 0.0, 1.0);
    return f * f * (3.0 - 2.0 * f);
}
)";

// The fragment's side of light worked out per vertex (the ground's and the
// fast mesh program's): the vertex's ambient and sun n.l and fog amount, the
// one shadow tap, and the albedo lit and fogged by them, `sunShare` of the
// sun reaching it.
const char* kVertexLitChunk = R"(
in vec4 vShadowTap;
in vec3 vAmbient;
in vec2 vSunFog; // the sun's n.l, the fog amount
uniform vec3 uSunColor;
uniform vec3 uFogColor;
uniform sampler2DShadow uShadowMap;
float shadowTapped() {
    return mix(1.0, texture(uShadowMap, vShadowTap.xyz), vShadowTap.w);
}
vec3 litAndFogged(vec3 albedo, float sunShare) {
    vec3 c = albedo * (vAmbient + uSunColor * (vSunFog.x * sunShare));
    return mix(c, uFogColor, vSunFog.y);
}
)";

// A mesh vertex and its instance's model matrix and tint, for both mesh programs.
const char* kMeshInputsChunk = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec2 aUv;
layout(location = 4) in vec4 aModel0;
layout(location = 5) in vec4 aModel1;
layout(location = 6) in vec4 aModel2;
layout(location = 7) in vec4 aModel3;
layout(location = 8) in vec4 aTint;
uniform mat4 uViewProj;
uniform vec2 uUvScale;
)";

// Meshes are low-poly and mostly flat-shaded, so their light, fog and shadow
// look-up are worked out per vertex, as the ground's are: across a flat face
// that is exact, and llvmpipe pays for every per-pixel operation. The
// material's colour is folded into the vertex colour; an emissive material
// takes its strength as the light and no sun.
const char* kMeshVertex = R"(
uniform vec4 uMaterialColor;
uniform float uEmissive;
uniform float uReceiveShadows;
uniform vec3 uSunDir;
uniform vec3 uAmbientSky;
uniform vec3 uAmbientGround;
out vec4 vColor;
out vec2 vUv;
out vec4 vShadowTap;
out vec3 vAmbient;
out vec2 vSunFog; // the sun's n.l, the fog amount
void main() {
    mat4 model = mat4(aModel0, aModel1, aModel2, aModel3);
    vec4 wp = model * vec4(aPos, 1.0);
    vec3 n = normalize(mat3(model) * aNormal);
    bool emissive = uEmissive > 0.0;
    float ndl = emissive ? 0.0 : max(dot(n, uSunDir), 0.0);
    vec3 shadowPos, shadowNormal;
    shadowCoords(wp.xyz, n, shadowPos, shadowNormal);
    vShadowTap = shadowTap(shadowPos, shadowNormal, ndl);
    vShadowTap.w *= uReceiveShadows;
    vAmbient = emissive ? vec3(uEmissive) : mix(uAmbientGround, uAmbientSky, n.y * 0.5 + 0.5);
    // Lights show through fog: an emissive surface takes half of it.
    vSunFog = vec2(ndl, fogAmount(wp.xyz) * (emissive ? 0.5 : 1.0));
    vColor = aColor * aTint * uMaterialColor;
    vUv = aUv * uUvScale;
    gl_Position = uViewProj * wp;
}
)";

const char* kMeshFragment = R"(
in vec4 vColor;
in vec2 vUv;
uniform sampler2D uTexture;
layout(location = 0) out vec4 fragColor;
void main() {
    vec4 base = texture(uTexture, vUv) * vColor;
    fragColor = vec4(litAndFogged(base.rgb, shadowTapped()), base.a);
}
)";

// Materials seen from both sides or cut out by alpha (foliage cards) light
// each pixel: the side facing the camera decides the normal, and a discard
// would cost the fast program its early depth test.
const char* kMeshDetailVertex = R"(
out vec3 vWorldPos;
out vec3 vNormal;
out vec4 vColor;
out vec2 vUv;
out vec3 vShadowPos;
out vec3 vShadowNormal;
void main() {
    mat4 model = mat4(aModel0, aModel1, aModel2, aModel3);
    vec4 wp = model * vec4(aPos, 1.0);
    vWorldPos = wp.xyz;
    vNormal = mat3(model) * aNormal;
    vColor = aColor * aTint;
    vUv = aUv * uUvScale;
    shadowCoords(vWorldPos, normalize(vNormal), vShadowPos, vShadowNormal);
    gl_Position = uViewProj * wp;
}
)";

const char* kMeshDetailFragment = R"(
in vec3 vWorldPos;
in vec3 vNormal;
in vec4 vColor;
in vec2 vUv;
in vec3 vShadowPos;
in vec3 vShadowNormal;
uniform sampler2D uTexture;
uniform vec4 uMaterialColor;
uniform float uEmissive;
uniform float uReceiveShadows;
uniform float uAlphaCutoff;
layout(location = 0) out vec4 fragColor;
void main() {
    vec4 base = texture(uTexture, vUv) * vColor * uMaterialColor;
    if (base.a < uAlphaCutoff)
        discard;
    vec3 n = normalize(vNormal);
    if (!gl_FrontFacing)
        n = -n;
    vec3 c = uEmissive > 0.0 ? base.rgb * uEmissive : lighting(base.rgb, n, vShadowPos, gl_FrontFacing ? vShadowNormal : -vShadowNormal, uReceiveShadows);
    fragColor = vec4(applyFog(c, vWorldPos), base.a);
}
)";

const char* kShadowVertex = R"(
layout(location = 0) in vec3 aPos;
layout(location = 4) in vec4 aModel0;
layout(location = 5) in vec4 aModel1;
layout(location = 6) in vec4 aModel2;
layout(location = 7) in vec4 aModel3;
uniform mat4 uLightViewProj;
void main() {
    mat4 model = mat4(aModel0, aModel1, aModel2, aModel3);
    gl_Position = uLightViewProj * (model * vec4(aPos, 1.0));
}
)";

const char* kShadowFragment = R"(
void main() {
}
)";

// The ground's light, shadow look-up and fog are worked out per vertex: its
// normals and the fog change slowly across a cell, and llvmpipe pays for
// every per-pixel operation. The fragment keeps the layer samples and the
// one shadow tap.
const char* kTerrainVertex = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColor;
uniform mat4 uViewProj;
uniform vec3 uSunDir;
uniform vec3 uAmbientSky;
uniform vec3 uAmbientGround;
out vec3 vWeights;
out vec2 vUv;
out vec4 vShadowTap;
out vec3 vAmbient;
out vec2 vSunFog; // the sun's n.l, the fog amount
void main() {
    vec3 n = normalize(aNormal);
    float ndl = max(dot(n, uSunDir), 0.0);
    vec3 shadowPos, shadowNormal;
    shadowCoords(aPos, n, shadowPos, shadowNormal);
    vShadowTap = shadowTap(shadowPos, shadowNormal, ndl);
    vAmbient = mix(uAmbientGround, uAmbientSky, n.y * 0.5 + 0.5);
    vSunFog = vec2(ndl, fogAmount(aPos));
    vWeights = aColor.rgb / max(aColor.r + aColor.g + aColor.b, 0.001);
    vUv = aPos.xz; // the ground's texture lies on the world's x and z
    gl_Position = uViewProj * vec4(aPos, 1.0);
}
)";

// The ground's fragment around its albedo: kTerrainBlend mixes the three
// layers by weight; kTerrainLayer takes one layer, bound in uLayer, for the
// triangles wholly of that layer (groupTrianglesByLayer), most of the ground.
const char* kTerrainFragmentHead = R"(
in vec3 vWeights;
in vec2 vUv;
uniform sampler2D uGrass;
uniform sampler2D uDirt;
uniform sampler2D uRock;
uniform sampler2D uLayer;
uniform float uTexScale;
uniform float uLayerUvScale;
layout(location = 0) out vec4 fragColor;
void main() {
    vec2 uv = vUv * uTexScale;
)";

const char* kTerrainBlend = R"(
    vec3 albedo = texture(uGrass, uv).rgb * vWeights.r + texture(uDirt, uv).rgb * vWeights.g +
                  texture(uRock, uv * 0.7).rgb * vWeights.b;
)";

const char* kTerrainLayer = R"(
    vec3 albedo = texture(uLayer, uv * uLayerUvScale).rgb;
)";

const char* kTerrainFragmentTail = R"(
    fragColor = vec4(litAndFogged(albedo, shadowTapped()), 1.0);
}
)";

// The same for chunks no caster's shadow can reach: no shadow look-up.
const char* kTerrainSunlitTail = R"(
    fragColor = vec4(litAndFogged(albedo, 1.0), 1.0);
}
)";

const char* kWaterVertex = R"(
layout(location = 0) in vec3 aPos;
uniform mat4 uViewProj;
uniform vec4 uWaterRect;
uniform float uWaterHeight;
out vec3 vWorldPos;
void main() {
    vec3 p = vec3(uWaterRect.x + aPos.x * uWaterRect.z, uWaterHeight, uWaterRect.y + aPos.z * uWaterRect.w);
    vWorldPos = p;
    gl_Position = uViewProj * vec4(p, 1.0);
}
)";

const char* kWaterFragment = R"(
in vec3 vWorldPos;
uniform float uTime;
uniform vec4 uShallowColor;
uniform vec4 uDeepColor;
uniform vec3 uReflectColor;
uniform float uWaveScale;
layout(location = 0) out vec4 fragColor;
void main() {
    vec2 p = vWorldPos.xz * uWaveScale;
    float t = uTime;
    vec2 g = vec2(cos(p.x * 1.3 + t * 1.1) * 0.6 + cos(p.x * 0.7 - p.y * 1.9 + t * 1.7) * 0.4,
                  cos(p.y * 1.1 + t * 0.9) * 0.6 + cos(p.y * 2.3 + p.x * 0.5 - t * 1.3) * 0.4);
    vec3 n = normalize(vec3(g.x * 0.08, 1.0, g.y * 0.08));
    vec3 v = normalize(uCameraPos - vWorldPos);
    float fresnel = pow(1.0 - max(dot(n, v), 0.0), 3.0);
    vec4 body = mix(uShallowColor, uDeepColor, clamp(1.0 - v.y, 0.0, 1.0));
    vec3 c = mix(body.rgb * (uAmbientSky + uSunColor * max(dot(n, uSunDir), 0.0) * 0.6), uReflectColor, fresnel * 0.8);
    vec3 h = normalize(uSunDir + v);
    c += uSunColor * pow(max(dot(n, h), 0.0), 120.0) * 0.8;
    float a = mix(body.a, 1.0, fresnel);
    fragColor = vec4(applyFog(c, vWorldPos), a);
}
)";

// The direction from the camera to the far-plane point under each corner.
// Every point of the far plane has the same homogeneous w, so the point,
// and the direction, run linearly across the screen: worked out per corner
// they interpolate exactly, and the fragment only normalizes.
const char* kSkyVertex = R"(
uniform mat4 uInvViewProj;
uniform vec3 uCameraPos;
SCREEN_LINEAR out vec3 vDir;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
    vec4 far = uInvViewProj * vec4(p, 1.0, 1.0);
    vDir = far.xyz / far.w - uCameraPos;
    gl_Position = vec4(p, 1.0, 1.0);
}
)";

const char* kSkyFragment = R"(
SCREEN_LINEAR in vec3 vDir;
uniform vec3 uZenith;
uniform vec3 uHorizon;
uniform vec3 uGround;
uniform vec3 uSunDir;
uniform vec3 uSunColor;
uniform float uSunDisk;
layout(location = 0) out vec4 fragColor;
void main() {
    vec3 dir = normalize(vDir);
    // Above the horizon the blend runs as dir.y^0.6, here from square roots
    // (within 0.016 of it), and the glow's s^64 by squaring: pow() is costly
    // per pixel in a software renderer, which also works out both sides of
    // a choice, so the two blends share one mix().
    float up = sqrt(max(dir.y, 0.0));
    bool above = dir.y >= 0.0;
    vec3 c = mix(uHorizon, above ? uZenith : uGround,
                 above ? up * (0.75 + 0.25 * up) : min(-dir.y * 6.0, 1.0));
    float s = max(dot(dir, uSunDir), 0.0);
    float glow = s * s;
    glow *= glow;
    glow *= glow;
    glow *= glow;
    glow *= glow;
    glow *= glow;
    c += uSunDisk * uSunColor * (smoothstep(0.9994, 0.9997, s) + glow * 0.25);
    fragColor = vec4(c, 1.0);
}
)";

// The 3D view drawn below full scale, filtered up over the whole frame. Its
// fragment program, a plain look-up of uScene, also lays the held view.
const char* kUpscaleVertex = R"(
SCREEN_LINEAR out vec2 vUv;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    vUv = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

const char* kUpscaleFragment = R"(
SCREEN_LINEAR in vec2 vUv;
uniform sampler2D uScene;
layout(location = 0) out vec4 fragColor;
void main() {
    fragColor = texture(uScene, vUv);
}
)";

// The held view re-projected: a grid over the held image, each corner
// moved from where the held camera saw it (its depth read back) to where
// the frame's camera sees it. The grid's corners are its indices: no
// vertex buffer.
const char* kReprojectVertex = R"(
uniform sampler2D uHeldDepth;
uniform mat4 uHeldToFrame;
uniform ivec2 uCells;
out vec2 vUv;
void main() {
    int across = uCells.x + 1;
    vec2 uv = vec2(float(gl_VertexID % across), float(gl_VertexID / across)) / vec2(uCells);
    float z = textureLod(uHeldDepth, uv, 0.0).r;
    vec4 p = uHeldToFrame * vec4(uv * 2.0 - 1.0, z * 2.0 - 1.0, 1.0);
    vUv = uv;
    // No depth test: the world is all in front of both cameras, and what
    // lay on the far plane must not be clipped once the camera has moved.
    gl_Position = vec4(p.xy, 0.0, p.w);
}
)";

const char* kParticleVertex = R"(
layout(location = 0) in vec3 aPos;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec2 aUv;
uniform mat4 uViewProj;
out vec3 vWorldPos;
out vec4 vColor;
out vec2 vUv;
void main() {
    vWorldPos = aPos;
    vColor = aColor;
    vUv = aUv;
    gl_Position = uViewProj * vec4(aPos, 1.0);
}
)";

const char* kParticleFragment = R"(
in vec3 vWorldPos;
in vec4 vColor;
in vec2 vUv;
uniform sampler2D uTexture;
uniform vec3 uFogColor;
uniform vec2 uFogRange;
uniform vec3 uCameraPos;
uniform vec3 uLightTint;
layout(location = 0) out vec4 fragColor;
void main() {
    vec4 c = texture(uTexture, vUv) * vColor;
    float d = distance(vWorldPos, uCameraPos);
    float f = clamp((d - uFogRange.x) / max(uFogRange.y - uFogRange.x, 0.001), 0.0, 1.0);
    fragColor = vec4(mix(c.rgb * uLightTint, uFogColor, f), c.a * (1.0 - f));
}
)";

const char* kUiVertex = R"(
layout(location = 0) in vec2 aPos;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec2 aUv;
layout(location = 4) in vec4 aBorder;
layout(location = 5) in vec2 aLocal;
layout(location = 6) in vec2 aHalf;
layout(location = 7) in vec2 aParams;
layout(location = 8) in vec2 aShadow;
uniform vec2 uScreen;
SCREEN_LINEAR out vec4 vColor;
SCREEN_LINEAR out vec4 vBorder;
SCREEN_LINEAR out vec2 vUv;
SCREEN_LINEAR out vec2 vLocal;
SCREEN_LINEAR out vec2 vHalf;
SCREEN_LINEAR out vec2 vParams;
SCREEN_LINEAR out vec2 vShadow;
void main() {
    vShadow = aShadow;
    vColor = aColor;
    vBorder = aBorder;
    vUv = aUv;
    vLocal = aLocal;
    vHalf = aHalf;
    vParams = aParams;
    vec2 ndc = aPos / uScreen * 2.0 - 1.0;
    gl_Position = vec4(ndc.x, -ndc.y, 0.0, 1.0);
}
)";

// The UI's fragment programs, one per vertex mode, so that no pixel pays for
// another mode's work: llvmpipe runs both sides of every branch.
const char* kUiFragmentHead = R"(
SCREEN_LINEAR in vec4 vColor;
SCREEN_LINEAR in vec4 vBorder;
SCREEN_LINEAR in vec2 vUv;
SCREEN_LINEAR in vec2 vLocal;
SCREEN_LINEAR in vec2 vHalf;
SCREEN_LINEAR in vec2 vParams;
SCREEN_LINEAR in vec2 vShadow;
uniform sampler2D uTexture;
layout(location = 0) out vec4 fragColor;
float roundBox(vec2 p, vec2 b, float r) {
    vec2 q = abs(p) - b + r;
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}
)";

// A rounded rectangle with its border and its drop shadow.
const char* kUiShapeFragment = R"(
void main() {
    float dist = roundBox(vLocal, vHalf, vParams.x);
    float cover = clamp(0.5 - dist, 0.0, 1.0);
    vec4 c = vColor;
    if (vParams.y > 0.0) {
        float inner = clamp(0.5 - (dist + vParams.y), 0.0, 1.0);
        c = mix(vBorder, vColor, inner);
    }
    float a = c.a * cover;
    if (vShadow.y > 0.0) {
        // The black drop shadow under the shape, composited here as the
        // shape drawn over it would be: the same colour at the alpha of both.
        float below = clamp(0.5 - roundBox(vLocal - vec2(0.0, vShadow.x), vHalf, vParams.x), 0.0, 1.0);
        float both = a + below * vShadow.y * (1.0 - a);
        c.rgb *= a / max(both, 0.0001);
        a = both;
    }
    fragColor = vec4(c.rgb, a);
}
)";

// An image times its tint, in the rounded rectangle of its full size.
const char* kUiImageFragment = R"(
void main() {
    vec4 c = vColor * texture(uTexture, vUv);
    float cover = clamp(0.5 - roundBox(vLocal, vHalf, vParams.x), 0.0, 1.0);
    fragColor = vec4(c.rgb, c.a * cover);
}
)";

// A glyph from the font's distance atlas, with its outline when it has one.
const char* kUiTextFragment = R"(
void main() {
    float d = texture(uTexture, vUv).r;
    float w = vParams.x;
    float fill = smoothstep(0.5 - w, 0.5 + w, d);
    if (vParams.y > 0.0) {
        float edge = smoothstep(0.5 - vParams.y - w, 0.5 - vParams.y + w, d);
        vec4 c = mix(vBorder, vColor, fill);
        fragColor = vec4(c.rgb, c.a * edge);
    } else {
        fragColor = vec4(vColor.rgb, vColor.a * fill);
    }
}
)";

// A program's source with its varyings interpolated with perspective.
std::string withoutScreenLinear(std::string source) {
    const std::string tag = "SCREEN_LINEAR ";
    for (size_t at; (at = source.find(tag)) != std::string::npos;)
        source.erase(at, tag.size());
    return source;
}

std::vector<ProgramSource> buildSources() {
    std::string lit = kLightingChunk;
    std::string terrainVertex = std::string(kShadowCoordsChunk) + kFogChunk + kTerrainVertex;
    std::string terrainHead = std::string(kVertexLitChunk) + kTerrainFragmentHead;
    return {
        {"mesh", std::string(kMeshInputsChunk) + kShadowCoordsChunk + kFogChunk + kMeshVertex,
         std::string(kVertexLitChunk) + kMeshFragment},
        {"mesh_detail", std::string(kMeshInputsChunk) + kShadowCoordsChunk + kMeshDetailVertex,
         lit + kMeshDetailFragment},
        {"shadow", kShadowVertex, kShadowFragment},
        {"terrain", terrainVertex, terrainHead + kTerrainBlend + kTerrainFragmentTail},
        {"terrain_layer", terrainVertex, terrainHead + kTerrainLayer + kTerrainFragmentTail},
        {"terrain_sunlit", terrainVertex, terrainHead + kTerrainBlend + kTerrainSunlitTail},
        {"terrain_layer_sunlit", terrainVertex, terrainHead + kTerrainLayer + kTerrainSunlitTail},
        {"water", kWaterVertex, lit + kWaterFragment},
        {"sky", kSkyVertex, kSkyFragment},
        {"upscale", kUpscaleVertex, kUpscaleFragment},
        // Samples the held colour as uScene; its grid's corners have depth.
        {"reproject", kReprojectVertex, withoutScreenLinear(kUpscaleFragment)},
        {"particle", kParticleVertex, kParticleFragment},
        {"ui_shape", kUiVertex, std::string(kUiFragmentHead) + kUiShapeFragment},
        {"ui_image", kUiVertex, std::string(kUiFragmentHead) + kUiImageFragment},
        {"ui_text", kUiVertex, std::string(kUiFragmentHead) + kUiTextFragment},
    };
}

} // namespace

const std::vector<ProgramSource>& programSources() {
    static const std::vector<ProgramSource> sources = buildSources();
    return sources;
}

const ProgramSource* findProgramSource(const std::string& name) {
    for (const ProgramSource& p : programSources())
        if (p.name == name)
            return &p;
    return nullptr;
}

std::string assembleShader(const std::string& body, ShaderTarget target, ShaderStage stage) {
    std::string head;
    // SCREEN_LINEAR marks a varying of a pass drawn flat on the screen (w is
    // 1 at every corner), where interpolating it with perspective gives the
    // same values: a software rasterizer then skips the per-pixel divide.
    // GLSL ES 3.00 has no such qualifier, and a GPU pays nothing for it.
    if (target == ShaderTarget::Desktop330) {
        head = "#version 330 core\n"
               "#define SCREEN_LINEAR noperspective\n";
    } else {
        head = "#version 300 es\n"
               "#define SCREEN_LINEAR\n"
               "precision highp float;\n"
               "precision highp int;\n"
               "precision highp sampler2D;\n"
               "precision highp sampler2DShadow;\n";
    }
    return head + "#line 1\n" + body;
}

} // namespace rh::render
