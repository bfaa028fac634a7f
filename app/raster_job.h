// The driver's raster callbacks: a chain (colour object) per job, a halftone
// object per page, every line PAPPL writes through the chain, and the pages
// written to the device as 1-bit CUPS raster.
#pragma once

#include <pappl/pappl.h>

namespace kavrin::app {

bool raster_start_job(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool raster_start_page(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                       unsigned page);
bool raster_write_line(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                       unsigned y, const unsigned char* line);
bool raster_end_page(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                     unsigned page);
bool raster_end_job(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);

}  // namespace kavrin::app
