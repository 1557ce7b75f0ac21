// Vertex buffer streams: allocation by the flags word, the layout code, the
// block layout of the array buffer, the setters, the uploads and release.
#include "render/vertex_buffer.h"

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vb_registry.h"
#include "shader/vertex_program.h"

#include <epoxy/gl.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

const char *const VBAttributeNames[VB_ATTR_COUNT] = {
    "VertexPosition", "VertexPosition2", "VertexColor",    "VertexNormal",   "VertexNormal2",
    "IWeights",       "MultiTexCoord0",  "MultiTexCoord1", "MultiTexCoord2", "MultiTexCoord3",
};

// Layout code of a flags word.
static int LayoutCode(unsigned f) {
    // Later tests overrule earlier ones. Colours with VB_TEXCOO0 give 3, adding VB_NORMALS turns
    // that into 5, and VB_LIGHTMAP1 makes it 6. Positions alone leave 0, and 8 is never returned.
    int code = 0;
    if (f & (VB_COLORS | VB_TEXCOO0 | VB_NORMALS | VB_TEXCOO1 | VB_LIGHTMAP1)) {
        if (f & VB_NORMALS) code = 5;
        else if (f & VB_TEXCOO1) code = 4;
        else if (f & VB_TEXCOO0) code = (f & VB_COLORS) ? 3 : 1;
        else code = 2;
        if (f & VB_LIGHTMAP1) code = 6;
    }
    if (f & VB_LIGHTMAP2) code = ((f & VB_TEXCOO3) && (f & VB_NORMALS)) ? 9 : 7;
    if (f & VB_ALL_TEXCOO) code = 10;
    return code;
}

// Blocks lie one after another, each holding one stream for all vertices. Offsets count bytes per
// vertex and are multiplied by the vertex count on use. Layout 3 has positions at 0, colours at 12
// and texture coordinates at 28, 36 bytes in all, so with 100 vertices the colours start at byte
// 1200. A stream without a block keeps -1.
CVertexBuffer::Layout CVertexBuffer::ArrayLayout() const {
    Layout l;
    l.positions = l.colors = l.normals = l.skin = -1;
    for (int t = 0; t < 4; t++) l.texCoo[t] = -1;
    l.morphBase = -1;
    l.bytesPerVertex = 0;
    // Blocks in order, each given by the slot that receives its offset and
    // its bytes per vertex.
    int *order[8];
    int size[8];
    int count = 0;
    auto block = [&](int *slot, int bytes) {
        order[count] = slot;
        size[count++] = bytes;
    };
    switch (format) {
    case 1: block(&l.positions, 12); block(&l.texCoo[0], 8); break;
    case 2: block(&l.positions, 12); block(&l.colors, 16); break;
    case 3: block(&l.positions, 12); block(&l.colors, 16); block(&l.texCoo[0], 8); break;
    case 4:
    case 6:
        block(&l.positions, 12); block(&l.colors, 16); block(&l.texCoo[0], 8); block(&l.texCoo[1], 8);
        break;
    case 5:
        block(&l.positions, 12);
        if (flags & VB_SKINNING) block(&l.skin, 16);
        block(&l.normals, 12);
        block(&l.texCoo[0], 8);
        break;
    case 7:
        block(&l.positions, 12); block(&l.colors, 16);
        for (int t = 0; t < 3; t++) block(&l.texCoo[t], 8);
        break;
    case 9:
        block(&l.positions, 12); block(&l.colors, 16); block(&l.normals, 12);
        for (int t = 0; t < 4; t++) block(&l.texCoo[t], 8);
        break;
    // Layouts 0, 8 and 10 have no blocks and keep bytesPerVertex at 0, which Init takes as the
    // sign to draw from client memory.
    default: return l;
    }
    int at = 0;
    for (int b = 0; b < count; b++) {
        *order[b] = at;
        at += size[b];
    }
    // Each morph stream adds 12 bytes of positions and 12 of normals. Layout 5 without skinning is
    // 32 bytes long, so morphBase is 32 and two streams bring the total to 80.
    if (format == 5 && (flags & VB_MORPH) && !(flags & VB_SKINNING)) {
        l.morphBase = at;
        at += 24 * nMorphStreams;
    }
    l.bytesPerVertex = at;
    return l;
}

