// The atom record: label texts, symmetry keys, record images.
#include "crystal/atom_basic.h"

#include <cctype>
#include <cstring>

#include "base/fortran_io.h"
#include "base/text_fields.h"

namespace zarn {

namespace {

std::string cut_text(std::string_view s, std::size_t len) {
    return trimmed_text(s.substr(0, std::min(s.size(), len)));
}

template <typename T>
void put_word(std::string& out, std::size_t offset, T v) {
    static_assert(sizeof(T) == 4);
    // The image is little-endian whatever the host order.
    std::uint32_t u = 0;
    std::memcpy(&u, &v, 4);
    for (int k = 0; k < 4; ++k)
        out[offset + static_cast<std::size_t>(k)] = static_cast<char>((u >> (8 * k)) & 0xFF);
}

template <typename T>
T get_word(std::string_view in, std::size_t offset) {
    static_assert(sizeof(T) == 4);
    std::uint32_t u = 0;
    for (int k = 0; k < 4; ++k)
        u |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[offset + static_cast<std::size_t>(k)]))
             << (8 * k);
    T v;
    std::memcpy(&v, &u, 4);
    return v;
}

void put_text(std::string& out, std::size_t offset, std::string_view s, std::size_t width) {
    for (std::size_t k = 0; k < width; ++k) out[offset + k] = k < s.size() ? s[k] : ' ';
}

}  // namespace

void ATOM_TYPE::set_label(std::string_view text) {
    label = cut_text(text, ATOM_LABEL_LENGTH);
}

std::int32_t atom_element_code(const ATOM_TYPE& atom) {
    return atom.element_code;
}

std::string atom_label_text(const ATOM_TYPE& atom, std::optional<std::int32_t> n) {
    std::string t = trimmed_text(atom.label);
    if (n) t += "(" + std::to_string(*n) + ")";
    return t;
}

std::int32_t atom_species_index(const ATOM_TYPE& atom) {
    const std::int32_t q = atom.element_code / 100;  // C++ division truncates toward zero
    return q < 0 ? -q : q;
}

std::string atom_symmetry_code_text(const ATOM_TYPE& atom) {
    const SYMMETRY_KEY_TYPE& k = atom.symmetry_key;
    if (atom.source_atom == 0 || k == SYMMETRY_KEY_TYPE{}) return ".";
    const std::int32_t t[3] = {k.ta + 5, k.tb + 5, k.tc + 5};
    std::string text = std::to_string(k.operation);
    for (std::int32_t v : t)
        if (v > 9 || v < 0) return text;
    text += "_";
    for (std::int32_t v : t) text += std::to_string(v);
    return text;
}

mat3f atom_aniso_matrix(const ATOM_TYPE& atom) {
    mat3f m{};
    const auto& b = atom.aniso;
    m3(m, 1, 1) = b[0];
    m3(m, 2, 2) = b[1];
    m3(m, 3, 3) = b[2];
    m3(m, 1, 2) = m3(m, 2, 1) = b[3];
    m3(m, 1, 3) = m3(m, 3, 1) = b[4];
    m3(m, 2, 3) = m3(m, 3, 2) = b[5];
    return m;
}

void atom_set_undefined(ATOM_TYPE& atom) {
    atom.element_code = ELEMENT_CODE_UNDEFINED;
}

void atom_set_aniso_matrix(ATOM_TYPE& atom, const mat3f& m) {
    atom.aniso = {m3(m, 1, 1), m3(m, 2, 2), m3(m, 3, 3), m3(m, 1, 2), m3(m, 1, 3), m3(m, 2, 3)};
}

void atom_write_line(const ATOM_TYPE& atom, int unit) {
    fio::values v(atom_label_text(atom), atom.element_code, atom.element_index, atom.x, atom.y, atom.z,
                  atom.b_iso);
    for (std::int32_t c : atom.param_codes) v.push(c);
    fio::write_line(unit, fio::format("(A,2I4,4F10.3,5I3)", v));
}

void resize_symmetry_keys(growable_array<SYMMETRY_KEY_TYPE>& keys, std::int32_t n, bool keep) {
    resize_array_keep(keys, n, keep);
}

std::string atom_record_image(const ATOM_TYPE& a) {
    std::string out(ATOM_RECORD_BYTES, '\0');
    put_word(out, 0, a.x);
    put_word(out, 4, a.y);
    put_word(out, 8, a.z);
    put_word(out, 12, a.b_iso);
    for (std::size_t k = 0; k < 6; ++k) put_word(out, 16 + 4 * k, a.aniso[k]);
    put_word(out, 40, a.occupancy);
    put_word(out, 44, a.site_factor);
    put_word(out, 48, a.height);
    put_word(out, 52, a.element_code);
    put_text(out, 56, a.label.substr(0, std::min(a.label.size(), ATOM_LABEL_LENGTH)), ATOM_LABEL_LENGTH);
    for (std::size_t k = 0; k < 5; ++k) put_word(out, 72 + 4 * k, a.param_codes[k]);
    put_word(out, 92, a.element_index);
    for (std::size_t k = 0; k < 5; ++k) put_word(out, 96 + 4 * k, a.su[k]);
    put_word(out, 116, a.source_atom);
    put_word(out, 120, a.symmetry_key.operation);
    put_word(out, 124, a.symmetry_key.ta);
    put_word(out, 128, a.symmetry_key.tb);
    put_word(out, 132, a.symmetry_key.tc);
    put_word(out, 136, static_cast<std::int32_t>(a.occupancy_correction ? -1 : 0));
    put_text(out, 140, a.residue_tag.substr(0, std::min(a.residue_tag.size(), ATOM_RESIDUE_LENGTH)),
             ATOM_RESIDUE_LENGTH);
    return out;
}

