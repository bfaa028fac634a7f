// The application under what a print server meets: several clients at once
// with every format, jobs cancelled before they start, a server killed in the
// middle of a job and started again, a full disk, an oversized request.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <thread>
#include <unistd.h>

#include <cups/cups.h>

#include "image_io.h"
#include "ipp_client.h"
#include "server_harness.h"
#include "state_repair.h"

namespace kavrin::app::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path write_png(const fs::path& file, int width, int height) {
    driver::RgbImage image(width, height);
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = static_cast<std::uint8_t>((i * 7) % 251);
    driver::write_png_rgb(file, image);
    return file;
}

fs::path ghostscript(const fs::path& file, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE"};
    argv.insert(argv.end(), args.begin(), args.end());
    const RunResult r = run(argv);
    EXPECT_EQ(r.status, 0) << r.output;
    return file;
}

fs::path write_jpeg(const fs::path& file) {
    return ghostscript(file, {"-sDEVICE=jpeg", "-r72", "-g300x150", "-sOutputFile=" + file.string(), "-c",
                              "0.2 0.4 0.7 setrgbcolor 0 0 300 150 rectfill 1 0 0 setrgbcolor 20 20 100 60 "
                              "rectfill showpage"});
}

// `pages` pages of gradients and a box.
fs::path write_pdf(const fs::path& file, int pages) {
    const fs::path ps = file.string() + ".ps";
    std::ofstream out(ps);
    out << "%!PS\n<< /PageSize [288 432] >> setpagedevice\n";
    for (int p = 0; p < pages; ++p)
        out << "0 1 49 { dup 50 div " << p % 3 << " 3 div 1 3 index 50 div sub setrgbcolor\n"
            << "  5.76 mul 0 5.76 432 rectfill } for 0 setgray 40 40 moveto 248 392 lineto stroke showpage\n";
    out.close();
    return ghostscript(file, {"-sDEVICE=pdfwrite", "-sOutputFile=" + file.string(), ps.string()});
}

// PWG raster pages of `width` x `height` dots each; a flat page (all one
// grey) takes a few bytes, compressed.
fs::path write_pwg(const fs::path& file, const char* type, int res,
                   const std::vector<std::pair<unsigned, unsigned>>& sizes, bool flat = false,
                   cups_mode_t mode = CUPS_RASTER_WRITE_PWG) {
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    cups_raster_t* ras = cupsRasterOpen(fd, mode);
    int p = 0;
    for (const auto& [width, height] : sizes) {
        cups_page_header2_t h;
        cupsRasterInitPWGHeader(&h, pwgMediaForPWG("na_index-4x6_4x6in"), type, res, res, "one-sided", "normal");
        h.cupsWidth = width;
        h.cupsHeight = height;
        h.cupsBytesPerLine = width * h.cupsBitsPerPixel / 8;
        cupsRasterWriteHeader2(ras, &h);
        std::vector<std::uint8_t> line(h.cupsBytesPerLine);
        for (unsigned y = 0; y < height; ++y) {
            for (std::size_t x = 0; x < line.size(); ++x)
                line[x] = flat ? 128 : static_cast<std::uint8_t>((x * 5 + y * 3 + 60 * p) % 256);
            cupsRasterWritePixels(ras, line.data(), h.cupsBytesPerLine);
        }
        ++p;
    }
    cupsRasterClose(ras);
    close(fd);
    return file;
}

bool alive(const AppServer& s) { return s.pid() > 0 && kill(s.pid(), 0) == 0; }

class AppFaultTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.running()) << server.start_error(); }
    void TearDown() override {
        if (server.running()) {
            EXPECT_EQ(server.stop(scaled(60s)), 0) << server.log();
        }
    }
    AppServer server;
    IppClient client{server.port()};
};

struct Document {
    std::string format;
    fs::path file;
    unsigned pages;
};

