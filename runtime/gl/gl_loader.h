// OpenGL entry points, every one looked up by name through SDL so that the same binary runs on
// GLX and EGL and links neither libGL nor libEGL. Each pointer is named after its function with
// the prefix p_.
#pragma once

#include <GL/glcorearb.h>

// The OpenGL 1.x functions the renderer uses.
#define GL_LOADER_BASIC(X)                                                                         \
    X(glGetString, PFNGLGETSTRINGPROC)                                                             \
    X(glGetIntegerv, PFNGLGETINTEGERVPROC)                                                         \
    X(glGetError, PFNGLGETERRORPROC)                                                               \
    X(glEnable, PFNGLENABLEPROC)                                                                   \
    X(glDisable, PFNGLDISABLEPROC)                                                                 \
    X(glViewport, PFNGLVIEWPORTPROC)                                                               \
    X(glScissor, PFNGLSCISSORPROC)                                                                 \
    X(glClear, PFNGLCLEARPROC)                                                                     \
    X(glClearColor, PFNGLCLEARCOLORPROC)                                                           \
    X(glClearStencil, PFNGLCLEARSTENCILPROC)                                                       \
    X(glClearDepth, PFNGLCLEARDEPTHPROC)                                                           \
    X(glStencilFunc, PFNGLSTENCILFUNCPROC)                                                         \
    X(glStencilOp, PFNGLSTENCILOPPROC)                                                             \
    X(glStencilMask, PFNGLSTENCILMASKPROC)                                                         \
    X(glColorMask, PFNGLCOLORMASKPROC)                                                             \
    X(glDepthMask, PFNGLDEPTHMASKPROC)                                                             \
    X(glDepthFunc, PFNGLDEPTHFUNCPROC)                                                             \
    X(glIsEnabled, PFNGLISENABLEDPROC)                                                             \
    X(glGenTextures, PFNGLGENTEXTURESPROC)                                                         \
    X(glDeleteTextures, PFNGLDELETETEXTURESPROC)                                                   \
    X(glBindTexture, PFNGLBINDTEXTUREPROC)                                                         \
    X(glTexImage2D, PFNGLTEXIMAGE2DPROC)                                                           \
    X(glTexSubImage2D, PFNGLTEXSUBIMAGE2DPROC)                                                     \
    X(glTexParameteri, PFNGLTEXPARAMETERIPROC)                                                     \
    X(glReadPixels, PFNGLREADPIXELSPROC)                                                           \
    X(glPixelStorei, PFNGLPIXELSTOREIPROC)                                                         \
    X(glDrawArrays, PFNGLDRAWARRAYSPROC)                                                           \
    X(glLineWidth, PFNGLLINEWIDTHPROC)                                                             \
    X(glFinish, PFNGLFINISHPROC)                                                                   \
    X(glGetTexParameteriv, PFNGLGETTEXPARAMETERIVPROC)                                             \
    X(glCopyTexImage2D, PFNGLCOPYTEXIMAGE2DPROC)                                                   \
    X(glGetTexLevelParameteriv, PFNGLGETTEXLEVELPARAMETERIVPROC)                                   \
    X(glFlush, PFNGLFLUSHPROC)

// The later functions every context must offer, in the order they are checked.
#define GL_LOADER_REQUIRED(X)                                                                      \
    X(glCreateShader, PFNGLCREATESHADERPROC)                                                       \
    X(glShaderSource, PFNGLSHADERSOURCEPROC)                                                       \
    X(glCompileShader, PFNGLCOMPILESHADERPROC)                                                     \
    X(glGetShaderiv, PFNGLGETSHADERIVPROC)                                                         \
    X(glGetShaderInfoLog, PFNGLGETSHADERINFOLOGPROC)                                               \
    X(glDeleteShader, PFNGLDELETESHADERPROC)                                                       \
    X(glCreateProgram, PFNGLCREATEPROGRAMPROC)                                                     \
    X(glAttachShader, PFNGLATTACHSHADERPROC)                                                       \
    X(glLinkProgram, PFNGLLINKPROGRAMPROC)                                                         \
    X(glGetProgramiv, PFNGLGETPROGRAMIVPROC)                                                       \
    X(glGetProgramInfoLog, PFNGLGETPROGRAMINFOLOGPROC)                                             \
    X(glUseProgram, PFNGLUSEPROGRAMPROC)                                                           \
    X(glGetUniformLocation, PFNGLGETUNIFORMLOCATIONPROC)                                           \
    X(glUniform1i, PFNGLUNIFORM1IPROC)                                                             \
    X(glUniform1f, PFNGLUNIFORM1FPROC)                                                             \
    X(glUniform2i, PFNGLUNIFORM2IPROC)                                                             \
    X(glUniform4i, PFNGLUNIFORM4IPROC)                                                             \
    X(glUniform2f, PFNGLUNIFORM2FPROC)                                                             \
    X(glUniform4f, PFNGLUNIFORM4FPROC)                                                             \
    X(glUniform3f, PFNGLUNIFORM3FPROC)                                                             \
    X(glUniform4fv, PFNGLUNIFORM4FVPROC)                                                           \
    X(glBlendColor, PFNGLBLENDCOLORPROC)                                                           \
    X(glBlendFuncSeparate, PFNGLBLENDFUNCSEPARATEPROC)                                             \
    X(glBlendEquationSeparate, PFNGLBLENDEQUATIONSEPARATEPROC)                                     \
    X(glGenVertexArrays, PFNGLGENVERTEXARRAYSPROC)                                                 \
    X(glBindVertexArray, PFNGLBINDVERTEXARRAYPROC)                                                 \
    X(glActiveTexture, PFNGLACTIVETEXTUREPROC)                                                     \
    X(glGenBuffers, PFNGLGENBUFFERSPROC)                                                           \
    X(glGenerateMipmap, PFNGLGENERATEMIPMAPPROC)                                                   \
    X(glDeleteBuffers, PFNGLDELETEBUFFERSPROC)                                                     \
    X(glDeleteVertexArrays, PFNGLDELETEVERTEXARRAYSPROC)                                           \
    X(glBindBuffer, PFNGLBINDBUFFERPROC)                                                           \
    X(glBufferData, PFNGLBUFFERDATAPROC)                                                           \
    X(glVertexAttribPointer, PFNGLVERTEXATTRIBPOINTERPROC)                                         \
    X(glEnableVertexAttribArray, PFNGLENABLEVERTEXATTRIBARRAYPROC)                                 \
    X(glBindFragDataLocationIndexed, PFNGLBINDFRAGDATALOCATIONINDEXEDPROC)                         \
    X(glGenFramebuffers, PFNGLGENFRAMEBUFFERSPROC)                                                 \
    X(glBindFramebuffer, PFNGLBINDFRAMEBUFFERPROC)                                                 \
    X(glDeleteFramebuffers, PFNGLDELETEFRAMEBUFFERSPROC)                                           \
    X(glFramebufferTexture2D, PFNGLFRAMEBUFFERTEXTURE2DPROC)                                       \
    X(glCheckFramebufferStatus, PFNGLCHECKFRAMEBUFFERSTATUSPROC)                                   \
    X(glBlitFramebuffer, PFNGLBLITFRAMEBUFFERPROC)                                                 \
    X(glGenRenderbuffers, PFNGLGENRENDERBUFFERSPROC)                                               \
    X(glDeleteRenderbuffers, PFNGLDELETERENDERBUFFERSPROC)                                         \
    X(glBindRenderbuffer, PFNGLBINDRENDERBUFFERPROC)                                               \
    X(glRenderbufferStorage, PFNGLRENDERBUFFERSTORAGEPROC)                                         \
    X(glFramebufferRenderbuffer, PFNGLFRAMEBUFFERRENDERBUFFERPROC)                                 \
    X(glGetFramebufferAttachmentParameteriv, PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC)

