// Load check of the Printer Application (not a test): N clients each send M
// jobs of mixed formats (PNG, JPEG, PDF, PWG raster) at once to a server on
// 127.0.0.1, then every job is followed to its end.  Reports jobs completed,
// lost (not completed, or output not whole), duplicated (a job listed or
// printed more than once), throughput and the server's peak memory.
//   kavrin_app_load [--clients N] [--jobs M] [--quality 3|4|5]
// Exit status 1 when a job was lost or duplicated.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <cups/cups.h>
#include <cups/raster.h>

#include "image_io.h"
#include "ipp_client.h"
#include "server_harness.h"

namespace fs = std::filesystem;
using namespace kavrin::app::test;
using namespace std::chrono_literals;

namespace {

// pages is the count a whole print must show, both in the output raster and in the job's completed
// impressions.
struct Document {
    std::string format;
    fs::path file;
    std::size_t pages;
};

bool gs(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv).status == 0;
}

// Writes one file per format into dir. JPEG and PDF are left out when Ghostscript fails, so the
// list holds two to four entries; PNG and PWG are added unconditionally, which keeps main's modulo
// by docs.size() away from zero.
std::vector<Document> make_documents(const fs::path& dir) {
    std::vector<Document> docs;
    kavrin::driver::RgbImage image(400, 600);
    // Values run from 0 to 250 and repeat after 251 elements, as 7 and 251 share no factor: index
    // 35 gives 245, index 36 gives 1.
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(i * 7 % 251);
    kavrin::driver::write_png_rgb(dir / "load.png", image);
    docs.push_back({"image/png", dir / "load.png", 1});
    if (gs({"-sDEVICE=jpeg", "-r72", "-g600x400", "-sOutputFile=" + (dir / "load.jpg").string(), "-c",
            "0.2 0.4 0.7 setrgbcolor 0 0 600 400 rectfill 1 0 0 setrgbcolor 50 50 200 100 rectfill showpage"}))
        docs.push_back({"image/jpeg", dir / "load.jpg", 1});
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // Ghostscript reads it. Page one is 50 strips of 5.76 points, filling the 288-point width;
    // page two is a single diagonal line.
    std::ofstream(dir / "load.ps") << "%!PS\n<< /PageSize [288 432] >> setpagedevice\n"
                                      "0 1 49 { dup 50 div 0.5 1 3 index 50 div sub setrgbcolor 5.76 mul 0 5.76 432 "
                                      "rectfill } for showpage 0 setgray 40 40 moveto 248 392 lineto stroke showpage\n";
    if (gs({"-sDEVICE=pdfwrite", "-sOutputFile=" + (dir / "load.pdf").string(), (dir / "load.ps").string()}))
        docs.push_back({"application/pdf", dir / "load.pdf", 2});
    const fs::path pwg = dir / "load.pwg";
    const int fd = open(pwg.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    cups_raster_t* ras = cupsRasterOpen(fd, CUPS_RASTER_WRITE_PWG);
    for (int p = 0; p < 2; ++p) {
        cups_page_header2_t h;
        cupsRasterInitPWGHeader(&h, pwgMediaForPWG("na_index-4x6_4x6in"), "srgb_8", 360, 360, "one-sided", "normal");
        // Replaces the size derived from the media, 1440 x 2160 at 360 dpi, with a smaller raster.
        // The three fields must agree, 1000 pixels of 3 bytes making 3000, and be set before the
        // header is written.
        h.cupsWidth = 1000;
        h.cupsHeight = 600;
        h.cupsBytesPerLine = 3000;
        cupsRasterWriteHeader2(ras, &h);
        std::vector<std::uint8_t> line(h.cupsBytesPerLine);
        for (unsigned y = 0; y < h.cupsHeight; ++y) {
            // x counts bytes, not pixels. The pattern shifts by 3 bytes a line, and the second
            // page starts at 90 instead of 0, so the two pages differ.
            for (std::size_t x = 0; x < line.size(); ++x) line[x] = static_cast<std::uint8_t>((x + y * 3 + 90 * p) % 256);
            cupsRasterWritePixels(ras, line.data(), h.cupsBytesPerLine);
        }
    }
    // Closing the raster stream does not close the descriptor, so both calls are needed, the
    // stream first.
    cupsRasterClose(ras);
    close(fd);
    docs.push_back({"image/pwg-raster", pwg, 2});
    return docs;
}

// Peak resident size from the kernel's VmHWM line, in KiB, or -1 when the file or the line is
// absent.
long peak_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// The loop stops one short of argc, so a name given last, without a value, yields the fallback.
// Text that is not a number gives 0, which main raises to 1 for clients and jobs but passes on for
// quality.
int option(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
    return fallback;
}

}  // namespace

