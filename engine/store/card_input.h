// Card-image input of the store's toolkit: free-format cards of 80 columns
// split into items, and small routines that move short texts between
// characters, 4-character words and the workspace.
//
// Words hold four characters (little-endian byte order, blank-padded), or
// one character followed by three blanks. Columns and positions are
// 1-based. The separator table is blank, ",", "(", ")", "+", "-"; a set is
// named by the position q (1-6) of its first character and its count r.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <span>
#include <string>
#include <vector>

namespace zarn {

inline constexpr int CARD_WIDTH = 80;

struct card_input_state {
    std::string card = std::string(CARD_WIDTH, ' ');   // the card image
    std::array<std::int32_t, CARD_WIDTH> card_words{};  // one character per word
    std::string separators = " ,()+-";
    int column = 1;          // where the next item is looked for
    int item_first = -1;     // first column of the last item, -1 when none was found
    int width = CARD_WIDTH;
    std::array<std::int32_t, 120> word_buffer{};  // the shared word buffer
    std::array<float, 9> cofactors{};             // left by integer_inverse_3x3
    std::istream* input = nullptr;                // the lines read_card_image reads
};

card_input_state& card_input();
void card_input_release();

/// A word of one character, and a word of four.
std::int32_t character_word(char c);
std::int32_t four_character_word(std::string_view text);

int find_keyword_in_list(std::string& text, std::span<std::string> entries);
/// The next item from the card column on (blanks and commas separate).
int read_card_item(std::vector<std::int32_t>& words, int& length, std::string& item);
int read_card_item_in_set(std::vector<std::int32_t>& words, int& length, int q, int r);
int find_card_separator(int column, int q, int r);
int skip_card_separators(int column, int q, int r);
int last_nonblank(std::string_view text, int length);
/// The first word of n 4-character words, one character per word (used length + 1 words).
std::vector<std::int32_t> first_word_to_characters(std::span<const std::int32_t> words, int n);
/// n characters held one per word into ⌈n / 4⌉ words of four.
std::vector<std::int32_t> pack_characters(std::span<const std::int32_t> characters, int n);
void capitalise_workspace_name(int position);
void buffer_to_workspace(int position, int n);
void workspace_to_buffer(int position, int n);
int remove_parentheses(std::string& text, int length);
int number_in_parentheses(std::string_view text, int length, int& value);
void fill_with_zero_digit(int first, int last, std::span<std::int32_t> words);
void split_decimal(float x, int n, int& integer_part, int& fraction);
int scaled_integer(float x, int n, int& value);
int rounded_workspace_word(int position);
/// The inverse of a 3 × 3 matrix (column by column), each element truncated;
/// zeros for a singular matrix.
void integer_inverse_3x3(std::span<const float, 9> matrix, std::span<std::int32_t, 9> result);

void remove_first_blank(std::string& text, int& length);
int collapse_blanks(std::string& text, int& length);
void first_word_length(std::string& text, int& length);
/// Reads the next line of the input into the card image: -1 at the end of
/// the input or on a "##" card, 1 for a "#" comment card, else 0.
int read_card_image();

}  // namespace zarn
