/*
 * Turns meshes, textures, materials and terrain into GL objects and slots in the device's arrays,
 * and keeps the font atlases up to date. An id is the index of its slot, so slots must keep their
 * order once ids are handed out. Terrain takes the longest path: createTerrain() cuts the
 * heightfield into chunks, builds and regroups the triangles of each level of detail, then has
 * uploadTerrainChunk() pack the levels into shared buffers. Fonts are baked and uploaded piecemeal
 * by two functions that share fontsBaked.
 */
#include "render/render_device_impl.h"

#include "engine/log.h"
#include "render/font.h"
#include "render/texture_gen.h"

#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace rh::render {

// The target vertex array and vertex buffer must both be bound before the call, since GL records
// the layout against them. Colour bytes are normalised: 255 reaches the shader as 1.0.
void setupMeshAttributes() {
    glEnableVertexAttribArray(attrib::kPosition);
    glVertexAttribPointer(attrib::kPosition, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, position)));
    glEnableVertexAttribArray(attrib::kNormal);
    glVertexAttribPointer(attrib::kNormal, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, normal)));
    glEnableVertexAttribArray(attrib::kColor);
    glVertexAttribPointer(attrib::kColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, color)));
    glEnableVertexAttribArray(attrib::kUv);
    glVertexAttribPointer(attrib::kUv, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, uv)));
}

namespace {

// A ground vertex as drawn: its texture coordinates are its world x and z,
// which the terrain's vertex shader takes from the position.
struct GroundVertex {
    glm::vec3 position;
    glm::vec3 normal;
    Rgba8 color;
};
static_assert(sizeof(GroundVertex) == 28);

// Exact, with no tolerance: levels share a vertex only when position, normal and colour all match.
bool operator==(const GroundVertex& a, const GroundVertex& b) {
    return a.position == b.position && a.normal == b.normal && a.color.r == b.color.r &&
           a.color.g == b.color.g && a.color.b == b.color.b && a.color.a == b.color.a;
}

// Covers the same fields as operator==, so equal vertices get equal hashes; that includes 0.0 and
// -0.0, which compare equal and which std::hash treats alike.
struct GroundVertexHash {
    size_t operator()(const GroundVertex& v) const {
        size_t h = 0;
        for (float f :
             {v.position.x, v.position.y, v.position.z, v.normal.x, v.normal.y, v.normal.z})
            h = h * 1000003u ^ std::hash<float>()(f);
        return h * 31u + (uint32_t(v.color.r) | uint32_t(v.color.g) << 8 |
                          uint32_t(v.color.b) << 16 | uint32_t(v.color.a) << 24);
    }
};

void setupGroundAttributes() {
    glEnableVertexAttribArray(attrib::kPosition);
    glVertexAttribPointer(attrib::kPosition, 3, GL_FLOAT, GL_FALSE, sizeof(GroundVertex),
                          reinterpret_cast<void*>(offsetof(GroundVertex, position)));
    glEnableVertexAttribArray(attrib::kNormal);
    glVertexAttribPointer(attrib::kNormal, 3, GL_FLOAT, GL_FALSE, sizeof(GroundVertex),
                          reinterpret_cast<void*>(offsetof(GroundVertex, normal)));
    glEnableVertexAttribArray(attrib::kColor);
    glVertexAttribPointer(attrib::kColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(GroundVertex),
                          reinterpret_cast<void*>(offsetof(GroundVertex, color)));
}

} // namespace