// Runs in two phases: the client threads send all their jobs and are joined, then this thread
// alone follows the jobs one after another and checks their output. The counters and the reference
// map therefore need no lock.
int main(int argc, char** argv) {
    const int clients = std::max(1, option(argc, argv, "--clients", 8));
    const int jobsEach = std::max(1, option(argc, argv, "--jobs", 15));
    const std::string quality = std::to_string(option(argc, argv, "--quality", 3));
    AppServer server;
    if (!server.running()) {
        std::fprintf(stderr, "app_load: %s\n", server.start_error().c_str());
        return 2;
    }
    std::printf("server folder %s (kept with KAVRIN_KEEP_TEST_FILES=1)\n", server.folder().c_str());
    const std::vector<Document> docs = make_documents(server.folder());
    IppClient client(server.port());

    struct Sent {
        std::size_t doc;
        std::string name;
        Submitted reply;
    };
    // Sized before the threads start: each thread appends only to its own inner list, and the
    // outer vector never reallocates under them.
    std::vector<std::vector<Sent>> sent(static_cast<std::size_t>(clients));
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            for (int j = 0; j < jobsEach; ++j) {
                // Staggers the formats so that clients start on different ones: with four
                // documents, client 0 sends 0, 1, 2, 3 and client 1 sends 1, 2, 3, 0.
                const std::size_t d = static_cast<std::size_t>(c + j) % docs.size();
                // Unique per client and job, because the output file is later found by this name.
                const std::string name = "load-c" + std::to_string(c) + "-j" + std::to_string(j);
                Submitted s;
                // At most 600 pauses of 200 ms, 120 seconds of waiting per job. If the server is
                // still busy then, the last reply is kept and counts as refused below.
                for (int attempt = 0; attempt < 600; ++attempt) {  // busy: IPP's "send it again"
                    s = client.print(docs[d].file, docs[d].format, name,
                                     {{"print-quality", quality}, {"media", "na_index-4x6_4x6in"}});
                    if (s.status != IPP_STATUS_ERROR_BUSY) break;
                    std::this_thread::sleep_for(200ms);
                }
                sent[static_cast<std::size_t>(c)].push_back({d, name, s});
            }
        });
    for (std::thread& t : threads) t.join();

    int submitted = 0, completed = 0, lost = 0, duplicated = 0, refused = 0;
    std::size_t pages = 0;
    std::map<std::size_t, std::vector<std::uint8_t>> reference;
    std::set<int> ids;
    for (const auto& list : sent)
        for (const Sent& s : list) {
            ++submitted;
            if (s.reply.status != IPP_STATUS_OK) {
                // A refused job counts as lost too, so the lost total includes the refused ones.
                ++refused;
                ++lost;
                std::printf("refused  %-14s %s: %s\n", s.name.c_str(), docs[s.doc].format.c_str(), s.reply.message.c_str());
                continue;
            }
            // An ID already in the set means the server gave two submissions the same job.
            if (!ids.insert(s.reply.jobId).second) ++duplicated;
            // The output is read only after this wait, since a job still printing would have an
            // incomplete file.
            const JobInfo j = client.wait_for_end(s.reply.jobId, scaled(1800s));
            const auto out = read_raster(server.device_file(s.name));
            const auto bytes = read_bytes(server.device_file(s.name));
            // emplace leaves an existing entry alone, so the first output read for a document
            // becomes the reference, and later jobs of that document must match it byte for byte.
            // The first job matches itself and is judged by its page and impression counts.
            const auto [ref, isNew] = reference.emplace(s.doc, bytes);
            const bool whole = out.size() == docs[s.doc].pages && ref->second == bytes &&
                               j.impressionsCompleted == static_cast<int>(docs[s.doc].pages);
            if (j.state == IPP_JSTATE_COMPLETED && whole) {
                ++completed;
                pages += out.size();
            } else {
                ++lost;
                std::printf("lost     %-14s %s: state %d, %zu pages, %s\n", s.name.c_str(),
                            docs[s.doc].format.c_str(), j.state, out.size(), j.message.c_str());
            }
        }
    // The time runs from before the first thread starts to the end of the checks, so the
    // throughput includes reading and comparing the output.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Second test for duplicates: an ID that the server lists more than once among its completed
    // jobs. An ID not listed reads as 0 and adds nothing.
    std::map<int, int> listed;
    for (const JobInfo& j : client.jobs("completed")) ++listed[j.id];
    for (const int id : ids)
        if (listed[id] > 1) ++duplicated;
    // Read before the stop, because the process's /proc entry goes away with it.
    const long peak = peak_kib(server.pid());
    const int stopped = server.stop(scaled(120s));

    std::printf("clients %d x jobs %d, formats:", clients, jobsEach);
    for (const Document& d : docs) std::printf(" %s", d.format.c_str());
    std::printf("\nsubmitted %d  completed %d  lost %d (refused %d)  duplicated %d\n", submitted, completed, lost,
                refused, duplicated);
    std::printf("wall %.1f s  throughput %.2f jobs/s, %.2f pages/s  server peak memory %.1f MiB  stop status %d\n",
                seconds, completed / seconds, static_cast<double>(pages) / seconds, peak / 1024.0, stopped);
    // A non-zero stop status also fails the run, even when no job was lost or duplicated.
    return lost == 0 && duplicated == 0 && stopped == 0 ? 0 : 1;
}
