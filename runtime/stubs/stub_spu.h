// The sound processor is real now; callers that still include this header reach its interface.
#pragma once

#include "psx/spu/spu.h"
#include "psx/spu/spu_rings.h"
