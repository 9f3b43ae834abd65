/*
 * Tests printer lookup and job delivery against a CUPS daemon fixture that the whole suite shares.
 * SetUpTestSuite registers the queues once. Each test then resolves or prints by printer name and
 * reads back the bytes the fixture captured for a queue. Output is compared with EncodeEscPos for
 * the queue's code page, so delivery must pass the encoder's bytes through unchanged. Failures are
 * checked by the text of the PrintError that ErrorOf catches.
 */
#include <gtest/gtest.h>

#include <cups/cups.h>

#include <thread>

#include "platform/report/delivery.h"
#include "platform/report/testing/cupsfixture.h"

namespace report {
namespace {

using testing::CupsDaemon;
using testing::QueueSetup;

class Delivery : public ::testing::Test {
 protected:
  // Queues are added once per suite, so every test sees the same queue state; a test that changes
  // a queue, such as rejecting "closed", must restore it. The expectations below show that a queue
  // without an encoding option gets cp1251, and one without a code page option gets no number.
  static void SetUpTestSuite() {
    CupsDaemon& d = CupsDaemon::Get();
    d.AddQueue({"kitchen", "Kitchen 1", {{"pos-codepage-default", "46"}}});
    d.AddQueue({"bar", "\\\\SERVER\\Бар принтер", {{"pos-encoding-default", "cp866"}, {"pos-codepage-default", "17"}}});
    d.AddQueue({"closed", "Closed one", {}});
    // The trailing fields give "jammed" and "stalled" the failure modes whose effects
    // RefusedAbortedAndStoppedJobsAreErrors checks.
    d.AddQueue({"jammed", "Jammed", {}, "abort-job", true});
    d.AddQueue({"stalled", "Stalled", {}, "stop-printer", true});
  }

  // Builds the smallest printable document: one text line followed by a cut.
  static Document Doc(const std::string& text) {
    Document doc;
    Line l;
    l.text = text;
    doc.lines.push_back(l);
    Line cut;
    cut.kind = Line::Kind::Cut;
    doc.lines.push_back(cut);
    return doc;
  }

  // Returns the PrintError message, or "no error" when f returns normally; any other exception
  // type propagates and fails the test.
  static std::string ErrorOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const PrintError& e) {
      return e.what();
    }
    return "no error";
  }
};

TEST_F(Delivery, ResolvesByNameInAnyCaseOrByDescription) {
  struct Case {
    const char* printer;
    const char* queue;
    const char* encoding;
    std::optional<int> number;
  };
  // Names match the queue name or its description, ignoring case, Cyrillic letters included.
  // Encoding and number come from the queue options, with cp1251 and no number where an option is
  // absent.
  const Case cases[] = {
      {"kitchen", "kitchen", "cp1251", 46},
      {"KitCHEN", "kitchen", "cp1251", 46},
      {"Kitchen 1", "kitchen", "cp1251", 46},
      {"kitchen 1", "kitchen", "cp1251", 46},
      {"\\\\SERVER\\Бар принтер", "bar", "cp866", 17},
      {"\\\\server\\БАР ПРИНТЕР", "bar", "cp866", 17},
      {"Closed one", "closed", "cp1251", std::nullopt},
  };
  for (const auto& c : cases) {
    PrinterQueue q = ResolvePrinter(c.printer);
    EXPECT_EQ(q.name, c.queue) << c.printer;
    EXPECT_EQ(q.codePage.encoding, c.encoding) << c.printer;
    EXPECT_EQ(q.codePage.number, c.number) << c.printer;
  }
  // No default printer stands in for a name nobody knows.
  EXPECT_EQ(ErrorOf([] { ResolvePrinter("Kitchen 2"); }), "printer \"Kitchen 2\" matches no print queue");
  // A prefix of a description is not a match.
  EXPECT_EQ(ErrorOf([] { ResolvePrinter("\\\\SERVER\\Бар"); }), "printer \"\\\\SERVER\\Бар\" matches no print queue");
  // An empty name has its own message rather than being treated as an unknown printer.
  EXPECT_EQ(ErrorOf([] { ResolvePrinter(""); }), "no printer name given");
}

