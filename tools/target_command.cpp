// kavrin target: a measurement target printed through an engine, with its
// CGATS description for ArgyllCMS's chartread.
#include <iostream>

#include "builtin_resources.h"
#include "job_defaults.h"
#include "icc_lut.h"
#include "commands.h"
#include "image_io.h"
#include "simulate.h"
#include "target.h"
#include "driver_error.h"

namespace kavrin::tool {

// Looks up the measured curves for the key and falls back to computed ones. For engine A the
// fallback stays at identity; for other kinds each curve point is replaced by its compensated
// level, the same for all inks.
InkCurves builtin_curves(const CurveKey& key) {
    const CurveSet set = parse_curves(kBuiltinInkCurves);
    const auto found = set.find(key);
    if (found != set.end()) return found->second;
    // Without measured curves the tables hold engine B's model compensation.
    InkCurves c = InkCurves::identity();
    if (engine_of(key.kind) != Engine::A)
        for (auto& ink : c.level)
            for (int i = 0; i < kCurvePoints; ++i) ink[i] = compensated_level(curve_amount(i), 250, 100);
    return c;
}

// Throws a usage error unless the built-in set covers the key. The kind is tested first, then
// variant, then resolution, so the message names the first option that does not fit.
void check_setup(const CurveKey& key) {
    if (!has_own_tables(key.kind))
        throw ToolError("--kind " + own_table_kinds() + " (the kinds with tables of their own; kind 0 prints "
                        "with the kind-3 tables)",
                        kExitUsage);
    if (!has_own_tables(key.kind, key.tableVariant, key.mono))
        throw ToolError("--table-variant: the built-in set has tables of their own for 0, and for 2 "
                        "(dithered) with kind 3 colour",
                        kExitUsage);
    const HalftoneKind* k = find_kind(key.kind);
    // A kind that find_kind does not know falls through to the resolution error.
    if (k && prints_at(*k, {key.xResolution, key.yResolution})) return;
    throw ToolError("--resolution " + resolution_name({key.xResolution, key.yResolution}) +
                        ": the built-in index has tables for " + resolution_list(all_resolutions()),
                    kExitUsage);
}

int run_target(const TargetCommand& cmd) {
    check_setup(cmd.key);
    // The same patch levels and column count feed the print, the ti2 and the ti3, which keeps the
    // descriptions in step with the printed patches.
    const TargetPatches patches = target_patches(cmd.key, cmd.profile, builtin_curves(cmd.key), cmd.steps);
    TargetLayout layout;
    layout.columns = cmd.columns;
    layout.patchInches = cmd.patchInches;
    const TargetPrint t = print_target(cmd.key, patches.levels, layout, builtin_resource_map());
    ensure_dir(cmd.outDir);
    const char* names[4] = {"cyan", "magenta", "yellow", "black"};
    // A monochrome print's plane has index 0, which would be named cyan, so the name is set to
    // black.
    for (std::size_t k = 0; k < t.print.planes.size(); ++k)
        write_png_plane(cmd.outDir / ("target-" + std::string(cmd.key.mono ? "black" : names[k]) + ".png"),
                        t.print.planes[k]);
    // A quarter of the dots each way, at least one pixel: 4800 dots give 1200, while 3 would give
    // 0 and are raised to 1.
    write_png_rgb(cmd.outDir / "target-print.png",
                  simulate_print(t.print, std::max(1, t.print.width / 4), std::max(1, t.print.height / 4)));
    write_text_file(cmd.outDir / "target.ti2", format_cgats(target_ti2(patches.levels, layout.columns)));
    // This path is used as given, not placed under outDir.
    if (cmd.ti3) write_text_file(*cmd.ti3, format_cgats(simulated_ti3(t, patches.levels, layout.columns)));
    if (!cmd.quiet)
        std::cout << describe(cmd.key) << ": " << patches.levels.size() << " patches in " << t.rows << " strips of "
                  << layout.columns << ", " << t.print.width << " x " << t.print.height << " dots; "
                  << (cmd.outDir / "target.ti2").string() << "\n";
    return kExitOk;
}

}  // namespace kavrin::tool
