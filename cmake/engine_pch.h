// The standard headers most engine sources include, precompiled once for
// every engine library (ZARN_PCH). Only standard headers belong here: a
// project header would make every source depend on it. Each source still
// includes what it uses, so that it builds without this file.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>
