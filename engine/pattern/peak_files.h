// Peak files for indexing: the current peak list saved as a 2θ list, a d
// list, a DICVOL14 or McMaille input file or the printed peak table, and
// peak positions (2θ or d) loaded from a file into the peak list, each
// loaded peak taking its height and width from the pattern.
#pragma once

#include <string_view>

namespace zarn {

/// File kinds of the peak-file dialogs and of `write_peak_file`.
enum peak_file_kind : int {
    PEAK_FILE_2THETA = 1,
    PEAK_FILE_D = 2,
    PEAK_FILE_DICVOL = 3,
    PEAK_FILE_MCMAILLE = 4,
    PEAK_FILE_TABLE = 5,
};

/// Writes the current peak list as the kind says; nothing for an empty list
/// or an unknown kind.
void write_peak_file(std::string_view file_name, int kind);

/// Replaces the current peak list by the positions read from the file
/// (kind 1 2θ values, kind 2 d-spacings) that lie inside the working 2θ
/// range. status: 0 success, 1 the file is not readable (the list is kept),
/// 2 no usable value.
void read_peak_file(std::string_view file_name, int kind, int& status);

/// The main window's Load Peaks and Save Peaks commands.
extern "C" void load_peaks_entry(const char* name, int length, int kind, int* status);
extern "C" void save_peaks_entry(const char* name, int length, int kind);

}  // namespace zarn