// Several clients print every format at once: each job is taken, printed
// once, on its own, into its own file, whole.
TEST_F(AppFaultTest, SeveralClientsWithEveryFormat) {
    const fs::path dir = server.folder();
    const std::vector<Document> documents = {
        {"image/png", write_png(dir / "in.png", 200, 300), 1},
        {"image/jpeg", write_jpeg(dir / "in.jpg"), 1},
        {"application/pdf", write_pdf(dir / "in.pdf", 2), 2},
        {"image/pwg-raster", write_pwg(dir / "in.pwg", "srgb_8", 360, {{403, 150}, {403, 90}}), 2},
        {"image/urf", write_pwg(dir / "in.urf", "srgb_8", 360, {{403, 150}}, false, CUPS_RASTER_WRITE_APPLE), 1},
    };
    constexpr int kClients = 6, kJobs = 5;
    struct Sent {
        int document, id, status;
        std::string name, message;
    };
    std::vector<std::vector<Sent>> sent(kClients);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            for (int j = 0; j < kJobs; ++j) {
                const int d = (c + j) % static_cast<int>(documents.size());
                const std::string name = "c" + std::to_string(c) + "-j" + std::to_string(j);
                // PWG and Apple raster too are queued, never refused as busy.
                const Submitted s = client.print(documents[d].file, documents[d].format, name,
                                                 {{"print-quality", "3"}, {"media", "na_index-4x6_4x6in"}});
                sent[c].push_back({d, s.jobId, s.status, name, s.message});
            }
        });
    for (std::thread& t : clients) t.join();
    ASSERT_TRUE(alive(server)) << server.log();

    std::set<int> ids;
    std::map<int, std::vector<std::uint8_t>> firstOutput;  // per document
    for (const auto& list : sent)
        for (const Sent& s : list) {
            ASSERT_EQ(s.status, IPP_STATUS_OK) << s.name << ": " << s.message << server.log();
            EXPECT_TRUE(ids.insert(s.id).second) << "job-id " << s.id << " given twice";
            const JobInfo j = client.wait_for_end(s.id, scaled(600s));
            EXPECT_EQ(j.state, IPP_JSTATE_COMPLETED) << s.name << ": " << j.message << server.log();
            EXPECT_EQ(j.impressionsCompleted, static_cast<int>(documents[s.document].pages)) << s.name;
            const auto pages = read_raster(server.device_file(s.name));
            EXPECT_EQ(pages.size(), documents[s.document].pages) << s.name;
            // The same document with the same settings prints the same bytes:
            // no other job's pages or lines in between.
            const auto bytes = read_bytes(server.device_file(s.name));
            const auto [first, isNew] = firstOutput.emplace(s.document, bytes);
            EXPECT_TRUE(isNew || first->second == bytes) << s.name << " differs from its twins";
        }
    // Listed once each.  PAPPL 1.3.1 may start a thread for a job printed
    // already; the app prints nothing then, but PAPPL ends the job a second
    // time and lists it twice among the completed ones (README): allowed
    // only for a job the log shows that for.
    std::map<int, int> listed;
    for (const JobInfo& j : client.jobs("completed")) ++listed[j.id];
    const std::string log = server.log();
    for (const int id : ids) {
        const bool lateTwin = log.find("[Job " + std::to_string(id) + "] A thread was started for a job printed already") !=
                              std::string::npos;
        EXPECT_GE(listed[id], 1) << "job " << id;
        EXPECT_LE(listed[id], lateTwin ? 2 : 1) << "job " << id;
    }
}

// Print-Job then Cancel-Job at once, for every format: the server stays up
// and each job ends cancelled or printed, never aborted.
TEST_F(AppFaultTest, CancelledAtOnceForEveryFormat) {
    const fs::path dir = server.folder();
    const fs::path png = write_png(dir / "in.png", 64, 48);
    const Submitted first = client.print(png, "image/png", "raw-source", {{"print-quality", "3"}});
    ASSERT_EQ(first.status, IPP_STATUS_OK) << first.message;
    ASSERT_EQ(client.wait_for_end(first.jobId, scaled(300s)).state, IPP_JSTATE_COMPLETED) << server.log();
    const std::vector<Document> documents = {
        {"image/png", png, 1},
        {"image/jpeg", write_jpeg(dir / "in.jpg"), 1},
        {"application/pdf", write_pdf(dir / "in.pdf", 1), 1},
        {"application/vnd.cups-raster", server.device_file("raw-source"), 1},
    };
    std::vector<int> jobs;
    for (int round = 0; round < 6; ++round)
        for (const Document& d : documents) {
            const Submitted s = client.print(d.file, d.format, "cancel-" + std::to_string(jobs.size()),
                                             {{"print-quality", "3"}, {"media", "na_index-4x6_4x6in"}});
            ASSERT_EQ(s.status, IPP_STATUS_OK) << d.format << ": " << s.message << server.log();
            client.cancel(s.jobId);
            jobs.push_back(s.jobId);
        }
    for (const int id : jobs) {
        const JobInfo j = client.wait_for_end(id, scaled(300s));
        ASSERT_TRUE(alive(server)) << server.log();
        EXPECT_TRUE(j.state == IPP_JSTATE_CANCELED || j.state == IPP_JSTATE_COMPLETED)
            << "job " << id << " state " << j.state << ": " << j.message;
    }
    const Submitted after = client.print(png, "image/png", "after", {{"print-quality", "3"}});
    ASSERT_EQ(after.status, IPP_STATUS_OK);
    EXPECT_EQ(client.wait_for_end(after.jobId, scaled(300s)).state, IPP_JSTATE_COMPLETED) << server.log();
    EXPECT_EQ(read_raster(server.device_file("after")).size(), 1u);
}

