// The texture validation in its least form (it changes nothing), until the
// texture validation and texture-unit programming land.
#include "texture/texture_validation.h"

void _qlTalvorDSM_validateTexture(DWORD) {}