// The coarser levels sample a subset of the finest one's vertices (and
// their skirts hang from a subset of its border), so all levels index the
// finest level's vertices, with any vertex not among them added after.
// A chunk's vertices fit 16-bit indices unless it is made very large.
void RenderDevice::Impl::uploadTerrainChunk(const MeshData* lods, MeshId* ids) {
    ++resourceGeneration;
    std::vector<GroundVertex> vertices;
    std::unordered_map<GroundVertex, uint32_t, GroundVertexHash> at;
    std::vector<uint32_t> indices[kTerrainLods];
    for (int l = 0; l < kTerrainLods; ++l) {
        const MeshData& m = lods[l];
        std::vector<uint32_t> slotOf(m.vertices.size());
        for (size_t k = 0; k < m.vertices.size(); ++k) {
            const Vertex& v = m.vertices[k];
            GroundVertex g{v.position, v.normal, v.color};
            // emplace() leaves an existing entry alone, so a repeated vertex keeps its first
            // index: the 10th distinct vertex maps to 9 however often it returns.
            auto [it, added] = at.emplace(g, uint32_t(vertices.size()));
            if (added)
                vertices.push_back(g);
            slotOf[k] = it->second;
        }
        indices[l].reserve(m.indices.size());
        // Indices move from the level's own numbering to the shared one in unchanged order,
        // because the run lengths counted by createTerrain() depend on it. One past the level's
        // vertices becomes 0 instead of reading outside slotOf.
        for (uint32_t i : m.indices)
            indices[l].push_back(i < slotOf.size() ? slotOf[i] : 0);
    }
    // With 65535 vertices the highest index is 65534; one more would need 65535, the value 16-bit
    // primitive restart reserves, so the chunk then takes 32-bit indices.
    const bool narrow = vertices.size() <= 0xffffu;
    MeshSlot m;
    m.indexType = narrow ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
    glGenVertexArrays(1, &m.vao);
    glGenBuffers(1, &m.vbo);
    glGenBuffers(1, &m.ibo);
    glBindVertexArray(m.vao);
    glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(GroundVertex)),
                 vertices.data(), GL_STATIC_DRAW);
    setupGroundAttributes();
    // Every level's indices, one after another, in one buffer.
    std::vector<uint16_t> shorts;
    std::vector<uint32_t> longs;
    for (const std::vector<uint32_t>& lod : indices)
        if (narrow)
            shorts.insert(shorts.end(), lod.begin(), lod.end());
        else
            longs.insert(longs.end(), lod.begin(), lod.end());
    // The vertex array remembers this binding, so it must be made while m.vao is bound and before
    // the array is unbound.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
    if (narrow)
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(shorts.size() * sizeof(uint16_t)),
                     shorts.data(), GL_STATIC_DRAW);
    else
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(longs.size() * sizeof(uint32_t)),
                     longs.data(), GL_STATIC_DRAW);
    glBindVertexArray(0);
    // Counted in bytes, not indices: 600 two-byte indices in level 0 make level 1 start at 1200.
    size_t offset = 0;
    for (int l = 0; l < kTerrainLods; ++l) {
        // All levels' slots name the same vertex array and buffers, so just one of them is marked
        // as the owner.
        m.ownsBuffers = l == 0;
        m.indexOffset = offset;
        m.indexCount = GLsizei(indices[l].size());
        offset += indices[l].size() * m.indexSize();
        m.bounds = computeBounds(lods[l]);
        m.center = m.bounds.center();
        m.radius = m.bounds.radius();
        meshes.push_back(m);
        ids[l] = MeshId{uint32_t(meshes.size() - 1)};
    }
}

TextureId RenderDevice::Impl::addTexture(GLuint id, glm::ivec2 size) {
    textures.push_back({id, size});
    return TextureId{uint32_t(textures.size() - 1)};
}

MeshId RenderDevice::uploadMesh(const MeshData& data) {
    ++impl_->resourceGeneration;
    MeshSlot m;
    glGenVertexArrays(1, &m.vao);
    glGenBuffers(1, &m.vbo);
    glGenBuffers(1, &m.ibo);
    glBindVertexArray(m.vao);
    glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.vertices.size() * sizeof(Vertex)),
                 data.vertices.data(), GL_STATIC_DRAW);
    setupMeshAttributes();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(data.indices.size() * sizeof(uint32_t)),
                 data.indices.data(), GL_STATIC_DRAW);
    glBindVertexArray(0);
    m.indexCount = GLsizei(data.indices.size());
    m.bounds = computeBounds(data);
    m.center = m.bounds.center();
    m.radius = m.bounds.radius();
    auto& slots = impl_->meshes;
    slots.push_back(m);
    return MeshId{uint32_t(slots.size() - 1)};
}

