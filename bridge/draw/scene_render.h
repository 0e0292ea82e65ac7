// The bridge from the engine's scene to the renderer: once per displayed
// frame it walks the active objects and hands the renderer the main camera,
// the meshes, the ground, the water, the exhaust smoke and the UI, then the
// ads on top.
//
// Space: the engine's world is Y up with +X to the right of an object that
// faces +Z; the renderer's is Y up with a camera looking down -Z. Positions
// cross by negating Z and rotations by conjugating with that mirror, so the
// picture is not mirrored and a camera that faces +Z in the scene looks
// where the scene says. Built-in meshes are modelled with their front toward
// the object's +Z.
//
// Time: physics moves bodies in fixed steps, the display has a rate of its
// own. Objects, cameras and smoke are drawn where drawnPose (physics_bridge.h)
// puts them: a moving body, and everything under it (the truck's meshes and
// wheels, its load, a falling rock), between its last two physics poses by
// the engine's fixedAlpha; anything else at its transform. Drawing reads
// transforms and never writes them.
//
// What the scene data means to the renderer:
// - `MeshRenderer.mesh` names a mesh (builtinMeshNames()), drawn with
//   `material` (its main texture and colour; none: plain white) tinted by
//   `color`; an alpha below 1 draws it see-through, and an unknown name is
//   logged once and skipped. The bridge's own shapes fill the unit box
//   centred on the object, for its scale to stretch: "box" (or "cube"),
//   "cylinder", "sphere", "cone", "plane", "wedge"; "capsule" is 1 m across
//   and 2 m tall. The game adds its models by name (addSceneMeshes).
// - A material that is emissive, a mesh added as glowing, and what lies under
//   a glowing object glow instead of being lit; which objects glow (a brake
//   light) the game's roles say (engine/roles.h).
// - Texture sources: "gen:paint:N" (stock truck paint N, in its own colours),
//   "gen:paint" (a paint
//   of the texture's colour, or stock paint from the trailing number of the
//   name when the colour is white), "gen:grass", "gen:dirt", "gen:rock",
//   "gen:noise", "gen:checker", "gen:stripes", "gen:dot", "" (plain colour), or
//   an image file under the assets folder; the texture's colour multiplies it.
// - Ground and water: the engine's `Terrain` and `Water` components, and a
//   `Marker` of kind "water" whose world scale X and Z give the extent.
// - An exhaust puffs smoke while active, and its last puffs fade out after
//   it goes off; which objects are exhausts the game's roles say.
// - UI: every active object with a `UiRect`, lower layers first and scene
//   order within a layer. An image or button as large as the whole 1280x720
//   reference canvas (a backdrop, an overlay) covers the whole screen. An `Image` draws its colour
//   or sprite with rounded corners (shape 0), a bar filled from the left (1; in `segments`
//   separate cells when it has them), a star (2), a lock cover (3) or an arrow pointing up
//   the screen (4); a `Button` without an image draws a plate of its colour; a
//   button looks pressed while held and greyed when not interactable; `Text`
//   draws over both, its size scaled with the canvas. An element turned about
//   the screen's normal (its object's world rotation about Z, so children turn
//   with their parent) draws turned about its rect's centre; a positive Z turn
//   is counter-clockwise on the screen, as in the 3D world seen from +Z.
// - Ads: the house ad screen's snapshot, from a callback, so this layer knows
//   nothing of the ad manager: banners at their anchors in kit units (one kit
//   unit is one reference unit of the UI canvas), and a full-screen ad with a
//   close button over everything.
#pragma once

#include "adkit/house_ads.h"
#include "engine/builtins.h"
#include "render/mesh_builders.h"
#include "render/render_device.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace rh {

class Engine;

// Engine space to the renderer's (see the top of this file).
glm::vec3 toRenderSpace(const glm::vec3& p);
glm::quat toRenderSpace(const glm::quat& q);
glm::mat4 toRenderSpace(const glm::mat4& m);
render::CameraDesc cameraDesc(const GameObject& object, const Camera& camera);
// The renderer's ground for a loaded `Terrain`, heights in world metres, with
// the dirt painted on it.
render::TerrainDesc terrainDesc(Terrain& terrain);

// Adds meshes a scene may name (a name already known is replaced); the game
// hands its models in once, at start-up.
void addSceneMeshes(const std::vector<render::NamedMesh>& meshes);
// Names of the meshes scenes may use, and their geometry (false for an unknown name).
std::vector<std::string> builtinMeshNames();
bool buildBuiltinMesh(const std::string& name, render::MeshData& out);
// The few-triangle stand-in a built-in mesh draws as past kFarStandInDistance
// metres (the trees), if it has one.
bool buildFarStandIn(const std::string& name, render::MeshData& out);
constexpr float kFarStandInDistance = 100.0f;

// Where the ads go on a screen of `screen` pixels.
float adPixelsPerUnit(glm::ivec2 screen);
render::UiRect adBannerRect(glm::ivec2 screen, const VisibleBanner& banner);
render::UiRect adCloseButtonRect(glm::ivec2 screen);
// Where the engine's notice line goes: low in the middle, clear of every banner slot.
render::UiRect noticeRect(glm::ivec2 screen);

class SceneRenderer {
  public:
    explicit SceneRenderer(render::RenderDevice& device);
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    // Draws the engine's current scene as one frame: beginFrame, the world,
    // the UI, the ads, endFrame. Smoke moves by the engine's last frame time.
    // The caller presents (or reads the pixels) afterwards.
    render::FrameStats render(Engine& engine);
    // render() in two: the frame's draws handed to the device (beginFrame
    // onwards, no drawing yet), then endFrame. A loop may present the frame
    // before between the two.
    void record(Engine& engine);
    render::FrameStats finish();

