// Runs every program's assembled sources through glslangValidator for both
// targets, so a shader that only one driver would reject fails here.
#include "render/shaders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace rh::render;

namespace {

// Outcome of one validator run. status is the raw wait status from pclose, not an exit code: on
// Linux an exit code of 2 arrives as 512, so compare it only with 0.
struct Result {
    int status;
    std::string output;
};

// Writes the source to a scratch file and runs the validator on it. The extension of fileName
// matters, because glslangValidator picks the shader stage from it (.vert or .frag).
Result validate(const std::string& source, const std::string& fileName) {
    // The process id keeps test processes running in parallel out of each other's directory.
    auto dir =
        std::filesystem::temp_directory_path() / ("rh_shader_check_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto path = dir / fileName;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the validator opens it.
    std::ofstream(path) << source;
    std::string cmd = "glslangValidator " + path.string() + " 2>&1";
    // Starting at -1 makes a failed popen count as a failure, not a pass.
    Result r{-1, ""};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char buf[512];
    // Reads to end of file before pclose; a line over 511 characters arrives in pieces that the
    // append rejoins.
    while (fgets(buf, sizeof buf, p))
        r.output += buf;
    r.status = pclose(p);
    std::filesystem::remove_all(dir);
    return r;
}

bool haveValidator() {
    return std::system("glslangValidator --version >/dev/null 2>&1") == 0;
}

} // namespace

TEST(ShaderValidation, EveryProgramCompilesForBothTargets) {
    ASSERT_TRUE(haveValidator()) << "glslangValidator missing (Debian package glslang-tools)";
    // Without a minimum count, an empty program list would skip the loop and pass.
    ASSERT_GE(programSources().size(), 7u);
    for (const ProgramSource& p : programSources()) {
        for (ShaderTarget target : {ShaderTarget::Desktop330, ShaderTarget::Es300}) {
            const char* tag = target == ShaderTarget::Es300 ? "es300" : "gl330";
            for (ShaderStage stage : {ShaderStage::Vertex, ShaderStage::Fragment}) {
                bool vs = stage == ShaderStage::Vertex;
                std::string text = assembleShader(vs ? p.vertex : p.fragment, target, stage);
                Result r = validate(text, p.name + "_" + tag + (vs ? ".vert" : ".frag"));
                // EXPECT rather than ASSERT, so one bad shader does not hide failures in later
                // ones.
                EXPECT_EQ(r.status, 0)
                    << p.name << " " << tag << (vs ? " vertex" : " fragment") << ":\n"
                    << r.output;
            }
        }
    }
}

TEST(ShaderValidation, VersionLinesSelectTheLanguage) {
    ASSERT_TRUE(haveValidator());
    std::string es = assembleShader("void main() {}", ShaderTarget::Es300, ShaderStage::Fragment);
    std::string gl =
        assembleShader("void main() {}", ShaderTarget::Desktop330, ShaderStage::Fragment);
    // rfind with position 0 can match only at the very start, where GLSL requires the version
    // line.
    EXPECT_EQ(es.rfind("#version 300 es\n", 0), 0u);
    EXPECT_NE(es.find("precision highp float;"), std::string::npos);
    EXPECT_EQ(gl.rfind("#version 330 core\n", 0), 0u);
    // Implicit int to float is desktop GLSL only: the ES check must catch it,
    // or passing it proves nothing.
    std::string body = "out vec4 c;\nvoid main() { float f = 1; c = vec4(f); }\n";
    EXPECT_EQ(
        validate(assembleShader(body, ShaderTarget::Desktop330, ShaderStage::Fragment), "i.frag")
            .status,
        0);
    Result esResult =
        validate(assembleShader(body, ShaderTarget::Es300, ShaderStage::Fragment), "i.frag");
    EXPECT_NE(esResult.status, 0) << esResult.output;
}