// A mesh cannot be its own lower level; that call, or an unknown mesh, stores nothing.
void RenderDevice::setMeshLod(MeshId mesh, MeshId lower, float distance) {
    ++impl_->resourceGeneration;
    if (!impl_->mesh(mesh) || mesh == lower)
        return;
    impl_->meshes[mesh.value].lower = lower;
    impl_->meshes[mesh.value].lodDistance = distance;
}

Bounds RenderDevice::meshBounds(MeshId mesh) const {
    const MeshSlot* m = impl_->mesh(mesh);
    return m ? m->bounds : Bounds{};
}

TextureId RenderDevice::uploadTexture(int width, int height, const uint8_t* rgba,
                                      const TextureDesc& desc) {
    return impl_->uploadTexture(width, height, rgba, desc);
}

// Needs width * height * 4 bytes at `rgba`. An empty size or null pointer yields a default id and
// creates no GL object.
TextureId RenderDevice::Impl::uploadTexture(int width, int height, const uint8_t* rgba,
                                            const TextureDesc& desc) {
    ++resourceGeneration;
    if (width <= 0 || height <= 0 || !rgba)
        return {};
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // The smaller levels are averaged here rather than by glGenerateMipmap:
    // a software rasterizer generates them with a draw of its own whose
    // shaders it compiles on first use, a quarter of a second before the
    // first frame that shows a mipmapped texture.
    if (desc.mipmaps) {
        ImageRgba level{width, height, {}};
        const uint8_t* from = rgba;
        // Runs until both sides are 1, as a complete mipmap chain requires: 8 by 2 is followed by
        // 4 by 1, 2 by 1 and 1 by 1. The first pass reads the caller's pixels directly.
        for (int k = 1; level.width > 1 || level.height > 1; ++k) {
            // After the first pass `from` points into `level` itself; the call finishes reading
            // before the assignment replaces those pixels, and `from` must then be set again.
            level = halveImage(from, level.width, level.height);
            glTexImage2D(GL_TEXTURE_2D, k, GL_RGBA8, level.width, level.height, 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, level.pixels.data());
            from = level.pixels.data();
        }
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    GLint wrap = desc.repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    GLint mag = desc.nearest ? GL_NEAREST : GL_LINEAR;
    // Without mipmaps the filter must not be a mipmap mode, or GL treats the texture as
    // incomplete. With them, one level is chosen and two are not blended.
    GLint min =
        desc.mipmaps ? (desc.nearest ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_NEAREST) : mag;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag);
    return addTexture(id, {width, height});
}

// The byte count is worked out in size_t, beyond int's range, and a shorter vector is refused
// before GL could read past its end.
TextureId RenderDevice::uploadTexture(const ImageRgba& image, const TextureDesc& desc) {
    if (image.pixels.size() < size_t(image.width) * size_t(image.height) * 4)
        return {};
    return uploadTexture(image.width, image.height, image.pixels.data(), desc);
}

TextureId RenderDevice::loadTexture(const std::string& path, const TextureDesc& desc) {
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (!px) {
        logLine("renderer: cannot load texture " + path);
        return {};
    }
    TextureId t = uploadTexture(w, h, px, desc);
    stbi_image_free(px);
    return t;
}

glm::ivec2 RenderDevice::textureSize(TextureId texture) const {
    const auto& t = impl_->textures;
    return texture && texture.value < t.size() ? t[texture.value].size : glm::ivec2(0);
}

MaterialId RenderDevice::createMaterial(const MaterialDesc& desc) {
    ++impl_->resourceGeneration;
    impl_->materials.push_back({desc});
    return MaterialId{uint32_t(impl_->materials.size() - 1)};
}

// Value 0 is refused like one past the end, here and in the functions below, so neither reaches a
// slot.
void RenderDevice::setMaterialTexture(MaterialId material, TextureId texture) {
    if (material.value > 0 && material.value < impl_->materials.size())
        impl_->changed(impl_->materials[material.value].desc.mainTexture, texture);
}