TEST_F(Delivery, JobsArriveByteForByteInTheQueuesCodePage) {
  CupsDaemon& d = CupsDaemon::Get();
  Document doc = Doc("Привіт, бар!");
  int id = PrintDocument("\\\\SERVER\\Бар принтер", doc, "POSService.fr3");
  EXPECT_GT(id, 0);
  // The captured job must equal the encoder output exactly: delivery adds and converts nothing.
  EXPECT_EQ(d.ReadOutput("bar"), EncodeEscPos(doc, PrinterCodePage{"cp866", 17}));
  // The job starts with ESC @, then ESC t with byte 0x11, which is the bar queue's code page
  // number 17.
  EXPECT_EQ(d.ReadOutput("bar").substr(0, 5), "\x1b@\x1bt\x11");

  doc = Doc("Їжа для кухні");
  PrintDocument("KITCHEN", doc, "POSService.fr3");
  std::string got = d.ReadOutput("kitchen");
  EXPECT_EQ(got, EncodeEscPos(doc, PrinterCodePage{"cp1251", 46}));
  EXPECT_NE(got.find("\xAF\xE6\xE0"), std::string::npos);  // "Їжа" in CP1251
}

TEST_F(Delivery, RefusedAbortedAndStoppedJobsAreErrors) {
  CupsDaemon& d = CupsDaemon::Get();
  // rfind(prefix, 0) == 0 checks that the message starts with the prefix, whatever job detail
  // follows.
  d.Reject("closed");
  std::string err = ErrorOf([] { PrintDocument("Closed one", Doc("x"), "POSSale.fr3"); });
  EXPECT_EQ(err.rfind("printer queue closed refused the job: ", 0), 0u) << err;
  // Re-accepting lets the next job through and leaves the queue accepting for later tests.
  d.Accept("closed");
  EXPECT_GT(PrintDocument("Closed one", Doc("x"), "POSSale.fr3"), 0);

  // The message carries the job id between "job " and " aborted", so only its two parts are
  // checked.
  err = ErrorOf([] { PrintDocument("jammed", Doc("x"), "POSSale.fr3"); });
  EXPECT_NE(err.find("printer queue jammed: job "), std::string::npos) << err;
  EXPECT_NE(err.find(" aborted: Paper jam"), std::string::npos) << err;

  // A queue that stops itself keeps the job pending: it is reported and cancelled, so that an
  // error always means nothing prints later.
  err = ErrorOf([] { PrintDocument("stalled", Doc("x"), "POSSale.fr3"); });
  EXPECT_NE(err.find("printer queue stalled: job "), std::string::npos) << err;
  EXPECT_NE(err.find(" stopped"), std::string::npos) << err;
  // Zero active jobs on "stalled" after the error shows the stuck job was cancelled; the job list
  // is freed before the count is asserted.
  cups_job_t* jobs = nullptr;
  int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "stalled", 0, CUPS_WHICHJOBS_ACTIVE);
  cupsFreeJobs(n, jobs);
  EXPECT_EQ(n, 0);
}

TEST_F(Delivery, SessionsPrintInParallel) {
  CupsDaemon& d = CupsDaemon::Get();
  constexpr int kThreads = 4, kJobs = 5;
  // Each thread prints to its own queue, and by the lowercase form of its description.
  for (int t = 0; t < kThreads; ++t) d.AddQueue({"term" + std::to_string(t), "Термінал " + std::to_string(t), {}});
  std::vector<std::string> errors(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread writes only its own errors slot, so no locking is needed; catching keeps an
    // exception from escaping the thread, which would terminate the process.
    threads.emplace_back([t, &errors] {
      try {
        for (int j = 0; j < kJobs; ++j)
          PrintDocument("термінал " + std::to_string(t), Doc("Рахунок " + std::to_string(t) + "/" + std::to_string(j)),
                        "POSSale.fr3");
      } catch (const std::exception& e) {
        errors[t] = e.what();
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(errors[t], "") << t;
    // Each queue got its own session's last bill.
    EXPECT_EQ(d.ReadOutput("term" + std::to_string(t)),
              EncodeEscPos(Doc("Рахунок " + std::to_string(t) + "/" + std::to_string(kJobs - 1))));
  }
}

}  // namespace
}  // namespace report
