#include "reciprocal/trial_store.h"

#include <algorithm>
#include <cmath>

#include "crystal/atomi.h"
#include "crystal/current_crystal.h"

namespace zarn {

trial_store_state& trial_store_module() {
    static trial_store_state s;
    return s;
}

void trial_store_release() { trial_store_module() = trial_store_state{}; }

void reset_trial_models() {
    trial_store_state& s = trial_store_module();
    model_array_finalize(s.trial_models);
    s.explore_procedure = 0;
    s.current_trial = 0;
}

std::array<int, TRIAL_FRAGMENT_ROW>* trial_fragment_row(int t) {
    if (t < 1 || t > TRIAL_FRAGMENT_TRIALS) return nullptr;
    trial_store_state& s = trial_store_module();
    const auto need = static_cast<std::size_t>(t);
    if (s.trial_frag_sizes.size() < need) s.trial_frag_sizes.resize(need, {});
    if (s.trial_frag_count.size() < need) s.trial_frag_count.resize(need, 0);
    return &s.trial_frag_sizes[need - 1];
}

int trial_index_of_number(const model_list& models, int n) {
    for (int i = 1; i <= model_count(models); ++i)
        if (static_cast<int>(trial_word(models(i), TRIAL_NUMBER)) == n) return i;
    return 0;
}

void store_emap_trial_model(int set_number) {
    if (set_number < 1) return;
    trial_store_state& s = trial_store_module();
    atom_list atoms;
    work_list_to_atoms(atoms);
    const int n = atomi_module().allocated ? atomi_module().work_atom_count : 0;
    if (model_count(s.fourier_trial_models) < set_number) model_array_resize(s.fourier_trial_models, set_number);
    MODEL_TYPE& m = s.fourier_trial_models(set_number);
    m.values.fill(0.0f);
    m.values[0] = static_cast<float>(std::lround(std::max(1.0, 0.7 * n)));
    model_copy_atoms(m, &atoms);
}

}  // namespace zarn