// Functions whose users test them before the call.
#define GL_LOADER_OPTIONAL(X)                                                                      \
    X(glGenQueries, PFNGLGENQUERIESPROC)                                                           \
    X(glDeleteQueries, PFNGLDELETEQUERIESPROC)                                                     \
    X(glBeginQuery, PFNGLBEGINQUERYPROC)                                                           \
    X(glEndQuery, PFNGLENDQUERYPROC)                                                               \
    X(glGetQueryObjectui64v, PFNGLGETQUERYOBJECTUI64VPROC)                                         \
    X(glGetQueryObjectiv, PFNGLGETQUERYOBJECTIVPROC)                                               \
    X(glQueryCounter, PFNGLQUERYCOUNTERPROC)                                                       \
    X(glDeleteProgram, PFNGLDELETEPROGRAMPROC)                                                     \
    X(glMapBuffer, PFNGLMAPBUFFERPROC)                                                             \
    X(glUnmapBuffer, PFNGLUNMAPBUFFERPROC)                                                         \
    X(glFenceSync, PFNGLFENCESYNCPROC)                                                             \
    X(glWaitSync, PFNGLWAITSYNCPROC)                                                               \
    X(glClientWaitSync, PFNGLCLIENTWAITSYNCPROC)                                                   \
    X(glDeleteSync, PFNGLDELETESYNCPROC)

// The loaded entry points, one table for the process: the context's thread fills it before the
// render and present threads start, and they only read it.
struct GlApi {
// Turns one list entry into one member: X(glFinish, PFNGLFINISHPROC) becomes "PFNGLFINISHPROC
// p_glFinish = nullptr;". The loader expands the same lists with its own macros, so a single new
// line in a list both declares the pointer and has it looked up, and the two cannot drift apart. A
// function may stand in one list only, since a second entry would declare the same member twice.
// The macro is undefined again below, so that it does not leak into the files that include this
// header.
#define GL_LOADER_FIELD(name, type) type p_##name = nullptr;
    // The list a function stands in decides what a null pointer means after a load. An entry of
    // the first two lists is never null once gl_load_entry_points has returned null, so callers
    // use it without a test. An entry of the optional list may stay null, so moving a function
    // there obliges each of its callers to test it. The raw framebuffer bind below stands in no
    // list, because it is not looked up under a name of its own: the loader copies it from
    // p_glBindFramebuffer before it installs the wrapper there.
    GL_LOADER_BASIC(GL_LOADER_FIELD)
    GL_LOADER_REQUIRED(GL_LOADER_FIELD)
    GL_LOADER_OPTIONAL(GL_LOADER_FIELD)
#undef GL_LOADER_FIELD
    // The driver's own framebuffer bind; p_glBindFramebuffer points at the renderer's wrapper.
    PFNGLBINDFRAMEBUFFERPROC p_glBindFramebuffer_raw = nullptr;
};
// Defined in gl_loader.cpp with every pointer null. Nothing here guards the table with a lock or
// an atomic; that works because the writes are over before the other threads start, so a reload
// while they run would race with their calls.
extern GlApi g_gl_api;

// Loads every pointer from the current context. Returns the name of the first missing basic or
// required function, or null when all of them are there.
const char* gl_load_entry_points();
