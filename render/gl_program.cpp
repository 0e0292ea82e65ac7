/*
 * Compiles a vertex and a fragment shader, links them and remembers uniform locations by name.
 * build stores the new program after every step has succeeded; a failure deletes the objects made
 * so far and leaves id_ as it was.
 */
#include "render/gl_program.h"

#include <vector>

namespace rh::render {

namespace {

GLuint compile(GLenum stage, const std::string& text, std::string* error, const char* what) {
    GLuint s = glCreateShader(stage);
    const char* src = text.c_str();
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        GLint len = 0;
        glGetShaderiv(s, GL_INFO_LOG_LENGTH, &len);
        // Holds at least one zero byte, so log.data() is a valid string even when the driver has
        // no log.
        std::vector<char> log(size_t(len > 1 ? len : 1), '\0');
        glGetShaderInfoLog(s, len, nullptr, log.data());
        if (error)
            *error = std::string(what) + ": " + log.data();
        glDeleteShader(s);
        return 0;
    }
    return s;
}

} // namespace

bool GlProgram::build(const ProgramSource& source, ShaderTarget target, std::string* error) {
    std::string what = source.name + " vertex shader";
    GLuint vs =
        compile(GL_VERTEX_SHADER, assembleShader(source.vertex, target, ShaderStage::Vertex), error,
                what.c_str());
    if (!vs)
        return false;
    what = source.name + " fragment shader";
    GLuint fs =
        compile(GL_FRAGMENT_SHADER, assembleShader(source.fragment, target, ShaderStage::Fragment),
                error, what.c_str());
    if (!fs) {
        glDeleteShader(vs);
        return false;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    // GL keeps an attached shader alive until its program goes, so deleting both here leaves just
    // the program to clean up on either path.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint len = 0;
        glGetProgramiv(p, GL_INFO_LOG_LENGTH, &len);
        std::vector<char> log(size_t(len > 1 ? len : 1), '\0');
        glGetProgramInfoLog(p, len, nullptr, log.data());
        if (error)
            *error = source.name + " program link: " + log.data();
        glDeleteProgram(p);
        return false;
    }
    id_ = p;
    // Locations belong to one linked program and mean nothing in the next.
    locations_.clear();
    return true;
}

void GlProgram::destroy() {
    if (id_)
        glDeleteProgram(id_);
    id_ = 0;
    locations_.clear();
}

GLint GlProgram::location(const char* name) {
    auto it = locations_.find(name);
    if (it != locations_.end())
        return it->second;
    // An unknown name gives -1, which is cached too; GL ignores a uniform set at -1, so setting
    // one the shader does not use has no effect.
    GLint loc = glGetUniformLocation(id_, name);
    locations_.emplace(name, loc);
    return loc;
}

} // namespace rh::render