uint64_t NewVertexBufferSerial() {
    // Counting starts at 1, so the first calls never give 0. Relaxed order is enough, as the
    // numbers only have to differ and publish no other data.
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

void CParamCache::Set(int c, CNamedParameter *p) {
    if (!table) {
        // Without a table the lookups go by full name, as for any name the
        // cache does not hold.
        if (!p) return;
        table = (CNamedParameter **)calloc(256, sizeof(CNamedParameter *));
        if (!table) return;
    }
    // The cast brings any c into 0 to 255, including the negative codes of a signed char: -28
    // lands on entry 228.
    table[(unsigned char)c] = p;
}

void CParamCache::Clear() {
    free(table);
    table = nullptr;
}

// Asks for at least one vertex, so a stream that is switched on gets a non-null pointer even when
// n is 0. Init and UploadBlock test that pointer to see whether the stream exists.
static float *AllocFloats(int n, int per) { return (float *)calloc((size_t)(n > 0 ? n : 1) * per, sizeof(float)); }

// flags must be set before the call, since it decides the allocations. Earlier streams are
// overwritten, not freed, so a buffer in use needs Release first, and as Release clears flags,
// they have to be set again after it. m counts indices, three per triangle; k counts morph
// streams.
void CVertexBuffer::Init(int n, int m, int k) {
    if (!api) api = TheClass3DAPI;
    initialised = 1;
    paramsChanged = 0;
    nMorphStreams = k;
    VertexBufferContainer.New(this);

    nVertices = nVerticesToDraw = n;
    nIndices = nIndicesToDraw = m;
    vertexCapacity = n > 0 ? n : 0;
    indexCapacity = m > 0 ? m : 0;
    colors = positions = texCoo0 = texCoo1 = texCoo2 = texCoo3 = nullptr;
    normals = weights = skin = boneIndices = nullptr;
    indicesData = (uint32_t *)calloc((size_t)(m > 0 ? m : 1), sizeof(uint32_t));
    indices = indicesData;

    useBufferObjects = (flags & VB_BUFFER_OBJECTS) ? 1 : 0;
    drawByRanges = 0;
    format = LayoutCode(flags);

    unsigned f = flags;
    if (f & VB_ALL_TEXCOO) {
        // Only the local f grows. The member flags keeps the caller's word, and that is what
        // ArrayLayout and UnlockStream read.
        f |= VB_POSITIONS | VB_COLORS | VB_TEXCOO0 | VB_TEXCOO1 | VB_LIGHTMAP2 | VB_TEXCOO3;
        useBufferObjects = 0;
    }
    if (f & (VB_COLORS | VB_ENVMAP)) colorsData = AllocFloats(n, 4);
    if (f & VB_TEXCOO0) texCoo0Data = AllocFloats(n, 2);
    if (f & VB_NORMALS) {
        normalsData = AllocFloats(n, 3);
        normalsCopy = AllocFloats(n, 3);
    }
    if (f & VB_POSITIONS) positionsData = AllocFloats(n, 3);
    if (f & (VB_TEXCOO1 | VB_LIGHTMAP1 | VB_ENVMAP)) texCoo1Data = AllocFloats(n, 2);
    if (f & VB_LIGHTMAP2) texCoo2Data = AllocFloats(n, 2);
    if (f & VB_TEXCOO3) texCoo3Data = AllocFloats(n, 2);
    if (f & VB_MORPH) {
        morphPositionsData = (float **)calloc((size_t)(k > 0 ? k : 1), sizeof(float *));
        morphNormalsData = (float **)calloc((size_t)(k > 0 ? k : 1), sizeof(float *));
        for (int j = 0; j < k; j++) {
            morphPositionsData[j] = AllocFloats(n, 3);
            morphNormalsData[j] = AllocFloats(n, 3);
        }
        // Without buffer objects the draw pointers are the data arrays themselves; Release
        // compares the two so as not to free them twice.
        morphPositions = (void **)morphPositionsData;
        morphNormals = (void **)morphNormalsData;
    }
    if (f & VB_SKINNING) {
        boneIndicesData = (uint8_t *)calloc((size_t)(n > 0 ? n : 1), 4);
        weightsData = AllocFloats(n, 4);
        skinData = AllocFloats(n, 4);
    }
    colors = colorsData;
    positions = positionsData;
    texCoo0 = texCoo0Data;
    texCoo1 = texCoo1Data;
    texCoo2 = texCoo2Data;
    texCoo3 = texCoo3Data;
    normals = normalsData;
    weights = weightsData;
    skin = skinData;
    boneIndices = boneIndicesData;

    // Morph streams are kept in buffer objects only in layout 5. Layouts
    // whose array buffer would get no storage (0, 8, and skinning outside
    // layout 5) are drawn from client memory rather than from an empty
    // buffer.
    if (useBufferObjects && (f & VB_MORPH) && format != 5) useBufferObjects = 0;
    if (useBufferObjects && ArrayLayout().bytesPerVertex == 0) useBufferObjects = 0;
    if (useBufferObjects && (f & VB_SKINNING) && format != 5) useBufferObjects = 0;

    if (useBufferObjects) {
        Layout l = ArrayLayout();
        indices = nullptr;
        glGenBuffers(1, &arrayBuffer);
        glGenBuffers(1, &indexBuffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
        // Only storage is reserved here. Its contents are undefined until UnlockVertices,
        // UnlockStream and UnlockIndices copy the client arrays in.
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)m * 4, nullptr, GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ARRAY_BUFFER, arrayBuffer);
        glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)n * l.bytesPerVertex, nullptr, GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        // A stream without a block of the layout has no draw pointer.
        auto offset = [n](int o) { return o < 0 ? nullptr : (void *)((intptr_t)n * o); };
        positions = offset(l.positions);
        colors = colorsData ? offset(l.colors) : nullptr;
        normals = normalsData ? offset(l.normals) : nullptr;
        skin = skinData ? offset(l.skin) : nullptr;
        weights = boneIndices = nullptr;
        texCoo0 = texCoo0Data ? offset(l.texCoo[0]) : nullptr;
        texCoo1 = texCoo1Data ? offset(l.texCoo[1]) : nullptr;
        texCoo2 = texCoo2Data ? offset(l.texCoo[2]) : nullptr;
        texCoo3 = texCoo3Data ? offset(l.texCoo[3]) : nullptr;
        if (f & VB_MORPH) {
            // Offsets get arrays of their own, because the setters still need the client pointers.
            // With 100 vertices and morphBase 32, stream 1 has its positions at byte 5600 and its
            // normals at 6800.
            morphPositions = (void **)calloc((size_t)(k > 0 ? k : 1), sizeof(void *));
            morphNormals = (void **)calloc((size_t)(k > 0 ? k : 1), sizeof(void *));
            for (int j = 0; j < k; j++) {
                morphPositions[j] = (void *)((intptr_t)n * (l.morphBase + 24 * j));
                morphNormals[j] = (void *)((intptr_t)n * (l.morphBase + 24 * j + 12));
            }
        }
    }

    if (f & VB_SKINNING) {
        lockedStream = -1;
        memset(boneIndicesData, 0, (size_t)n * 4);
        memset(weightsData, 0, (size_t)n * 16);
        memset(skinData, 0, (size_t)n * 16);
        UnlockVertices();
    } else if (colorsData) {
        lockedStream = -1;
        // Colours start opaque white, and the call below uploads them. A skinned buffer takes the
        // other branch, so any colours it has stay at zero until they are set.
        for (int i = 0; i < 4 * n; i++) colorsData[i] = 1.0f;
        UnlockVertices();
    }
}

