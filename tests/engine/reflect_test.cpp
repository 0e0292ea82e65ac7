/*
 * Loads scenes from JSON text into an engine that knows the platform types and Recorder, then
 * checks the resulting objects or the exact error. Good scenes are inspected through findPath and
 * getComponent; bad ones go through loadError, most of them as rows of one parameterised table.
 * Further tests check that a failed load leaves the running scene untouched, that deep nesting is
 * refused, that scene names cannot be paths upwards, and that an image's fill is clamped.
 */
#include "recorder.h"

#include "engine/builtins.h"
#include "engine/engine.h"
#include "engine/log.h"

#include <gtest/gtest.h>

namespace {

class ReflectTest : public ::testing::Test {
  protected:
    // This body runs after both members are built, so the types are added when the engine already
    // has its registry, but before any scene is loaded.
    ReflectTest() {
        rh::registerPlatformTypes(registry);
        registry.add<Recorder>("Recorder");
        rh::log().setEcho(false);
    }
    // Loads a scene that must fail and returns the error text. It uses EXPECT because gtest's
    // ASSERT macros cannot be used in a function that returns a value. A load that succeeds
    // therefore marks the test as failed but still returns to the caller.
    std::string loadError(const std::string& json) {
        std::string error;
        EXPECT_FALSE(engine.loadSceneJson(json, "bad.json", &error));
        return error;
    }
    // Declared before the engine, which is built from it and must be destroyed first.
    rh::Registry registry;
    rh::Engine engine{registry, {}};
};

TEST_F(ReflectTest, LoaderSetsEveryKindOfField) {
    std::string error;
    // R refers to "Group/Kid", which comes later in the text, and to itself, so references can be
    // resolved only once the objects they name exist.
    ASSERT_TRUE(engine.loadSceneJson(R"({
      "textures": {"red": {"color": [1, 0, 0]}},
      "materials": {"paint": {"texture": "red"}},
      "objects": [
        {"name": "Label", "components": [{"type": "Text", "text": "hi"}]},
        {"name": "R", "components": [{"type": "Recorder", "label": "x", "counter": -3, "speed": 2.5,
          "flag": true, "other": "Group/Kid", "list": ["Label", null, "R"], "text": "Label"}]},
        {"name": "Group", "children": [{"name": "Kid"}]}]})",
                                     "good.json", &error))
        << error;
    auto* r = engine.findPath("R")->getComponent<Recorder>();
    EXPECT_EQ(r->label, "x");
    EXPECT_EQ(r->counter, -3);
    EXPECT_FLOAT_EQ(r->speed, 2.5f);
    EXPECT_TRUE(r->flag);
    EXPECT_EQ(r->other->path(), "Group/Kid");
    ASSERT_EQ(r->list.size(), 3u);
    // The JSON null keeps its place as an entry that refers to nothing, which is why the list
    // still has three entries.
    EXPECT_FALSE(r->list[1].live());
    // The scene gives the name of an object, "Label", and the reference leads to the Text
    // component on it.
    EXPECT_EQ(r->text->text, "hi");
    EXPECT_EQ(engine.material("paint")->mainTexture, engine.texture("red"));
}

// One row of the table: a test name, a scene that must be refused and the complete error expected.
// gtest builds the test's name from the first, so it must be unique and hold only letters, digits
// or underscores.
struct BadScene {
    const char* name;
    const char* json;
    const char* message;
};

class BadScenes : public ReflectTest, public ::testing::WithParamInterface<BadScene> {};

TEST_P(BadScenes, FailWithFilePathAndBadName) {
    // The whole message is compared, so any change to the loader's wording must be made in the
    // table too.
    EXPECT_EQ(loadError(GetParam().json), GetParam().message);
}

