#include "reciprocal/phasing.h"
namespace zarn {
void lowest_phase_error_set(){}
}