void RenderDevice::setMaterialColor(MaterialId material, const glm::vec4& color) {
    if (material.value > 0 && material.value < impl_->materials.size())
        impl_->changed(impl_->materials[material.value].desc.color, color);
}

void RenderDevice::setMaterialEmissive(MaterialId material, float strength) {
    if (material.value > 0 && material.value < impl_->materials.size())
        impl_->changed(impl_->materials[material.value].desc.emissive, strength);
}

const MaterialDesc* RenderDevice::material(MaterialId material) const {
    if (material.value > 0 && material.value < impl_->materials.size())
        return &impl_->materials[material.value].desc;
    return nullptr;
}

// The field needs at least one cell, so 2 by 2 heights, and columns * rows values; otherwise no
// slot is added and a default id returns.
TerrainId RenderDevice::createTerrain(const TerrainDesc& desc) {
    ++impl_->resourceGeneration;
    const Heightfield& f = desc.field;
    if (f.columns < 2 || f.rows < 2 || f.heights.size() < size_t(f.columns) * size_t(f.rows)) {
        logLine("renderer: terrain heightfield is empty or short of heights");
        return {};
    }
    TerrainSlot slot;
    // The settings without the field: the chunks are built from `desc`'s,
    // and nothing reads it back.
    slot.desc = desc;
    slot.desc.field = Heightfield{};
    int cells = std::max(desc.chunkCells, 4);
    // A tenth of the greatest absolute height, held between 0.5 and 4: heights up to 25 give 2.5,
    // up to 100 give 4, and a field of zeros gives 0.5.
    float skirt = 0.0f;
    for (float h : f.heights)
        skirt = std::max(skirt, std::abs(h));
    skirt = std::clamp(skirt * 0.1f, 0.5f, 4.0f);
    // Rounds columns - 1 cells up to whole chunks, to match the inner loop: with 16 cells a chunk,
    // 65 columns give 63 / 16 + 1 = 4, and 66 give 5. Chunks are stored row by row.
    slot.chunksAcross = (f.columns - 2) / cells + 1;
    for (int j = 0; j < f.rows - 1; j += cells) {
        for (int i = 0; i < f.columns - 1; i += cells) {
            TerrainChunk c;
            glm::vec2 middle(0.0f);
            // Each quarter's box holds the triangles of that quarter at every
            // level of detail: a coarse triangle may reach past a fine one's.
            Bounds qb[4];
            bool seen[4] = {};
            MeshData lods[kTerrainLods];
            for (int l = 0; l < kTerrainLods; ++l) {
                MeshData& m = lods[l];
                m = buildTerrainChunk(f, i, j, cells, std::min(1 << l, cells), skirt);
                // Level 0 must come first: its middle, with z held in middle.y, splits the coarser
                // levels too, so a quarter covers the same ground at each level.
                if (l == 0) {
                    Bounds b = computeBounds(m);
                    c.center = b.center();
                    c.radius = b.radius();
                    middle = {c.center.x, c.center.z};
                }
                // The skirts follow the grid's cells edge by edge; they keep
                // their place after the grid's runs.
                const int step = std::min(1 << l, cells);
                const int i1 = std::min(i + cells, f.columns - 1),
                          j1 = std::min(j + cells, f.rows - 1);
                // Grid squares, rounded up so that a partial one at the field's edge counts: 10
                // cells at step 4 give (10 + 3) / 4 = 3. Two triangles a square make 6 indices,
                // and buildTerrainChunk() must write the grid first.
                const auto nx = uint32_t((i1 - i + step - 1) / step),
                           nz = uint32_t((j1 - j + step - 1) / step);
                const uint32_t grid = nx * nz * 6;
                // Index counts of the four skirt sides: with nx = nz = 8 the grid takes 384
                // indices and each side 48.
                c.skirtRuns[l] = {nx * 6, nz * 6, nx * 6, nz * 6};
                std::vector<uint32_t> skirts(m.indices.begin() + grid, m.indices.end());
                m.indices.resize(grid);
                c.quarterRuns[l] = groupTrianglesByLayerAndQuarter(m, middle);
                m.indices.insert(m.indices.end(), skirts.begin(), skirts.end());
                // `at` is not reset between runs: it walks the regrouped indices run by run,
                // quarter by quarter, and stops where the skirts begin, which the next loop relies
                // on.
                uint32_t at = 0;
                for (int run = 0; run < 4; ++run)
                    for (size_t q = 0; q < 4; ++q)
                        for (uint32_t end = at + c.quarterRuns[l][size_t(run)][q]; at < end; ++at) {
                            glm::vec3 p = m.vertices[m.indices[at]].position;
                            qb[q].min = seen[q] ? glm::min(qb[q].min, p) : p;
                            qb[q].max = seen[q] ? glm::max(qb[q].max, p) : p;
                            seen[q] = true;
                        }
                // The skirts, each triangle with the quarter its centre lies in:
                // a quarter's sphere holds the skirts drawn only when it is seen.
                for (size_t t = at; t + 2 < m.indices.size(); t += 3) {
                    const glm::vec3 a = m.vertices[m.indices[t]].position,
                                    b = m.vertices[m.indices[t + 1]].position,
                                    d = m.vertices[m.indices[t + 2]].position;
                    const glm::vec3 centre = (a + b + d) / 3.0f;
                    // The greater x half adds 1 and the greater z half adds 2: with a middle of
                    // (32, 32), a centre at x 40, z 10 falls in quarter 1, and x 40, z 50 in
                    // quarter 3.
                    const size_t q =
                        (centre.x >= middle.x ? 1u : 0u) + (centre.z >= middle.y ? 2u : 0u);
                    for (const glm::vec3& p : {a, b, d}) {
                        qb[q].min = seen[q] ? glm::min(qb[q].min, p) : p;
                        qb[q].max = seen[q] ? glm::max(qb[q].max, p) : p;
                        seen[q] = true;
                    }
                }
            }
            // Has to follow the regrouping, since the runs stored in `c` describe the index order
            // uploaded here. The call also fills c.lods.
            impl_->uploadTerrainChunk(lods, c.lods);
            // Each quarter's sphere from the vertices of its triangles.
            for (size_t q = 0; q < 4; ++q) {
                // A quarter without triangles gets the chunk's centre and a zero radius.
                c.quarterCenter[q] = seen[q] ? qb[q].center() : c.center;
                c.quarterRadius[q] = seen[q] ? qb[q].radius() : 0.0f;
            }
            slot.chunks.push_back(c);
        }
    }
    impl_->terrains.push_back(std::move(slot));
    return TerrainId{uint32_t(impl_->terrains.size() - 1)};
}