// A page cut short ends the job saying so, with no page counted.
TEST_F(AppFaultTest, TruncatedPwgSaysWhere) {
    const fs::path full = write_pwg(server.folder() / "full.pwg", "srgb_8", 360, {{403, 150}});
    auto bytes = read_bytes(full);
    bytes.resize(bytes.size() - 403 * 3 * 40);
    const fs::path cut = server.folder() / "cut.pwg";
    std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
    const Submitted s = client.print(cut, "image/pwg-raster", "cut", {});
    const JobInfo j = client.wait_for_end(s.jobId, scaled(300s));
    EXPECT_EQ(j.state, IPP_JSTATE_ABORTED);
    EXPECT_NE(j.message.find("page 1"), std::string::npos) << j.message;
    EXPECT_NE(j.message.find("of 150 lines"), std::string::npos) << j.message;
    EXPECT_EQ(j.impressionsCompleted, 0);
    EXPECT_TRUE(read_raster(server.device_file("cut")).empty());
}

// Pages that were not printed are not counted: a page refused at its start,
// a page the disk had no room for.
TEST(AppFullDiskTest, EndsJobsSayingSoAndCountsOnlyWholePages) {
    AppServer server({}, ServerOptions{1 << 20});  // files of 1 MiB at most
    ASSERT_TRUE(server.running()) << server.start_error();
    IppClient client(server.port());
    const fs::path dir = server.folder();
    struct Case {
        std::string name, format;
        fs::path file;
        std::map<std::string, std::string> attributes;
        int printed;
        std::string says;
    };
    const std::vector<Case> cases = {
        // 1440 x 2160 dots a page at 360 dpi: 1.5 MiB of output
        {"pdf", "application/pdf", write_pdf(dir / "in.pdf", 2),
         {{"print-quality", "3"}, {"media", "na_index-4x6_4x6in"}}, 0, "page 1: writing to the device failed"},
        {"pwg", "image/pwg-raster", write_pwg(dir / "in.pwg", "srgb_8", 360, {{403, 150}, {1440, 2160}}, true), {}, 1,
         "page 2: writing to the device failed"},
        {"cmyk", "image/pwg-raster", write_pwg(dir / "cmyk.pwg", "cmyk_8", 360, {{64, 32}}), {}, 0,
         "colour space 6"},
        // PAPPL would hand this page on as if it were 8-bit: noise.
        {"black1", "image/pwg-raster", write_pwg(dir / "black1.pwg", "black_1", 360, {{64, 32}}), {}, 0,
         "1 bits per colour"},
    };
    for (const Case& c : cases) {
        const Submitted s = client.print(c.file, c.format, c.name, c.attributes);
        ASSERT_EQ(s.status, IPP_STATUS_OK) << c.name << ": " << s.message;
        const JobInfo j = client.wait_for_end(s.jobId, scaled(300s));
        EXPECT_EQ(j.state, IPP_JSTATE_ABORTED) << c.name;
        EXPECT_NE(j.message.find(c.says), std::string::npos) << c.name << ": " << j.message;
        if (c.says.find("device") != std::string::npos) {
            EXPECT_NE(j.message.find(std::strerror(EFBIG)), std::string::npos) << c.name << ": " << j.message;
        }
        EXPECT_EQ(j.impressionsCompleted, c.printed) << c.name;
        EXPECT_EQ(read_raster(server.device_file(c.name)).size(), static_cast<std::size_t>(c.printed)) << c.name;
    }
    EXPECT_EQ(server.stop(scaled(60s)), 0) << server.log();
}

bool saved_job(const fs::path& stateFile, int id) {
    std::ifstream in(stateFile);
    const std::string wanted = "id=\"" + std::to_string(id) + "\"";
    for (std::string line; std::getline(in, line);)
        if (line.find("Job ") != std::string::npos && line.find(wanted) != std::string::npos) return true;
    return false;
}

bool saved_as_processing(const fs::path& stateFile, int id) {
    std::ifstream in(stateFile);
    const std::string wanted = "id=\"" + std::to_string(id) + "\"";
    for (std::string line; std::getline(in, line);)
        if (line.find("Job ") != std::string::npos && line.find(wanted) != std::string::npos &&
            line.find("state=\"5\"") != std::string::npos)
            return true;
    return false;
}

