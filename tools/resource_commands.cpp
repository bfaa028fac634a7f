// kavrin resources dump and kavrin chart.
#include <iostream>

#include "builtin_resources.h"
#include "chart.h"
#include "job_defaults.h"
#include "commands.h"
#include "image_io.h"
#include "driver_error.h"

namespace kavrin::tool {

// ensure_dir runs before the loop, so the directory is in place when the first resource is
// written.
int run_dump_resources(const std::filesystem::path& dir) {
    ensure_dir(dir);
    for (std::size_t i = 0; i < kBuiltinResourceCount; ++i) {
        const BuiltinResource& r = kBuiltinResources[i];
        // The range copy takes exactly r.size bytes, zero bytes included.
        write_binary_file(resource_file(dir, r.number),
                          std::vector<std::uint8_t>(r.bytes, r.bytes + r.size));
    }
    std::cout << "wrote " << kBuiltinResourceCount << " resources to " << dir.string() << "\n";
    return kExitOk;
}

int run_write_chart(const std::filesystem::path& output) {
    // A wrong extension is refused here, before the chart is made or a file written.
    require_extension(output, {".png"}, "a PNG");
    write_png_rgb(output, make_chart());
    return kExitOk;
}

}  // namespace kavrin::tool
