// Indexing from the instruction file and the choice of a cell afterwards:
// the dispatcher's branch for the kalvor, dicvol and mcmaille commands, the
// launch of one indexing program, the export of the cell list, the choice of
// a cell from the list with its preview on the pattern, and the completion
// of the space group and cell content on the chosen cell.
#pragma once

#include <string>
#include <string_view>

namespace zarn {

struct COMMAND_TYPE;

/// Fewest peaks an indexing command runs on.
inline constexpr int MIN_INDEXING_LINES = 6;

/// The dispatcher's branch for an indexing command (codes 23, 40, 41):
/// status -1 when the peak list holds fewer than MIN_INDEXING_LINES peaks
/// or no cell was found after the last consecutive indexing command; stop 1
/// when the cell choice ends the run.
void run_indexing_command(const COMMAND_TYPE& command, int& status, int& stop);

/// Runs program 1 (KALVOR), 2 (DICVOL14) or 3 (McMaille) and appends its
/// cells; KALVOR takes its keyword lines from the command when one is given.
void launch_indexing_program(int program, const COMMAND_TYPE* command = nullptr);

/// A job that asked for Kα2 stripping, with a Kα2 line in its radiation:
/// the peaks of the list at the Kα2 positions of stronger peaks (the residue
/// the stripping leaves) are left out, so that the indexing programs see
/// each line once, at its Kα1 position (a listing line says how many). The
/// indexing runs it before the peak fit, where the residues were found, and
/// after it. Without the stripping request the list is left as it is.
void drop_kalpha2_components();

/// Hands the job's wavelength, 2θ range, structure name, folders and peak-fit
/// settings to the indexing stage.
void sync_indexing_view();

/// Writes the cell list to a file: an instruction file for the extension
/// "zar", otherwise the printed table.
extern "C" void export_cell_list(const char* file_name, int length);

/// Chooses the cell to go on with (cell 1 in batch and automatic runs).
void choose_indexed_cell(int& status, int& stop);

/// Makes cell n (1-based) of the cell list the job's cell in its holohedry
/// and generates its reflections.
extern "C" void show_cell_reflections(int n);

/// The space group and content of a chosen cell; find 1 when the group is to
/// be determined; stop 1 when the run must stop.
void complete_cell_information(int& find, int& stop);

/// The main window's Cell List action.
extern "C" void cell_list_action();

/// Completes the solution chain after the last data command and runs it.
void resume_after_data_command();

/// The holohedry symbol of a crystal-system code ("TR" "MO" "HE" "OR" "TE" "CU").
std::string holohedry_symbol(std::string_view code);

}  // namespace zarn