// The order matters: isClone decides whether the program, shaders and source texts are freed, and
// useBufferObjects and nMorphStreams say what else there is to free, so each is reset only after
// its last use. Pointers are nulled on the way, so a second call finds no stream, buffer or
// program to free.
void CVertexBuffer::Release() {
    for (int k = 0; k < VB_ASSOCIATIONS; k++) {
        free(associationNames[k]);
        associationNames[k] = nullptr;
        associations[k] = nullptr;
    }
    VertexBufferContainer.Del(this);
    // The translated program belongs to the buffer unless it is shared; a
    // program kept by a failed translation is freed as well.
    // A released effect is no longer the bound one; its own program, still
    // current, is let go so that it is really deleted.
    C3DAPIBASE *renderer = api ? api : TheClass3DAPI;
    if (renderer && renderer->boundEffect == this) {
        if (program && !isClone) glUseProgram(0);
        renderer->boundEffect = nullptr;
    }
    if (program && !isClone) {
        for (int p = 0; p < VB_MAX_PASSES; p++) {
            if (programs[p]) {
                // OpenGL keeps a deleted shader alive while it is attached to a program, so the
                // shaders are detached first.
                if (vertexShaders[p]) glDetachShader(programs[p], vertexShaders[p]);
                if (fragmentShaders[p]) glDetachShader(programs[p], fragmentShaders[p]);
                glDeleteProgram(programs[p]);
            }
            if (vertexShaders[p]) glDeleteShader(vertexShaders[p]);
            if (fragmentShaders[p]) glDeleteShader(fragmentShaders[p]);
        }
        delete program;
    }
    for (int p = 0; p < VB_MAX_PASSES; p++) {
        if (!isClone) {
            free(vertexTexts[p]);
            free(fragmentTexts[p]);
        }
        vertexTexts[p] = fragmentTexts[p] = nullptr;
        programs[p] = vertexShaders[p] = fragmentShaders[p] = 0;
    }
    paramCache.Clear();
    program = nullptr;
    isClone = 0;
    flags = 0;

    free(indicesData);
    free(colorsData);
    free(texCoo0Data);
    free(texCoo1Data);
    free(texCoo2Data);
    free(texCoo3Data);
    free(positionsData);
    free(normalsData);
    free(normalsCopy);
    free(boneIndicesData);
    free(weightsData);
    free(skinData);
    indicesData = nullptr;
    colorsData = texCoo0Data = texCoo1Data = texCoo2Data = texCoo3Data = nullptr;
    positionsData = normalsData = normalsCopy = weightsData = skinData = nullptr;
    boneIndicesData = nullptr;
    indices = colors = positions = texCoo0 = texCoo1 = texCoo2 = texCoo3 = nullptr;
    normals = weights = skin = boneIndices = nullptr;

    if (useBufferObjects) {
        glDeleteBuffers(1, &arrayBuffer);
        glDeleteBuffers(1, &indexBuffer);
    }
    arrayBuffer = indexBuffer = 0;

    if (morphPositionsData || morphNormalsData) {
        for (int j = 0; j < nMorphStreams; j++) {
            if (morphPositionsData) free(morphPositionsData[j]);
            if (morphNormalsData) free(morphNormalsData[j]);
        }
        // The two differ only when Init made separate arrays for the buffer offsets.
        if ((void *)morphPositions != (void *)morphPositionsData) free(morphPositions);
        if ((void *)morphNormals != (void *)morphNormalsData) free(morphNormals);
        free(morphPositionsData);
        free(morphNormalsData);
    }
    morphPositions = morphNormals = nullptr;
    morphPositionsData = morphNormalsData = nullptr;
    nMorphStreams = 0;
    useBufferObjects = 0;

    ranges.Free();
    free(edgeVertexSource);
    free(edgeFaceSource);
    free(vertexMap);
    edgeVertexSource = edgeFaceSource = vertexMap = nullptr;
    nVertices = nIndices = nVerticesToDraw = nIndicesToDraw = 0;
    vertexCapacity = indexCapacity = 0;
    initialised = 0;

    // The linked buffer (the caps of a shadow volume) belongs to this one.
    if (linked) {
        linked->Release();
        delete linked;
        linked = nullptr;
    }
}

