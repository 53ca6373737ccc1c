// Words and quoted strings: taking free-format lines apart.
//
// Fixed-length texts are std::string whose size is the declared length;
// trailing blanks are padding. Growable texts are std::string whose size
// follows what is stored in them.
#pragma once

#include <string>
#include <vector>

namespace zarn {

/// Cuts the first word (blank-separated) off `line`, which is left-adjusted
/// and keeps its length. `word` keeps its own length (cut or blank-padded);
/// `word_length` reports the whole word's length even when `word` is shorter;
/// `rest_length` is the trimmed length of what is left. A blank line gives
/// word length 0 and changes nothing else.
void split_first_word(std::string& line, int* rest_length = nullptr, std::string* word = nullptr,
                      int* word_length = nullptr);

/// The same on growable texts: the word gets exactly the word's characters
/// (a single blank for a blank line) and the line shrinks to the rest.
void split_first_word_alloc(std::string& line, std::string* word = nullptr);

/// Splits the whole line into `words` (each element keeps its length), up to
/// the number of elements; `count` is the number stored.
void split_into_words(const std::string& line, std::vector<std::string>& words, int& count);

/// Splits the whole line into a new array with one element per word, all of
/// the length of the longest word. No word leaves the array empty.
void split_into_words_alloc(const std::string& line, std::vector<std::string>& words, int& count);

/// Collects the contents of non-empty quote pairs into `texts` (elements keep
/// their length), up to the number of elements. Text outside pairs is ignored.
void split_quoted_strings(const std::string& line, std::vector<std::string>& texts, int& count,
                          char quote = '\'');

/// The same into a new array with one element per quoted part, each of the
/// length of the longest content plus 2.
void split_quoted_strings_alloc(const std::string& line, std::vector<std::string>& texts, int& count,
                                char quote = '\'');

/// Splits into words separated by blanks, tabs, LF, VT, FF and CR, where a
/// word that starts with the quote character runs to the next quote (an empty
/// pair gives a blank word). Words beyond the number of elements are dropped.
void split_words_quoted(const std::string& line, std::vector<std::string>& words, int& count,
                        char quote = '\'');

}  // namespace zarn
