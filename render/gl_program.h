// Internal: a linked GL program with cached uniform locations. Only the
// renderer's own sources include this (it pulls in GL through gl_api.h).
#pragma once

#include "render/gl_api.h"
#include "render/shaders.h"

#include <glm/glm.hpp>

#include <string>
#include <unordered_map>

namespace rh::render {

class GlProgram {
  public:
    // Compiles and links `source` for `target`; false with the driver's log in `error`.
    bool build(const ProgramSource& source, ShaderTarget target, std::string* error);
    void destroy();
    void use() const { glUseProgram(id_); }
    GLuint id() const { return id_; }

    GLint location(const char* name);
    void set(const char* name, int v) { glUniform1i(location(name), v); }
    void set(const char* name, float v) { glUniform1f(location(name), v); }
    void set(const char* name, const glm::vec2& v) { glUniform2fv(location(name), 1, &v.x); }
    void set(const char* name, const glm::vec3& v) { glUniform3fv(location(name), 1, &v.x); }
    void set(const char* name, const glm::vec4& v) { glUniform4fv(location(name), 1, &v.x); }
    void set(const char* name, const glm::mat4& m) {
        glUniformMatrix4fv(location(name), 1, GL_FALSE, &m[0][0]);
    }

  private:
    GLuint id_ = 0;
    std::unordered_map<std::string, GLint> locations_;
};

} // namespace rh::render