void FreeVB(CVertexBuffer *vb) {
    if (!vb) return;
    vb->Release();
    delete vb;
}

// Writing. The selected stream is the base one (lockedStream -1) or morph
// stream lockedStream.

void CVertexBuffer::SetVertex(int i, float x, float y, float z) {
    // Nothing is checked: i must lie within the allocated vertices, the stream must have been
    // switched on in flags, and lockedStream must be negative or name an existing morph stream.
    // The write goes to client memory and reaches a buffer object only at the matching unlock
    // call.
    float *p = lockedStream < 0 ? positionsData : morphPositionsData[lockedStream];
    p[3 * i] = x;
    p[3 * i + 1] = y;
    p[3 * i + 2] = z;
}

void CVertexBuffer::SetNormal(int i, float x, float y, float z) {
    float *p = lockedStream < 0 ? normalsData : morphNormalsData[lockedStream];
    p[3 * i] = x;
    p[3 * i + 1] = y;
    p[3 * i + 2] = z;
    // normalsCopy follows the base normals alone; morph normals have no copy.
    if (lockedStream < 0) {
        normalsCopy[3 * i] = x;
        normalsCopy[3 * i + 1] = y;
        normalsCopy[3 * i + 2] = z;
    }
}

static void Set2(float *p, int i, float u, float v) {
    p[2 * i] = u;
    p[2 * i + 1] = v;
}

void CVertexBuffer::SetTexCoo(int i, float u, float v) {
    // Morph streams have no texture coordinates, so the call is ignored while one is selected. The
    // three setters below write whatever lockedStream says.
    if (lockedStream < 0) Set2(texCoo0Data, i, u, v);
}
void CVertexBuffer::SetTexCoo2(int i, float u, float v) { Set2(texCoo1Data, i, u, v); }
void CVertexBuffer::SetTexCoo3(int i, float u, float v) { Set2(texCoo2Data, i, u, v); }
void CVertexBuffer::SetTexCoo4(int i, float u, float v) { Set2(texCoo3Data, i, u, v); }

