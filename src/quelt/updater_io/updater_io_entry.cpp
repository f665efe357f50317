// The module's one exported symbol (the rest of it is hidden, see CMakeLists.txt): its table.
#include "updater/updater_io_table.hpp"
#include "updater_io/updater_io_parts.hpp"

extern "C" __attribute__((visibility("default"))) const quelt::updater::UpdaterIo* quelt_updater_io_table() {
    static constexpr quelt::updater::UpdaterIo table{
        .abi = quelt::updater::kUpdaterIoAbi,
        .http_fetch = &quelt::updater::io::http_fetch,
        .verify_minisign = &quelt::updater::io::verify_minisign,
        .unpack_bundle = &quelt::updater::io::unpack_bundle,
    };
    return &table;
}