// Fonts baked on use: a few milliseconds of glyphs each frame until all are
// in the atlas, so later screens seldom meet a glyph not baked yet.
void RenderDevice::Impl::bakeFontsBetweenFrames() {
    if (fontsBaked)
        return;
    bool all = true;
    // A font still unfinished after its time slice clears `all`, so those behind it wait for a
    // later call. Once all are done, calls return at once.
    for (auto& font : fonts)
        if (font && all)
            all = font->bakeFor(0.004);
    fontsBaked = all;
}

// The atlas rows glyphs were baked into since the texture last took them up.
void RenderDevice::Impl::uploadChangedGlyphs() {
    if (fontsUploaded)
        return;
    for (int k = 0; k < 2; ++k) {
        if (!fonts[k])
            continue;
        auto [first, last] = fonts[k]->takeChangedRows();
        if (first >= last)
            continue;
        const int width = fonts[k]->atlasWidth();
        glBindTexture(GL_TEXTURE_2D, glTexture(fontAtlas[k]));
        // The atlas has one byte a pixel, so under GL's default alignment of 4 a width of 510
        // would be read as rows of 512, shearing the glyphs.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, first, width, last - first, GL_RED, GL_UNSIGNED_BYTE,
                        fonts[k]->atlas().data() + size_t(first) * size_t(width));
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
    // Uploading ends only after a pass made with baking complete, so the last baked rows are
    // included.
    fontsUploaded = fontsBaked;
}

const Font& RenderDevice::font(FontFace face) const {
    return *impl_->fonts[int(face)];
}

} // namespace rh::render