void CVertexBuffer::SetColor(int i, float r, float g, float b, float a) {
    float *c = colorsData + 4 * i;
    c[0] = r;
    c[1] = g;
    c[2] = b;
    c[3] = a;
}

void CVertexBuffer::SetIndices(int t, int a, int b, int c) {
    // t counts triangles: number 2 fills entries 6, 7 and 8.
    indicesData[3 * t] = (uint32_t)a;
    indicesData[3 * t + 1] = (uint32_t)b;
    indicesData[3 * t + 2] = (uint32_t)c;
}

// The packed skin value is cleared whole, weight included, while weightsData keeps its number, so
// the Init calls belong before the Set calls.
void CVertexBuffer::InitMatrixIndex(int i, int k) {
    boneIndicesData[4 * i + k] = 0;
    skinData[4 * i + k] = 0.0f;
}

void CVertexBuffer::InitWeights(int i, int k) {
    weightsData[4 * i + k] = 0.0f;
    skinData[4 * i + k] = 0.0f;
}

void CVertexBuffer::SetMatrixIndex(int i, int k, int bone) {
    // One float carries both numbers: twice the bone, plus the weight. Bone 5 with weight 0.25 is
    // stored as 10.25, and with weight 1 as 11, still short of bone 6 at 12. The byte has room for
    // bones 0 to 127; 128 would wrap to 0.
    boneIndicesData[4 * i + k] = (uint8_t)(2 * bone);
    skinData[4 * i + k] = (float)boneIndicesData[4 * i + k] + weightsData[4 * i + k];
}

void CVertexBuffer::SetWeights(int i, int k, float w) {
    weightsData[4 * i + k] = w;
    // Adds the stored index, just as SetMatrixIndex adds the stored weight, so the two may be
    // called in either order.
    skinData[4 * i + k] = (float)boneIndicesData[4 * i + k] + w;
}

// Uploading.

static void UploadBlock(int blockOffset, const float *data, int n, int floatsPerVertex) {
    // A stream with no block or no data is skipped, which lets UnlockVertices name every base
    // stream whatever the layout. The caller must have bound the array buffer.
    if (blockOffset < 0 || !data) return;
    glBufferSubData(GL_ARRAY_BUFFER, (GLintptr)n * blockOffset, (GLsizeiptr)n * floatsPerVertex * 4, data);
}

void CVertexBuffer::UnlockVertices() {
    lockedStream = -1;
    if (!useBufferObjects || !arrayBuffer) return;
    Layout l = ArrayLayout();
    // This must still be the count given to Init, because the storage size and the draw pointers
    // were worked out from it.
    int n = nVertices;
    glBindBuffer(GL_ARRAY_BUFFER, arrayBuffer);
    UploadBlock(l.positions, positionsData, n, 3);
    UploadBlock(l.colors, colorsData, n, 4);
    UploadBlock(l.normals, normalsData, n, 3);
    UploadBlock(l.skin, skinData, n, 4);
    UploadBlock(l.texCoo[0], texCoo0Data, n, 2);
    UploadBlock(l.texCoo[1], texCoo1Data, n, 2);
    UploadBlock(l.texCoo[2], texCoo2Data, n, 2);
    UploadBlock(l.texCoo[3], texCoo3Data, n, 2);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void CVertexBuffer::UnlockStream() {
    // The number is saved because lockedStream is reset on every path. Only stream j is sent;
    // changes to the base streams need UnlockVertices.
    int j = lockedStream;
    lockedStream = -1;
    if (!useBufferObjects || !arrayBuffer || j < 0 || j >= nMorphStreams) return;
    if (!(flags & VB_MORPH) || format != 5) return;
    Layout l = ArrayLayout();
    if (l.morphBase < 0) return;
    glBindBuffer(GL_ARRAY_BUFFER, arrayBuffer);
    UploadBlock(l.morphBase + 24 * j, morphPositionsData[j], nVertices, 3);
    UploadBlock(l.morphBase + 24 * j + 12, morphNormalsData[j], nVertices, 3);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void CVertexBuffer::UnlockIndices() {
    // Without buffer objects, indices points at indicesData itself, so there is nothing to send.
    if (!useBufferObjects || !indexBuffer) return;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, (GLsizeiptr)nIndices * 4, indicesData);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}