// Messages run from the outside in: file, object path, component type in brackets, field, then the
// place within the value. Positions count from 0, so in ["A", "Gone"] the bad entry is [1]. The
// number rows sit just past a type's range: 4294967296 is 2^32, too big for a 32-bit int, and 1e39
// exceeds the largest float, about 3.4e38. The position 1e300 would fit a double but not a float.
INSTANTIATE_TEST_SUITE_P(
    Errors, BadScenes,
    ::testing::Values(
        BadScene{
            "UnknownType",
            R"({"objects": [{"name": "A", "children": [{"name": "B", "components": [{"type": "Recorderr"}]}]}]})",
            "bad.json: A/B: unknown component type 'Recorderr'"},
        BadScene{
            "UnknownField",
            R"({"objects": [{"name": "A", "components": [{"type": "Recorder", "speeed": 1}]}]})",
            "bad.json: A (Recorder): unknown field 'speeed'"},
        BadScene{
            "UnknownObject",
            R"({"objects": [{"name": "A", "components": [{"type": "Recorder", "other": "Nowhere/X"}]}]})",
            "bad.json: A (Recorder): field 'other': no object 'Nowhere/X'"},
        BadScene{
            "BadArrayEntry",
            R"({"objects": [{"name": "A", "components": [{"type": "Recorder", "list": ["A", "Gone"]}]}]})",
            "bad.json: A (Recorder): field 'list': [1]: no object 'Gone'"},
        BadScene{
            "WrongValueType",
            R"({"objects": [{"name": "A", "components": [{"type": "Recorder", "counter": "five"}]}]})",
            "bad.json: A (Recorder): field 'counter': expected an integer"},
        BadScene{
            "IntOutOfRange",
            R"({"objects": [{"name": "A", "components": [{"type": "Recorder", "counter": 4294967296}]}]})",
            "bad.json: A (Recorder): field 'counter': integer out of range"},
        BadScene{
            "ComponentMissing",
            R"({"objects": [{"name": "A", "components": [{"type": "Recorder", "text": "A"}]}]})",
            "bad.json: A (Recorder): field 'text': object 'A' has no such component"},
        BadScene{"UnknownOperation",
                 R"({"objects": [{"name": "A", "components": [{"type": "Recorder"},
                   {"type": "Button", "onClick": [{"target": "A", "type": "Recorder", "op": "Pokee"}]}]}]})",
                 "bad.json: A (Button): onClick: Recorder has no operation 'Pokee'"},
        BadScene{
            "UnknownMaterial",
            R"({"objects": [{"name": "A", "components": [{"type": "MeshRenderer", "material": "nope"}]}]})",
            "bad.json: A (MeshRenderer): field 'material': no material 'nope'"},
        BadScene{"UnknownObjectKey", R"({"objects": [{"name": "A", "postion": [0, 0, 0]}]})",
                 "bad.json: A: unknown object key 'postion'"},
        BadScene{
            "FloatOverflow",
            R"({"objects": [{"name": "A", "components": [{"type": "Recorder", "speed": 1e39}]}]})",
            "bad.json: A (Recorder): field 'speed': number out of range"},
        BadScene{"PositionOverflow", R"({"objects": [{"name": "A", "position": [0, 1e300, 0]}]})",
                 "bad.json: A: position: number out of range"},
        BadScene{
            "TwoCameras",
            R"({"objects": [{"name": "A", "components": [{"type": "Camera"}, {"type": "Camera"}]}]})",
            "bad.json: A: a second Camera: one per object"},
        BadScene{"ComponentNotAnObject", R"({"objects": [{"name": "A", "components": [7]}]})",
                 "bad.json: A: a component entry must be a JSON object"},
        BadScene{"ChildrenNotAnArray", R"({"objects": [{"name": "A", "children": {"name": "B"}}]})",
                 "bad.json: A: \"children\" must be an array"},
        BadScene{
            "ClipKeyNotNumbers",
            R"({"objects": [{"name": "A", "components": [{"type": "Animation", "clips": {"Odd": {"keys": [{"t": 0, "position": [0, 0, 0]}, {"t": 1, "position": "before"}]}}}]}]})",
            "bad.json: A (Animation): field 'clips': Odd: keys[1]: position: expected three "
            "numbers, got \"before\""},
        BadScene{
            "ClipKeyTime",
            R"({"objects": [{"name": "A", "components": [{"type": "Animation", "clips": {"Odd": {"keys": [{"t": "soon", "euler": [0, 0, 0]}]}}}]}]})",
            "bad.json: A (Animation): field 'clips': Odd: keys[0]: t: expected a number, got "
            "\"soon\""},
        BadScene{
            "ClipLength",
            R"({"objects": [{"name": "A", "components": [{"type": "Animation", "clips": {"Odd": {"length": "long"}}}]}]})",
            "bad.json: A (Animation): field 'clips': Odd: length: expected a number, got "
            "\"long\""},
        BadScene{
            "ClipNegativeLength",
            R"({"objects": [{"name": "A", "components": [{"type": "Animation", "clips": {"Odd": {"length": -1}}}]}]})",
            "bad.json: A (Animation): field 'clips': Odd: length: expected at least 0, got -1"},
        BadScene{
            "ClipLoop",
            R"({"objects": [{"name": "A", "components": [{"type": "Animation", "clips": {"Odd": {"loop": 1}}}]}]})",
            "bad.json: A (Animation): field 'clips': Odd: loop: expected true or false, got 1"},
        BadScene{
            "ClipUnknownName",
            R"({"objects": [{"name": "A", "components": [{"type": "Animation", "clips": {"Odd": {"lenght": 1}}}]}]})",
            "bad.json: A (Animation): field 'clips': Odd: unknown name 'lenght'"},
        BadScene{
            "ClipKeyUnknownName",
            R"({"objects": [{"name": "A", "components": [{"type": "Animation", "clips": {"Odd": {"keys": [{"t": 0, "rotation": [0, 0, 0]}]}}}]}]})",
            "bad.json: A (Animation): field 'clips': Odd: keys[0]: unknown name 'rotation'"},
        BadScene{
            "ClipNotAnObject",
            R"({"objects": [{"name": "A", "components": [{"type": "Animation", "clips": {"Odd": [1, 2]}}]}]})",
            "bad.json: A (Animation): field 'clips': Odd: expected an object, got [1,2]"},
        BadScene{
            "ClipsNotAnObject",
            R"({"objects": [{"name": "A", "components": [{"type": "Animation", "clips": [1]}]}]})",
            "bad.json: A (Animation): field 'clips': expected an object of clips, got [1]"},
        BadScene{"NotJson", R"({"objects": [)", "bad.json: not valid JSON"}),
    [](const auto& info) { return std::string(info.param.name); });