ATOM_TYPE atom_from_record_image(std::string_view in) {
    ATOM_TYPE a;
    if (in.size() < ATOM_RECORD_BYTES) return a;
    a.x = get_word<float>(in, 0);
    a.y = get_word<float>(in, 4);
    a.z = get_word<float>(in, 8);
    a.b_iso = get_word<float>(in, 12);
    for (std::size_t k = 0; k < 6; ++k) a.aniso[k] = get_word<float>(in, 16 + 4 * k);
    a.occupancy = get_word<float>(in, 40);
    a.site_factor = get_word<float>(in, 44);
    a.height = get_word<float>(in, 48);
    a.element_code = get_word<std::int32_t>(in, 52);
    a.label = cut_text(in.substr(56, ATOM_LABEL_LENGTH), ATOM_LABEL_LENGTH);
    for (std::size_t k = 0; k < 5; ++k) a.param_codes[k] = get_word<std::int32_t>(in, 72 + 4 * k);
    a.element_index = get_word<std::int32_t>(in, 92);
    for (std::size_t k = 0; k < 5; ++k) a.su[k] = get_word<float>(in, 96 + 4 * k);
    a.source_atom = get_word<std::int32_t>(in, 116);
    a.symmetry_key.operation = get_word<std::int32_t>(in, 120);
    a.symmetry_key.ta = get_word<std::int32_t>(in, 124);
    a.symmetry_key.tb = get_word<std::int32_t>(in, 128);
    a.symmetry_key.tc = get_word<std::int32_t>(in, 132);
    a.occupancy_correction = (get_word<std::int32_t>(in, 136) & 1) != 0;
    a.residue_tag = cut_text(in.substr(140, ATOM_RESIDUE_LENGTH), ATOM_RESIDUE_LENGTH);
    return a;
}

void write_atom_array_record(const atom_list& atoms, fio::record_writer& out) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(atoms.size()) * ATOM_RECORD_BYTES);
    for (const ATOM_TYPE& a : atoms) bytes += atom_record_image(a);
    out.put_bytes(bytes.data(), bytes.size());
    out.end_record();
}

void read_atom_array_record(atom_list& atoms, fio::record_reader& in, std::int32_t& iostat) {
    for (ATOM_TYPE& a : atoms) a = ATOM_TYPE{};
    const std::size_t want = static_cast<std::size_t>(atoms.size()) * ATOM_RECORD_BYTES;
    // A record of another length means the count before it does not belong
    // to it: reading on would misplace every later field of the file.
    if (!in.next_record() || in.record_length() != want) {
        iostat = 1;
        return;
    }
    std::string bytes(want, '\0');
    if (want > 0 && !in.get_bytes(bytes.data(), want)) {
        iostat = 1;
        return;
    }
    for (std::int32_t i = 1; i <= atoms.size(); ++i)
        atoms(i) = atom_from_record_image(std::string_view(bytes).substr(
            static_cast<std::size_t>(i - 1) * ATOM_RECORD_BYTES, ATOM_RECORD_BYTES));
    iostat = 0;
}

std::string label_with_index(std::string_view text, std::int32_t i) {
    return trimmed_text(text) + "(" + std::to_string(i) + ")";
}

std::string atom_label_list_text(std::span<const std::int32_t> indices, std::span<const std::string> labels,
                                 bool numbered, std::optional<std::int32_t> max_length) {
    if (indices.empty()) return " ";
    auto entry = [&](std::int32_t i) {
        const std::string& l = labels[static_cast<std::size_t>(i - 1)];
        return numbered ? label_with_index(l, i) : trimmed_text(l);
    };
    std::string text = entry(indices[0]);
    for (std::size_t k = 1; k < indices.size(); ++k) {
        std::string e = entry(indices[k]);
        if (max_length && static_cast<std::int32_t>(text.size() + e.size()) >= *max_length) {
            text += " ...";
            break;
        }
        text += "," + e;
    }
    return text;
}

void split_label(std::string_view label, std::string* prefix, std::int32_t& number, std::int32_t& status,
                 std::string* suffix) {
    const std::string t = trimmed_text(label);
    number = 0;
    status = 1;
    if (suffix) *suffix = " ";
    // The last digit, scanning back from the last non-blank character.
    std::int64_t last = static_cast<std::int64_t>(t.size()) - 1;
    while (last >= 0 && !std::isdigit(static_cast<unsigned char>(t[static_cast<std::size_t>(last)]))) --last;
    std::int64_t first = last;
    while (first > 0 && std::isdigit(static_cast<unsigned char>(t[static_cast<std::size_t>(first - 1)])))
        --first;
    const std::int64_t after = static_cast<std::int64_t>(t.size()) - 1 - last;
    if (last < 0 || first < 1 || after > 1 || last - first + 1 > 9) {
        if (prefix) *prefix = t;
        return;
    }
    number = std::stoi(t.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first + 1)));
    status = 0;
    if (prefix) *prefix = t.substr(0, static_cast<std::size_t>(first));
    if (suffix && after == 1) {
        const char c = t.back();
        if (std::isalpha(static_cast<unsigned char>(c))) *suffix = std::string(1, c);
    }
}

}  // namespace zarn
