#include "reciprocal/map_scratch.h"

#include "base/engine_channel.h"
#include "base/fortran_io.h"

namespace zarn {

map_scratch_state& map_scratch_module() {
    static map_scratch_state s;
    return s;
}

void map_scratch_release() {
    map_scratch_state& s = map_scratch_module();
    s.jrel.close();
    s.ifour.close();
}

void open_map_scratch_files(int& status) {
    map_scratch_state& s = map_scratch_module();
    struct unit {
        record_stream* stream;
        const char* name;
        int channel;
    };
    for (const unit& u : {unit{&s.jrel, "jrel", 32}, unit{&s.ifour, "ifour", 33}}) {
        if (!u.stream->open(u.name, s.stem)) {
            write_listing(std::string(" *** error ***  open error on scratch file ") + u.name + ", code =" +
                          fio::fmt_i(-1, 5) + ",  channel =" + fio::fmt_i(u.channel, 5));
            status = -1;
            return;
        }
    }
}

}  // namespace zarn