// "New" is valid and comes before the bad component, so the loader meets the error only after a
// good entry. The old object must still be the same one, not a rebuilt copy, which is why the
// reference taken before the load is compared too.
TEST_F(ReflectTest, FailedLoadKeepsTheCurrentScene) {
    std::string error;
    ASSERT_TRUE(engine.loadSceneJson(R"({"objects": [{"name": "Old"}]})", "old.json", &error));
    rh::ObjRef old = engine.findPath("Old")->ref();
    loadError(R"({"objects": [{"name": "New"}, {"name": "X", "components": [{"type": "Nope"}]}]})");
    EXPECT_TRUE(old.live());
    EXPECT_EQ(engine.findPath("Old"), old.get());
    EXPECT_EQ(engine.findPath("New"), nullptr);
    // The scene name is the file name without its extension: "old.json" gives "old".
    EXPECT_EQ(engine.sceneName(), "old");
}

// Nesting that would exhaust the stack (the loader's recursion, JSON's
// copies) is refused with the file and the object path where it goes too deep.
TEST_F(ReflectTest, DeepNestingIsRefusedWithFileAndObjectPath) {
    // 20,000 objects, each the only child of the one before.
    std::string open, close;
    // The closing brackets are collected alongside, so the text is valid JSON and can be refused
    // for its depth alone.
    for (int i = 0; i < 20000; ++i) {
        open += R"({"name": "n", "children": [)";
        close += "]}";
    }
    std::string deepChildren = R"({"objects": [)" + open + close + "]}";
    // Builds 64 names, "n" and then 63 times "/n". The error names the object on level 64, because
    // its children would be on level 65.
    std::string path = "n";
    for (int i = 1; i < 64; ++i)
        path += "/n";
    EXPECT_EQ(loadError(deepChildren),
              "bad.json: " + path + ": children nest deeper than 64 levels");

    // Balanced brackets again, 100,000 deep against a limit of 32, so a syntax error cannot be the
    // reason for the refusal.
    std::string arrays(100000, '[');
    arrays += std::string(100000, ']');
    // Unlike the field errors in the table, this one names just the object path A/B, without the
    // component or field.
    EXPECT_EQ(
        loadError(
            R"({"objects": [{"name": "A", "children": [{"name": "B", "components": [{"type": "Recorder", "list": )" +
            arrays + "}]}]}]}"),
        "bad.json: A/B: values nest deeper than 32 levels");
    // The same limit holds outside the objects, where the name of the top-level section stands in
    // for an object path.
    EXPECT_EQ(loadError(R"({"materials": )" + arrays + R"(, "objects": []})"),
              "bad.json: materials: values nest deeper than 32 levels");
}