// kill -9 in the middle of a job, then a restart: the killed job ends
// aborted and says why, the job queued behind it prints, every job is listed
// once with one job-id and one job-name, and SIGTERM stops the server at once.
TEST_F(AppFaultTest, KilledInTheMiddleOfAJob) {
    const fs::path dir = server.folder();
    const fs::path pdf = write_pdf(dir / "long.pdf", 12);
    const Submitted longJob = client.print(pdf, "application/pdf", "long", {{"print-quality", "5"}});
    ASSERT_EQ(longJob.status, IPP_STATUS_OK) << longJob.message;
    ASSERT_EQ(client.wait_for_state(longJob.jobId, IPP_JSTATE_PROCESSING, scaled(300s)).state,
              IPP_JSTATE_PROCESSING);
    const fs::path png = write_png(dir / "in.png", 64, 48);
    const Submitted queued = client.print(png, "image/png", "queued", {{"print-quality", "3"}});
    ASSERT_EQ(queued.status, IPP_STATUS_OK) << queued.message;
    const fs::path stateFile = dir / "state" / "kavrin-printer-app.state";
    // Killed once the state holds both jobs: a job the server took but had
    // not saved yet is gone with it (PAPPL saves its state after the fact).
    const auto bothSaved = [&] {
        return saved_as_processing(stateFile, longJob.jobId) && saved_job(stateFile, queued.jobId);
    };
    const auto deadline = std::chrono::steady_clock::now() + scaled(120s);
    while (!bothSaved() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(bothSaved()) << "the state was not saved in time";
    ASSERT_LT(client.job(longJob.jobId).state, IPP_JSTATE_CANCELED) << "the long job ended too soon";

    server.kill_hard();
    ASSERT_TRUE(server.restart()) << server.start_error();
    IppClient again(server.port());
    const JobInfo killed = again.wait_for_end(longJob.jobId, scaled(60s));
    EXPECT_EQ(killed.state, IPP_JSTATE_ABORTED);
    EXPECT_EQ(killed.message, kInterruptedMessage);
    EXPECT_NE(killed.reasons.find("aborted-by-system"), std::string::npos) << killed.reasons;
    EXPECT_NE(again.cancel(longJob.jobId), IPP_STATUS_OK) << "a job that ended cannot be cancelled";
    const JobInfo printed = again.wait_for_end(queued.jobId, scaled(300s));
    EXPECT_EQ(printed.state, IPP_JSTATE_COMPLETED) << printed.message << server.log();
    EXPECT_EQ(read_raster(server.device_file("queued")).size(), 1u);
    for (const JobInfo& j : again.jobs("all")) {
        EXPECT_EQ(j.idAttributes, 1) << "job " << j.id;
        EXPECT_EQ(j.idValues, 1) << "job " << j.id;
        EXPECT_EQ(j.nameAttributes, 1) << "job " << j.id;
    }
    std::chrono::milliseconds took{};
    EXPECT_EQ(server.stop(scaled(60s), &took), 0) << server.log();
    EXPECT_LT(took, 30s) << "shutdown waited for a job nobody prints";
}

// 20 000 requested-attributes values: answered at once, and the server
// answers the next request.
TEST_F(AppFaultTest, HugeRequestedAttributesAreCheap) {
    std::string values;
    for (int i = 0; i < 20000; ++i) values += i ? ",all" : "all";
    const fs::path test = server.folder() / "huge.test";
    std::ofstream(test) << "{\nNAME \"huge requested-attributes\"\nOPERATION Get-Printer-Attributes\n"
                           "GROUP operation-attributes-tag\nATTR charset attributes-charset utf-8\n"
                           "ATTR language attributes-natural-language en\nATTR uri printer-uri $uri\n"
                           "ATTR keyword requested-attributes "
                        << values << "\nSTATUS successful-ok\nEXPECT printer-name\n}\n";
    const RunResult r = server.ipptool(test.string(), {});
    EXPECT_EQ(r.status, 0) << r.output;
    const RunResult after = server.ipptool("get-printer-attributes.test", {});
    EXPECT_EQ(after.status, 0) << after.output;
}

// A document that is no PNG: the message says what was wrong with it.
TEST_F(AppFaultTest, GarbageImageSaysWhy) {
    const fs::path fake = server.folder() / "fake.png";
    std::ofstream(fake) << "%PDF-1.4 not a picture";
    const Submitted s = client.print(fake, "image/png", "fake", {});
    const JobInfo j = client.wait_for_end(s.jobId, scaled(300s));
    EXPECT_EQ(j.state, IPP_JSTATE_ABORTED);
    const std::string prefix = "cannot read the image: ";
    ASSERT_EQ(j.message.rfind(prefix, 0), 0u) << j.message;
    EXPECT_GT(j.message.size(), prefix.size() + 3) << "no detail: " << j.message;
}

}  // namespace
}  // namespace kavrin::app::test
