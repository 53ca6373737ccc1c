#include "base/text_case.h"

#include <algorithm>

#include "base/text_common.h"
#include "base/text_fields.h"

namespace zarn {

using text_detail::compare_padded;
using text_detail::nonblank_length;
using text_detail::upper;

std::string to_upper(std::string_view text) {
    std::string r(text);
    const int t = nonblank_length(r);
    for (int i = 0; i < t; ++i) r[i] = upper(r[i]);
    return r;
}

std::string to_lower(std::string_view text) {
    std::string r(text);
    const int t = nonblank_length(r);
    for (int i = 0; i < t; ++i) r[i] = text_detail::lower(r[i]);
    return r;
}

std::string capitalize_first(std::string_view text) {
    std::string r(text);
    const int t = nonblank_length(r);
    for (int i = 0; i < t; ++i) {
        if (r[i] == ' ' || r[i] == '\t') continue;
        r[i] = upper(r[i]);
        break;
    }
    return r;
}

void upcase_char(char& c) {
    c = upper(c);
}

bool chars_equal_nocase(char a, char b) {
    return upper(a) == upper(b);
}

bool equal_nocase(std::string_view a, std::string_view b) {
    const std::size_t m = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < m; ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    std::string_view rest = a.size() > m ? a.substr(m) : b.substr(m);
    return rest.find_first_not_of(' ') == std::string_view::npos;
}

bool equal_nocase_noblanks(std::string_view a, std::string_view b) {
    const int ta = nonblank_length(a), tb = nonblank_length(b);
    int i = 0, j = 0;
    while (true) {
        while (i < ta && a[i] == ' ') ++i;
        while (j < tb && b[j] == ' ') ++j;
        if (i >= ta || j >= tb) return i >= ta && j >= tb;
        if (upper(a[i]) != upper(b[j])) return false;
        ++i;
        ++j;
    }
}

int last_nonblank_position(std::string_view text) {
    return trimmed_length(text);
}

int last_printable_position(std::string_view text, int n) {
    int k = std::min(n, static_cast<int>(text.size()));
    while (k > 0) {
        const auto c = static_cast<unsigned char>(text[k - 1]);
        if (c >= 33 && c <= 126) return k;
        --k;
    }
    return 0;
}

namespace {

// The five integers of a running reverse-communication heap sort.
struct heap_sort_state {
    int k = 0;  // node where the heap is being built
    int s = 0;  // node being sifted
    int h = 0;  // heap size
    int i = 0;  // last pair of the requests
    int j = 0;
};

// Starts (or continues) the sift at node s; sets the next request.
void sift_request(heap_sort_state& st, int& request) {
    const int c = 2 * st.s;
    if (c < st.h) {
        st.i = c;
        st.j = c + 1;
        request = -2;
    } else if (c == st.h) {
        st.i = c;
        st.j = st.s;
        request = -1;
    } else if (st.k > 1) {
        --st.k;
        st.s = st.k;
        sift_request(st, request);
    } else {
        st.i = st.h;
        st.j = 1;
        request = 1;
    }
}

void heap_step(heap_sort_state& st, int n, int& request, int sign) {
    switch (request) {
        case 0:
            st = heap_sort_state{};
            if (n < 2) return;
            st.h = n;
            st.k = n / 2;
            st.s = st.k;
            sift_request(st, request);
            return;
        case -2:  // which child is larger
            if (sign < 0) st.i = st.j;
            st.j = st.s;
            request = -1;
            return;
        case -1:  // child against parent
            if (sign > 0) {
                request = 2;
                return;
            }
            st.s = st.h + 1;  // the sift at s ends
            sift_request(st, request);
            return;
        case 2:  // child and parent exchanged: go on sifting at the child
            st.s = st.i;
            sift_request(st, request);
            return;
        case 1:  // largest moved to the end of the heap
            --st.h;
            if (st.h <= 1) {
                request = 0;
                return;
            }
            st.s = 1;
            sift_request(st, request);
            return;
        default:
            request = 0;
    }
}

heap_sort_state& module_heap_state() {
    static heap_sort_state state;
    return state;
}

}  // namespace

void heap_sort_step(int n, int& request, int& i, int& j, int sign) {
    heap_sort_state& st = module_heap_state();
    heap_step(st, n, request, sign);
    i = st.i;
    j = st.j;
}

void heap_sort_release() {
    module_heap_state() = heap_sort_state{};
}

void heap_sort_strings(std::vector<std::string>& texts, int n) {
    n = std::min(n, static_cast<int>(texts.size()));
    heap_sort_state st;
    int request = 0, sign = 0;
    heap_step(st, n, request, sign);
    while (request != 0) {
        if (request > 0) {
            std::swap(texts[st.i - 1], texts[st.j - 1]);
        } else {
            sign = compare_padded(texts[st.i - 1], texts[st.j - 1]) <= 0 ? -1 : 1;
        }
        heap_step(st, n, request, sign);
    }
}

void index_sort_strings(int n, const std::vector<std::string>& texts, std::vector<int>& index) {
    n = std::max(0, std::min(n, static_cast<int>(texts.size())));
    if (static_cast<int>(index.size()) < n) index.resize(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) index[k] = k + 1;
    if (n < 2) return;
    auto text_of = [&](int pos) -> const std::string& { return texts[index[pos - 1] - 1]; };
    int l = n / 2 + 1, ir = n;
    while (true) {
        int saved;
        if (l > 1) {
            --l;
            saved = index[l - 1];
        } else {
            saved = index[ir - 1];
            index[ir - 1] = index[0];
            if (--ir == 1) {
                index[0] = saved;
                return;
            }
        }
        const std::string& key = texts[saved - 1];
        int i = l, j = l + l;
        while (j <= ir) {
            if (j < ir && compare_padded(text_of(j), text_of(j + 1)) < 0) ++j;
            if (compare_padded(key, text_of(j)) < 0) {
                index[i - 1] = index[j - 1];
                i = j;
                j += j;
            } else {
                j = ir + 1;
            }
        }
        index[i - 1] = saved;
    }
}

}  // namespace zarn