// Repeats the check with trees on both sides, so that children of the old scene must survive and
// children of the failed one must go.
TEST_F(ReflectTest, FailedLoadWithNestedObjectsRestoresTheOldScene) {
    std::string error;
    ASSERT_TRUE(engine.loadSceneJson(
        R"({"objects": [{"name": "Old", "children": [{"name": "Kid", "children": [{"name": "Grandkid"}]}]}]})",
        "old.json", &error));
    // The bad entry comes after a whole tree was made: the tree goes, root first.
    loadError(
        R"({"objects": [{"name": "New", "children": [{"name": "A", "children": [{"name": "B"}]}, {"name": "C"}]},
                              {"name": "X", "components": [{"type": "Nope"}]}]})");
    EXPECT_NE(engine.findPath("Old/Kid/Grandkid"), nullptr);
    EXPECT_EQ(engine.findPath("New"), nullptr);
    // Objects named "<unloading>" are left out; the comparison adds 1 for each of the others. The
    // three are Old, Kid and Grandkid, so anything left over from the failed tree under its own
    // name would raise the total.
    int objects = 0;
    for (rh::GameObject* o : engine.objects())
        objects += o->name() != "<unloading>";
    EXPECT_EQ(objects, 3);
}

TEST_F(ReflectTest, SceneNamesCannotClimbOutOfTheSceneFolder) {
    std::string error;
    // The name is refused for its form, and the message quotes it as given.
    EXPECT_FALSE(engine.loadSceneNow("../../etc/passwd", &error));
    EXPECT_EQ(error, "scene '../../etc/passwd': not a scene name");
}

TEST_F(ReflectTest, ImageFillStaysWithinZeroAndOne) {
    std::string error;
    // The fill of 3 is already cut to 1 while loading, not just when setFill is called.
    ASSERT_TRUE(engine.loadSceneJson(
        R"({"objects": [{"name": "H", "components": [{"type": "Image", "fill": 3}]}]})", "h.json",
        &error));
    auto* img = engine.findPath("H")->getComponent<rh::Image>();
    EXPECT_EQ(img->fill(), 1.0f);
    // Three steps of 0.34 take off 1.02, so the last would end near -0.02 and must stop at exactly
    // 0.
    img->setFill(img->fill() - 0.34f);
    img->setFill(img->fill() - 0.34f);
    img->setFill(img->fill() - 0.34f);
    EXPECT_EQ(img->fill(), 0.0f);
}

} // namespace
