// The program's one stb_image implementation: PNG for the window icon, PNG and JPEG for texture
// replacement images. Every other file includes the header for the declarations only.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#include <stb/stb_image.h>