    // The ads to draw; none set: no ads.
    void setAdSource(std::function<AdScreenState()> source) { adSource_ = std::move(source); }
    // The button that keyboard or gamepad focus is on, outlined when shown.
    void setFocus(ObjRef button) { focus_ = button; }

    // The uploaded mesh of a built-in name; none (logged once) when unknown.
    render::MeshId mesh(const std::string& name);

  private:
    struct MaterialKey {
        const Material* material;
        bool emissive, transparent, castShadows;
        bool operator<(const MaterialKey& o) const {
            return std::tie(material, emissive, transparent, castShadows) <
                   std::tie(o.material, o.emissive, o.transparent, o.castShadows);
        }
    };
    struct Smoke {
        ObjRef object;
        std::unique_ptr<render::ParticleEmitter> emitter;
        glm::vec3 last{0.0f};
        bool seen = false;
    };
    struct RoleFields {
        std::vector<const FieldInfo*> smoke;
        const FieldInfo* brake = nullptr;
    };
    struct KnownTexture {
        bool made = false;
        std::string source;
        glm::vec4 color{0.0f};
        render::TextureId id;
    };
    // An object's last drawn matrix (in the renderer's space) and the
    // change stamp it was read at. An object that no moving body carries is
    // drawn at its transform, which holds while the stamp does; one a body
    // may carry moves between physics steps, so it is read every frame.
    struct DrawnMatrix {
        const GameObject* object = nullptr;
        uint64_t stamp = 0;
        bool carried = false;
        glm::mat4 matrix{1.0f};
    };
    // What the world draws of a component type.
    enum class Drawn : uint8_t { Nothing, Mesh, Ground, Water, Marker };
    struct TerrainEntry {
        ObjRef object;
        render::TerrainId id;
    };

    // The exhaust smoke and brake-light objects: by name, and those that the
    // components' fields name, as the game's roles say (engine/roles.h).
    void findRoles(Engine& engine, std::vector<GameObject*>& smoke,
                   std::vector<GameObject*>& brake);
    void drawWorld(Engine& engine, render::FrameDesc& frame);
    // Which of the world's kinds a component is, by its registered type
    // (looked up once per type) rather than a cast per component and frame.
    Drawn drawnKind(const Component& c);
    // Where `o` is drawn this frame (drawnPose's matrix, in the renderer's space).
    const glm::mat4& drawnMatrix(const GameObject& o);
    void drawUi(Engine& engine);
    void drawAds(glm::ivec2 screen);
    // The engine's notice to the player, a plate low in the middle of the screen.
    void drawNotice(Engine& engine);
    render::MaterialId materialFor(const MaterialKey& key, const glm::vec4& color);
    render::TextureId textureFor(const Texture* texture, bool forUi);
    render::TextureId starTexture();
    render::TextureId lockTexture();
    render::TextureId arrowTexture();
    render::TextureId whiteTexture();

    render::RenderDevice& device_;
    // An uploaded mesh by name, and whether it glows (meshGlows) as the
    // meshes stood when that was looked up.
    struct KnownMesh {
        render::MeshId id;
        bool glows = false;
        uint64_t glowsAt = 0;
    };
    const KnownMesh& knownMesh(const std::string& name);
    std::map<std::string, KnownMesh> meshes_;
    // The engine's objects in scene order, each with its components that the
    // world draws (drawnParts_[first, first + parts)), as they stood at
    // drawnGeneration_ (Engine::objectsGeneration), and the mesh a part drew
    // last and under which name.
    struct DrawnPart {
        Component* component;
        Drawn kind;
        const KnownMesh* mesh = nullptr;
        std::string meshName;
    };
    struct DrawnObject {
        GameObject* object;
        uint32_t first, parts;
    };
    std::vector<DrawnObject> drawnObjects_;
    std::vector<DrawnPart> drawnParts_;
    uint64_t drawnGeneration_ = ~uint64_t(0);
    std::vector<std::string> unknownMeshes_;
    std::map<MaterialKey, render::MaterialId> materials_;
    std::map<std::tuple<const Texture*, std::string, bool>, render::TextureId> textures_;
    std::map<std::pair<const Texture*, bool>, KnownTexture> knownTextures_;
    std::map<const TypeInfo*, Drawn> drawnKinds_;
    std::vector<DrawnMatrix> drawnMatrices_; // by object slot
    uint64_t drawnHierarchy_ = ~uint64_t(0);
    std::vector<TerrainEntry> terrains_;
    std::vector<Smoke> smoke_;
    // By object slot: an exhaust, a brake light this frame.
    std::vector<bool> smokeSlots_, brakeSlots_;
    std::map<const TypeInfo*, RoleFields> roleFields_;
    // What findRoles found of the scene as it stood at `generation`
    // (Engine::objectsGeneration) under those role names: the objects named
    // for a role, and the components with fields that may name one (read
    // afresh every frame, as a field may change at any time).
    struct RoleHolder {
        Component* component;
        const TypeInfo* type;
        const RoleFields* fields;
    };
    struct FoundRoles {
        uint64_t generation = ~uint64_t(0);
        std::vector<std::string> smokePrefixes, glowObjects;
        std::vector<GameObject*> smoke, brake;
        std::vector<RoleHolder> holders;
    } roles_;
    // The objects with a UiRect, in scene order, and what else of the UI
    // they carry, as they stood at uiGeneration_.
    struct UiItem {
        GameObject* object;
        UiRect* rect;
        Image* image;
        Button* button;
        Text* text;
    };
    std::vector<UiItem> uiObjects_;
    uint64_t uiGeneration_ = ~uint64_t(0);
    render::TextureId star_, lock_, arrow_, white_;
    std::function<AdScreenState()> adSource_;
    ObjRef focus_;
    std::string assetsDir_;
};

} // namespace rh
