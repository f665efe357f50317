// Stand-ins for a broken updater I/O module, one per FIXTURE_KIND: 0 has no table at all, 1 a table from
// another build, 2 a table with its members missing.
#include "updater/updater_io_table.hpp"

#if FIXTURE_KIND == 0
extern "C" __attribute__((visibility("default"))) int not_the_updater_io_table() { return 0; }
#else
extern "C" __attribute__((visibility("default"))) const quelt::updater::UpdaterIo* quelt_updater_io_table() {
    static constexpr quelt::updater::UpdaterIo table{
        .abi = FIXTURE_KIND == 1 ? quelt::updater::kUpdaterIoAbi + 1 : quelt::updater::kUpdaterIoAbi};
    return &table;
}
#endif
