// The translation unit that carries the engine's precompiled header.
#include "engine_pch.h"
