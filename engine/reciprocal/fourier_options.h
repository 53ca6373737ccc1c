// The options of the fourier command: every parameter of the Fourier
// procedure with its default, and the reader of the command's directive lines.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace zarn {

inline constexpr int FOURIER_MAX_COORDINATION = 10;
inline constexpr int FOURIER_MAX_ATOMS = 500;

/// One entry of the coordination table (`coor` lines).
struct coordination_entry {
    std::string element;  // two characters, lower case
    float minimum = 0.0f;
    float maximum = 0.0f;
    int type = 0;
};

struct fourier_options_state {
    std::string option_text = std::string(16, ' ');
    float reset_threshold = -999999.0f;  // rese
    int old_recycling = 2;               // oldr -> 0
    std::array<int, 2> counters{};
    std::array<int, 2> stopf{10, 10};  // emap cycle limits
    int biso = 0;
    float integration_radius = 0.5f;  // inte, first value
    int integration_mode = 2;         // inte, second value (2 = mean)
    int isma = 4;
    int idel = 5;
    int map_coefficient_type = 0;  // 2fof 0, eobs 1, 2eoe 2
    int no_print = 0;              // nopr
    int edm_switch = 0;
    int completion_switch = 0;
    int recycling_mode = 0;           // recyed 2, recyfo 3
    std::array<int, 2> ninv{5, 6};    // stage and cycle settings of the EDM
    std::array<int, 2> further_pair{6, 1};
    std::array<int, 2> set_range{0, 0};
    int random_flag = 0;
    int square_map = 0;  // squa
    int heavy = 2;       // heav -> 1
    float thrm = -1.0e-8f;
    float e_threshold = 0.8f;  // thre
    int weight_option = 0;     // weig
    int statistics = 0;        // stat
    int fragment_unit = 0;     // known-fragment switch: 0 none, -41 after frag
    std::string fragment_file;
    int recycling_cycles = 20;  // recy
    int coordination_count = 0;
    std::array<coordination_entry, FOURIER_MAX_COORDINATION> coordination{};
    int last_coordination_type = 0;
    int section_axis = 1;  // layy 1, layx 2, layz 3
    float fwhm = -1.0e-6f;
    int sogf_flag = 0;
    float sogf = 1.0f;
    int sogi_flag = 0;
    float sogi = -1.0e-7f;
    int user_peaks = 0;  // peak
    int map_output_unit = 0;
    int whole_cell_state = 0;  // tutt: 1 asked, 1000 while the procedure runs
    int soft_flag = 0;
    float soft = 0.0f;
    int current_set = 0;  // set / tan (1001) / kno (1000)
    float grid_step = 1.0f / 3.0f;
    int level = 100;  // leve: marking threshold of the section listing
    std::array<float, 3> emap_limits{1.0f, 1.0f, 1.0f};  // limi: print fractions
    std::array<float, 2> dweight{};
    int dlight_flag = 0;
    std::array<float, 2> dlight{};
    int shift_flag = 0;
    std::vector<float> species_radius;  // -1: not given
    std::array<float, FOURIER_MAX_ATOMS> atom_weight{};
    std::array<int, FOURIER_MAX_ATOMS> atom_flag{};
    std::string message;  // 256 characters at most: the last error text
};
fourier_options_state& fourier_options_module();
void fourier_options_release();

/// The trial stage's hand-over: when drive is 1 the reader reads no line and
/// takes the set number and the recycling count from here.
struct fourier_trial_drive {
    int drive = 0;
    int set_number = 0;
    int recycling_cycles = 0;
    int trial_mode = 0;  // 1: a trial run over every set, ending each with its figures of merit
};
fourier_trial_drive& fourier_trial_drive_module();

/// Sets every option to its default and reads the command's directive lines
/// (the first 80 characters of each) until they are used up or one is wrong.
/// distance receives the engine's minimum peak distance 0.6; fcal becomes 1
/// with the `fcal` option; status 0, or -1 at the first bad line (its message
/// in the module's message text, also shown in an "ERROR" box for the
/// options that ask for one). lines_read counts the lines taken.
void read_fourier_options(const std::vector<std::string>& lines, float& distance, int& fcal, int& status,
                          int* lines_read = nullptr);

}  // namespace zarn
