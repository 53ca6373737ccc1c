// Text utilities shared by readers and writers: quoting, bracketed groups,
// joining, flag letters, counted text records and duplicate names.
// Fixed-length texts are std::string whose size is the declared length.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/fortran_io.h"

namespace zarn {

/// "'" + trimmed text + "'".
std::string quote_text(std::string_view text);
/// The trimmed text with one enclosing pair of quotes (' or ") replaced by
/// blanks; unchanged when the text is not so enclosed.
std::string strip_quotes(std::string_view text);
/// The contents of the bracketed group that opens at the first character
/// ("(", "[" or "{"), nested groups of the same kind counted; `inner` keeps its
/// length, `close_pos` is the 1-based position of the closing bracket;
/// failed = 1 when the text does not begin with a bracket or it is not closed.
void extract_bracketed(std::string_view text, std::string& inner, int& close_pos, int& failed);
/// Start position of `open` in the text (0 when absent or no `close` follows);
/// span is the length from the start of open to the end of close.
int find_between(std::string_view text, std::string_view open, std::string_view close, int& span);
/// Entries 1..n trimmed, joined with the separator (full length); " " for n < 1.
std::string join_texts(const std::vector<std::string>& list, int n, std::string_view separator = {});
std::string join_integers(std::span<const int> values, std::string_view separator = {});
/// Appends ch after the trimmed text unless it occurs in it already.
void append_char_if_absent(std::string& text, char ch);
/// Whether position pos (1-based) lies between an unclosed "(" before it and a ")" after it.
bool inside_parentheses(std::string_view text, int pos);
/// Writes the text as a record with its trimmed length and a record with its bytes
/// (a blank text as a single record holding 0).
void write_text_record(fio::record_writer& unit, std::string_view text);
/// Reads a text written by write_text_record; a blank text comes back as one
/// blank. Returns 0, or 1 when a record is missing or broken.
int read_text_record(fio::record_reader& unit, std::string& text);
/// Marks duplicates (compared without blanks and case): a positive mark is the
/// size of the group an entry heads, a negative mark -i points to its head i.
void mark_duplicates(const std::vector<std::string>& list, std::vector<int>& marks);
/// Keeps every member of groups no larger than `limit` and only the heads of
/// larger groups, moving the survivors (and their marks) to the front; n
/// becomes their number.
void drop_marked_duplicates(std::vector<std::string>& list, int& n, std::vector<int>& marks, int limit);

}  // namespace zarn
