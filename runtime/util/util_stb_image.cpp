// The program's one stb_image implementation: PNG for the window icon, PNG and JPEG for texture
// replacement images, PNG, JPEG and TGA for the launcher's artwork. Every other file includes the header for the declarations only.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_TGA
#include <stb/stb_image.h>
