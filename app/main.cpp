// kavrin-printer-app: the driver as an IPP Everywhere printer (PAPPL).
#include <csignal>

#include <vips/vips.h>

#include "image_input.h"
#include "system_setup.h"

#ifndef KAVRIN_VERSION
#define KAVRIN_VERSION "0.0.0"
#endif

int main(int argc, char* argv[]) {
    // A file-size limit ends a write with EFBIG, which the job reports,
    // rather than ending the server.
    std::signal(SIGXFSZ, SIG_IGN);
    if (VIPS_INIT(argv[0]) != 0) vips_error_exit("cannot start libvips");
    // The driver's image input starts libvips its own way once; it does so
    // here, before the server's own settings below.
    try {
        kavrin::driver::start_vips();
    } catch (const std::exception& e) {
        vips_error_exit("%s", e.what());
    }
    vips_concurrency_set(1);  // one job renders at a time per printer; PAPPL owns the threads
    vips_cache_set_max(0);    // a server keeps no decoded picture after its job
    kavrin::app::App app;
    const int status = papplMainloop(argc, argv, KAVRIN_VERSION, nullptr, 0, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, kavrin::app::system_callback,
                                     kavrin::app::usage_callback, &app);
    vips_shutdown();
    return status;
}
