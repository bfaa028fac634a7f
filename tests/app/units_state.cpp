// The saved state mended after a kill, and the file a file:// device names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include <cups/cups.h>

#include "job_output.h"
#include "state_repair.h"

namespace kavrin::app {
namespace {

namespace fs = std::filesystem;

// Owns a fresh directory for one test and removes it with all its contents when the test's scope
// ends, even when a fatal assertion returns early.
struct TempDir {
    TempDir() {
        // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string; on
        // failure the path is left empty.
        std::string pattern = (fs::temp_directory_path() / "kavrin-units.XXXXXX").string();
        path = mkdtemp(pattern.data()) ? pattern : "";
    }
    ~TempDir() {
        std::error_code e;
        // The error_code overload reports a file system failure in e instead of throwing, since an
        // exception leaving a destructor would end the test program.
        fs::remove_all(path, e);
    }
    fs::path path;
};

std::string read_text(const fs::path& f) {
    std::ifstream in(f);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(StateRepair, TheJobThatWasPrintingEndsAbortedAndQueuedJobsKeepOneOfEach) {
    TempDir dir;
    const fs::path spool = dir.path / "spool", state = dir.path / "app.state";
    // The directory has to exist first: an ofstream does not create missing parents and would fail
    // without a word.
    fs::create_directories(spool);
    const fs::path doc1 = spool / "p00001j000000001-long.pdf", doc2 = spool / "p00001j000000002-next.png";
    // Each temporary stream is closed at the end of its statement, so the contents are on disk
    // before the repair reads them.
    std::ofstream(doc1) << "%PDF";
    std::ofstream(doc2) << "png";
    // Three jobs in different IPP states: 1 is processing (5), 2 is pending (3) and 3 is completed
    // (9). Only the first should be reported and changed.
    std::ofstream(state) << "DNSSDName app\n"
                            "<Printer driver=\"d\" id=\"1\" name=\"ink jet\" uri=\"file:///x\">\n"
                            "Job created=\"1\" filename=\""
                         << doc1.string()
                         << "\" format=\"application/pdf\" id=\"1\" name=\"say \\\"hi\\\"\" state=\"5\" "
                            "username=\"u\"\n"
                            "Job filename=\""
                         << doc2.string()
                         << "\" format=\"image/png\" id=\"2\" name=\"next\" state=\"3\" username=\"u\"\n"
                            "Job id=\"3\" name=\"old\" state=\"9\" username=\"u\"\n"
                            "</Printer>\n";
    // What PAPPL saves of a queued job: its own attributes and the client's.
    ipp_t* saved = ippNew();
    // The first three attributes must be gone after the repair; copies, the client's own, must
    // survive it.
    ippAddInteger(saved, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", 2);
    ippAddString(saved, IPP_TAG_JOB, IPP_TAG_NAME, "job-name", nullptr, "next");
    ippAddString(saved, IPP_TAG_JOB, IPP_TAG_URI, "job-uri", nullptr, "ipp://h/ipp/print/p/2");
    ippAddInteger(saved, IPP_TAG_JOB, IPP_TAG_INTEGER, "copies", 2);
    const fs::path attrs = spool / "p00001j000000002-next.ipp";
    const int fd = open(attrs.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // ippWriteFile returns IPP_STATE_DATA once the whole message has been written.
    ASSERT_EQ(ippWriteFile(fd, saved), IPP_STATE_DATA);
    close(fd);
    ippDelete(saved);

    const auto interrupted = repair_saved_state(state, spool);
    // Fatal, because the next lines read element 0.
    ASSERT_EQ(interrupted.size(), 1u);
    EXPECT_EQ(interrupted[0].printer, "ink jet");
    EXPECT_EQ(interrupted[0].id, 1);

    const std::string text = read_text(state);
    EXPECT_NE(text.find("id=\"1\""), std::string::npos) << text;
    EXPECT_NE(text.find("name=\"say \\\"hi\\\"\""), std::string::npos) << "quotes kept escaped\n" << text;
    // The search covers the whole file, yet state 8 can only come from job 1: the input held just
    // 5, 3 and 9.
    EXPECT_NE(text.find("state=\"8\""), std::string::npos) << text;
    EXPECT_NE(text.find("state_reasons=\"1\""), std::string::npos) << text;
    EXPECT_NE(text.find("state=\"3\""), std::string::npos) << "the queued job stays queued\n" << text;
    EXPECT_NE(text.find("state=\"9\""), std::string::npos) << text;
    EXPECT_EQ(text.find(doc1.string()), std::string::npos) << "the interrupted job keeps no document\n" << text;
    EXPECT_FALSE(fs::exists(doc1));
    EXPECT_TRUE(fs::exists(doc2));

    ipp_t* mended = ippNew();
    const int in = open(attrs.c_str(), O_RDONLY);
    ASSERT_EQ(ippReadFile(in, mended), IPP_STATE_DATA);
    close(in);
    // IPP_TAG_ZERO matches a value of whatever type, so a null result means the attribute is
    // absent, not merely stored under another tag.
    EXPECT_EQ(ippFindAttribute(mended, "job-id", IPP_TAG_ZERO), nullptr);
    EXPECT_EQ(ippFindAttribute(mended, "job-name", IPP_TAG_ZERO), nullptr);
    EXPECT_EQ(ippFindAttribute(mended, "job-uri", IPP_TAG_ZERO), nullptr);
    EXPECT_NE(ippFindAttribute(mended, "copies", IPP_TAG_INTEGER), nullptr);
    ippDelete(mended);

    // Mended once: a second start changes nothing more.
    EXPECT_TRUE(repair_saved_state(state, spool).empty());
    // Job 1 now has state 8 instead of 5, so the second pass finds no interrupted job and must
    // leave the text identical byte for byte.
    EXPECT_EQ(read_text(state), text);
}

TEST(StateRepair, NoStateFileIsNoError) {
    TempDir dir;
    EXPECT_TRUE(repair_saved_state(dir.path / "none.state", dir.path).empty());
}

TEST(FileDevice, NamesTheFileAsPapplDoes) {
    TempDir dir;
    const std::string d = dir.path.string();
    struct Case {
        std::string uri, job, path;
        bool directory;
    };
    // The third row shows the replacement of characters in a job name: the slash, the control byte
    // and both bytes of the UTF-8 letter each become one underscore, giving a_b___. The fourth row
    // names a file, so the job name plays no part.
    const Case cases[] = {
        {"file://" + d, "photo", d + "/photo.prn", true},
        {"file://" + d + "?ext=pwg", "photo", d + "/photo.pwg", true},
        {"file://" + d, "a/b\x01\xc3\xa9", d + "/a_b___.prn", true},
        {"file://" + d + "/out.ras", "photo", d + "/out.ras", false},
        {"socket://printer.local:9100", "photo", "", false},
    };
    for (const Case& c : cases) {
        // Reset for each row, so that a true from an earlier row cannot carry over.
        bool directory = false;
        EXPECT_EQ(file_device_path(c.uri, c.job, &directory), c.path) << c.uri;
        EXPECT_EQ(directory, c.directory) << c.uri;
    }
}

}  // namespace
}  // namespace kavrin::app
