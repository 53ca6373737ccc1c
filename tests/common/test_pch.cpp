// The translation unit that carries the tests' precompiled header.
#include "common/test_pch.h"
